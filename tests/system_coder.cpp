#include "platform/system/coder.hpp"
#include "platform/system/date.hpp"
#include "platform/system/json_coder.hpp"
#include "platform/system/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::system::CodingError;
using platform::system::CodingPath;
using platform::system::CodingPathElement;
using platform::system::Date;
using platform::system::Decoder;
using platform::system::Encoder;
using platform::system::Json;
using platform::system::JSONDecoder;
using platform::system::JSONEncoder;
using Kind = CodingError::Kind;

// A record shaped like a content state: a date, a string and an optional string.
struct TestRecord {
  std::string title;
  Date endsAt;
  std::optional<std::string> subtitle;

  enum class Key { title, endsAt, subtitle };
  friend std::string_view stringValue(Key key) {
    switch (key) {
    case Key::title: return "title";
    case Key::endsAt: return "endsAt";
    case Key::subtitle: return "subtitle";
    }
    return "";
  }

  void encode(Encoder& encoder) const {
    auto container = encoder.container<Key>();
    container.encode(title, Key::title);
    container.encode(endsAt, Key::endsAt);
    container.encodeIfPresent(subtitle, Key::subtitle);
  }

  static TestRecord decode(const Decoder& decoder) {
    auto container = decoder.container<Key>();
    return TestRecord{container.decode<std::string>(Key::title), container.decode<Date>(Key::endsAt),
                      container.decodeIfPresent<std::string>(Key::subtitle)};
  }

  friend bool operator==(const TestRecord&, const TestRecord&) = default;
};

CodingPath pathOf(std::initializer_list<const char*> keys) {
  CodingPath path;
  for (const char* key : keys)
    path.push_back(CodingPathElement{key, std::nullopt});
  return path;
}

