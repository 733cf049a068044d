#include "platform/system/url.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using platform::system::URL;

struct URLCase {
  const char* text;
  const char* scheme;
  const char* host;
  const char* path;
  const char* query;
  const char* fragment;
};

TEST(URLParse, SplitsTheGenericSyntax) {
  const URLCase cases[] = {
      {"velmorant://offer/reopen", "velmorant", "offer", "/reopen", "", ""},
      {"https://user:pw@example.com:8443/a/b?x=1&y=%20#top", "https", "example.com", "/a/b", "x=1&y=%20", "top"},
      {"http://[2001:db8::1]:80/", "http", "[2001:db8::1]", "/", "", ""},
      {"app://host?q=/a?b#f/?", "app", "host", "", "q=/a?b", "f/?"},
      {"mailto:someone@example.com", "mailto", "", "someone@example.com", "", ""},
      {"urn:isbn:0451450523", "urn", "", "isbn:0451450523", "", ""},
      {"file:///tmp/x", "file", "", "/tmp/x", "", ""},
      {"a+b.c-1:/rooted", "a+b.c-1", "", "/rooted", "", ""},
  };
  for (const URLCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = URL::parse(c.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(URLParse, RejectsTextThatIsNoURL) {
  const char* const cases[] = {
      "",
      "offer/reopen", // no scheme
      "://offer",
      "1app://offer",              // scheme starts with a digit
      "ve_lmorant://offer",        // "_" is not a scheme character
      "velmorant://offer/re open", // space
      " velmorant://offer",
      "velmorant://offer/\n",
      "velmorant://off\177er", // DEL
      "velmorant://offer/%2",  // truncated escape
      "velmorant://offer/%zz",
      "velmorant://offer/\xc3\xa9", // unencoded non-ASCII
      "http://[2001:db8::1/",       // unterminated IPv6 host
      "http://[zz]/",
      "http://host:80a/",
      "http://ho<st/",
      "http://host/#a#b",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(URL::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(URLParse, EqualityIsByText) {
  EXPECT_EQ(URL::parse("velmorant://offer/reopen"), URL::parse("velmorant://offer/reopen"));
  EXPECT_NE(URL::parse("velmorant://offer/reopen"), URL::parse("velmorant://offer/reopen?"));
}

} // namespace
