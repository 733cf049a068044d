#include "platform/system/version.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::system::OperatingSystemVersion;
using platform::system::ScopedSystemVersion;
namespace SystemVersion = platform::system::SystemVersion;

TEST(OperatingSystemVersion, ParsesOneToThreeNumbers) {
  const struct {
    const char* text;
    OperatingSystemVersion expected;
    const char* printed;
  } cases[] = {
      {"16", {16, 0, 0}, "16.0"},
      {"16.2", {16, 2, 0}, "16.2"},
      {"16.2.1", {16, 2, 1}, "16.2.1"},
      {"17.0.0", {17, 0, 0}, "17.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = OperatingSystemVersion::parse(c.text);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, c.expected);
    EXPECT_EQ(version->string(), c.printed);
  }
}

TEST(OperatingSystemVersion, RejectsOtherText) {
  for (const char* text :
       {"", "16.", ".2", "16..2", "16.2.1.0", "v16", "-16", "+16", "16.2 ", " 16", "16.x", "99999999999"}) {
    EXPECT_FALSE(OperatingSystemVersion::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(OperatingSystemVersion, OrdersComponentByComponent) {
  EXPECT_LT((OperatingSystemVersion{16, 2, 0}), (OperatingSystemVersion{16, 10, 0}));
  EXPECT_LT((OperatingSystemVersion{16, 9, 9}), (OperatingSystemVersion{17, 0, 0}));
}

TEST(SystemVersion, AnswersFromTheVersionPinnedOnThisThreadOnly) {
  EXPECT_EQ(SystemVersion::current(), SystemVersion::defaultVersion);
  {
    const ScopedSystemVersion pinned({16, 2, 0});
    EXPECT_EQ(SystemVersion::current(), (OperatingSystemVersion{16, 2, 0}));
    EXPECT_TRUE(SystemVersion::isAtLeast({16, 1, 0}));
    EXPECT_TRUE(SystemVersion::isAtLeast({16, 2, 0}));
    EXPECT_FALSE(SystemVersion::isAtLeast({16, 2, 1}));
    EXPECT_FALSE(SystemVersion::isAtLeast({17, 0, 0}));
    {
      const ScopedSystemVersion inner({17, 0, 0});
      EXPECT_TRUE(SystemVersion::isAtLeast({17, 0, 0}));
    }
    EXPECT_EQ(SystemVersion::current(), (OperatingSystemVersion{16, 2, 0}));
    OperatingSystemVersion seenElsewhere;
    std::thread([&] { seenElsewhere = SystemVersion::current(); }).join();
    EXPECT_EQ(seenElsewhere, SystemVersion::defaultVersion);
  }
  EXPECT_EQ(SystemVersion::current(), SystemVersion::defaultVersion);
}

} // namespace