TEST(CodingError, DescribesKindPathAndProblemOnOneLine) {
  const CodingError error(Kind::keyNotFound, pathOf({"endsAt"}), "No value associated with key \"endsAt\".");
  EXPECT_STREQ(error.what(), "keyNotFound at \"endsAt\": No value associated with key \"endsAt\".");

  const struct {
    CodingPath path;
    const char* expected;
  } cases[] = {
      {{}, "(top level)"},
      {pathOf({"aps", "content-state", "endsAt"}), "aps.content-state.endsAt"},
      {{{"items", std::nullopt}, {"Index 0", 0}, {"name", std::nullopt}}, "items[0].name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodingError(Kind::typeMismatch, c.path, "").pathString(), c.expected);
  }
  EXPECT_STREQ(CodingError(Kind::dataCorrupted, {}, "Bad.").what(), "dataCorrupted at (top level): Bad.");
}

TEST(CodingError, NamesEveryKind) {
  EXPECT_EQ(CodingError::kindName(Kind::keyNotFound), "keyNotFound");
  EXPECT_EQ(CodingError::kindName(Kind::valueNotFound), "valueNotFound");
  EXPECT_EQ(CodingError::kindName(Kind::typeMismatch), "typeMismatch");
  EXPECT_EQ(CodingError::kindName(Kind::dataCorrupted), "dataCorrupted");
  EXPECT_EQ(CodingError::kindName(Kind::invalidValue), "invalidValue");
}

TEST(JSONCoder, RoundTripsARecordWithKeysInWritingOrder) {
  const TestRecord cases[] = {
      {"Offer ends", Date(819126000.5), std::string("Caf\xc3\xa9")},
      {"", Date(0.1 + 0.2), std::nullopt}, // a double that needs all 17 digits
      {"\xf0\x9f\x91\x8d", Date(-978307200), std::string()},
  };
  for (const TestRecord& record : cases) {
    SCOPED_TRACE(record.title);
    const std::string json = JSONEncoder().encode(record);
    EXPECT_EQ(JSONDecoder().decode<TestRecord>(json), record);
  }

  const Json written = JSONEncoder().encodeToJSON(cases[0]);
  EXPECT_EQ(written.dump(), R"({"title":"Offer ends","endsAt":819126000.5,"subtitle":"Café"})");
  EXPECT_FALSE(JSONEncoder().encodeToJSON(cases[1]).contains("subtitle"));
}

TEST(JSONCoder, ReadsANullOptionalAsAbsent) {
  const auto record = JSONDecoder().decode<TestRecord>(R"({"title":"t","endsAt":12,"subtitle":null})");
  EXPECT_EQ(record, (TestRecord{"t", Date(12), std::nullopt}));
}

void expectCodingError(const std::function<void()>& action, Kind kind, const std::string& path,
                       const std::string& descriptionPart = "") {
  try {
    action();
    ADD_FAILURE() << "no CodingError";
  } catch (const CodingError& error) {
    EXPECT_EQ(CodingError::kindName(error.kind()), CodingError::kindName(kind)) << error.what();
    EXPECT_EQ(error.pathString(), path) << error.what();
    EXPECT_NE(error.debugDescription().find(descriptionPart), std::string::npos) << error.what();
  }
}

TEST(JSONCoder, RefusesValuesThatCannotBeWritten) {
  const struct {
    TestRecord record;
    const char* path;
  } cases[] = {
      {{"t", Date(std::numeric_limits<double>::quiet_NaN()), std::nullopt}, "endsAt"},
      {{"t", Date(std::numeric_limits<double>::infinity()), std::nullopt}, "endsAt"},
      {{"t\xff", Date(0), std::nullopt}, "title"},
      {{"t", Date(0), std::string("\xed\xa0\x80")}, "subtitle"},
  };
  for (const auto& c : cases) {
    expectCodingError([&] { (void)JSONEncoder().encode(c.record); }, Kind::invalidValue, c.path);
  }
}

TEST(JSONCoder, ReportsEachDecodingErrorWithItsPath) {
  const struct {
    const char* json;
    Kind kind;
    const char* path;
    const char* descriptionPart;
  } cases[] = {
      {R"({"title":"t"})", Kind::keyNotFound, "endsAt", "No value associated with key \"endsAt\"."},
      {R"({"title":"t","endsAt":null})", Kind::valueNotFound, "endsAt", "found null"},
      {R"({"title":"t","endsAt":"2026-12-16T15:00:00Z"})", Kind::typeMismatch, "endsAt", "found a string instead"},
      {R"({"title":"t","endsAt":true})", Kind::typeMismatch, "endsAt", "found bool instead"},
      {R"({"title":5,"endsAt":1})", Kind::typeMismatch, "title", "Expected to decode String but found a number"},
      {R"({"title":null,"endsAt":1})", Kind::valueNotFound, "title", "found null"},
      {R"({"title":"t","endsAt":1,"subtitle":[]})", Kind::typeMismatch, "subtitle", "found an array instead"},
      {R"("t")", Kind::typeMismatch, "(top level)",
       "Expected to decode Dictionary<String, Any> but found a string instead."},
      {R"([1])", Kind::typeMismatch, "(top level)", "but found an array instead."},
      {R"(3)", Kind::typeMismatch, "(top level)", "but found a number instead."},
      // Null is an absent container, not a wrong one.
      {R"(null)", Kind::valueNotFound, "(top level)", "found null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    expectCodingError([&] { (void)JSONDecoder().decode<TestRecord>(c.json); }, c.kind, c.path, c.descriptionPart);
  }
}

TEST(JSONCoder, PrefixesTheDecodersBasePath) {
  const Json payload = Json::parse(R"({"aps":{"content-state":{"title":"t"},"alert":null}})");
  const Json& state = payload["aps"]["content-state"];
  expectCodingError(
      [&] {
        (void)JSONDecoder::decode<TestRecord>(state, pathOf({"aps", "content-state"}));
      },
      Kind::keyNotFound, "aps.content-state.endsAt");
  expectCodingError(
      [&] {
        (void)JSONDecoder::decode<TestRecord>(payload["aps"]["alert"], pathOf({"aps", "alert"}));
      },
      Kind::valueNotFound, "aps.alert");
}

TEST(JSONCoder, RefusesTextThatIsNotUTF8EvenInABuiltValue) {
  // The parser never lets such text through; a Json built in code can hold it.
  Json built = Json::object();
  built["title"] = std::string("bad \xc0\xaf");
  built["endsAt"] = 1;
  expectCodingError([&] { (void)JSONDecoder::decode<TestRecord>(built); }, Kind::dataCorrupted, "title");
  built["title"] = "fine";
  built["subtitle"] = std::string("\xff");
  expectCodingError([&] { (void)JSONDecoder::decode<TestRecord>(built); }, Kind::dataCorrupted, "subtitle");
}

std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// A string written on its own must be the very bytes the encoder writes for
// it inside a value: answers are spliced from both.
TEST(JSONStringText, IsWhatTheEncoderWritesForEveryByte) {
  std::vector<std::string> cases{"",
                                 "plain <svg width=\"1pt\"/>",
                                 "back\\slash and \"quotes\"",
                                 "tab\tnew\nline\rcr\bbs\ff",
                                 std::string("nul\0in", 6),
                                 "del\x7f",
                                 "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80",
                                 "broken \xc3 and \xff\xfe",
                                 "/slash"};
  std::string every;
  for (int byte = 0; byte < 256; ++byte)
    every += static_cast<char>(byte);
  cases.push_back(every);
  std::string controls;
  for (int byte = 0; byte < 0x20; ++byte)
    controls += static_cast<char>(byte);
  cases.push_back(controls);
  for (const std::string& text : cases) {
    EXPECT_EQ(platform::system::jsonStringText(text), platform::system::jsonText(Json(text))) << text;
  }
}

TEST(JSONDecoderParse, RefusesDataThatIsNotUsableJSON) {
  const struct {
    std::string data;
    const char* descriptionPart;
    // Where the parser was: a number too large is named by its key.
    const char* path = "(top level)";
  } cases[] = {
      {"", "empty"},
      // Where the parser stopped, what it was reading and what it found; a
      // byte that is not UTF-8 is named, never quoted raw.
      {"{", "at line 1, column 2, reading the object key: unexpected end of input"},
      {R"({"title":"t",})", "at line 1, column 14, reading the object key: unexpected '}'"},
      {"{\"title\":\"\xff\"}",
       "at line 1, column 11, reading a value: invalid string: ill-formed UTF-8 byte after '{\"title\":\"\\xFF'"},
      {"{\"title\":\"\xed\xa0\x80\"}", "ill-formed UTF-8 byte after '{\"title\":\"\\xED\\xA0'"},
      {"{\n  \"a\": tru\n}", "at line 2, column 11, reading a value: invalid literal"},
      // strtod makes these infinite; no JSON number means that.
      {R"({"endsAt":1e400})", "does not fit a double at /endsAt", "endsAt"},
      {R"([-1e400])", "does not fit a double at /0", "[0]"},
      {nested(JSONDecoder::maxDepth + 1), "nests deeper than 64"},
      {R"({"a":)" + nested(JSONDecoder::maxDepth) + "}", "nests deeper than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data.substr(0, 40)));
    expectCodingError([&] { (void)JSONDecoder().parse(c.data); }, Kind::dataCorrupted, c.path, c.descriptionPart);
    try {
      (void)JSONDecoder().parse(c.data);
    } catch (const CodingError& error) {
      EXPECT_TRUE(platform::system::unicode::isValidUTF8(error.what())) << error.what();
      EXPECT_EQ(std::string(error.what()).find("json.exception"), std::string::npos) << error.what();
    }
  }
}

TEST(JSONDecoderParse, AcceptsNestingUpToTheLimitAndTinyNumbers) {
  EXPECT_NO_THROW((void)JSONDecoder().parse(nested(JSONDecoder::maxDepth)));
  EXPECT_EQ(JSONDecoder().parse("[1e-400]")[0].get<double>(), 0.0);
}

TEST(JSONDecoderParse, RefusesInputOverTheSizeLimitBeforeParsing) {
  JSONDecoder decoder;
  decoder.maxInputBytes = 10;
  EXPECT_NO_THROW((void)decoder.parse(R"({"a":"bc"})"));
  expectCodingError([&] { (void)decoder.parse(R"({"a":"bcd"})"); }, Kind::dataCorrupted, "(top level)",
                    "The given data is 11 bytes, over the limit of 10 bytes.");
  // Size is checked first: garbage over the limit is still a size error.
  expectCodingError([&] { (void)decoder.parse("not json at all"); }, Kind::dataCorrupted, "(top level)",
                    "over the limit");
}

} // namespace
