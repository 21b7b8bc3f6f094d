// Connection strings as texts: the string a session opens with, and the
// credentials and password masks the window and the command line share.
#include "db/connection_string.h"

#include <gtest/gtest.h>

namespace qm::db {
namespace {

// Checks three functions that work on text alone and need neither driver nor server.
// SessionConnectionString settles the character set and the option value of a session,
// WithCredentials puts in a user and a password, and MaskSecret hides a password in a message.
// Each test runs a table of inputs against the exact expected string, so pair order, key spelling
// and the closing semicolon all count.
TEST(SessionConnectionString, HoldsOneOptionWithTheGivenValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // An existing OPTION keeps its place and the spelling of its key, and only its value changes. A
  // second OPTION pair is dropped: "OPTION=2;DSN=shop;OPTION=3" ends with a single one at the
  // front. Without any, the pair is added at the end, after CHARSET.
  const Case cases[] = {
      {"no OPTION", "DSN=shop", "DSN=shop;CHARSET=utf8mb4;OPTION=67108866;"},
      {"trailing blanks", "DSN=shop;  ", "DSN=shop;CHARSET=utf8mb4;OPTION=67108866;"},
      {"an OPTION of its own", "DSN=shop;OPTION=2;UID=u", "DSN=shop;OPTION=67108866;UID=u;CHARSET=utf8mb4;"},
      {"lower-case key kept as written", "option=2;DSN=shop;", "option=67108866;DSN=shop;CHARSET=utf8mb4;"},
      {"braced value", "DSN=shop;Option={2};", "DSN=shop;Option=67108866;CHARSET=utf8mb4;"},
      {"two OPTION pairs", "OPTION=2;DSN=shop;OPTION=3", "OPTION=67108866;DSN=shop;CHARSET=utf8mb4;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SessionConnectionString(c.text, 67108866ULL), c.expected);
  }
}

TEST(WithCredentials, ReplacesTheGivenKeysAndBracesWhatNeedsIt) {
  using Braces = CredentialBraces;
  // Not given is different from empty: an absent value leaves the existing keys alone, while an
  // empty password replaces the old one with PWD={}.
  const std::optional<std::string_view> none;
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string_view> user;
    std::optional<std::string_view> password;
    Braces braces;
    const char* expected;
  };
  // Old pairs are taken out under both spellings, UID and USER or PWD and PASSWORD, and the new
  // ones go at the end. Inside braces only the closing brace is doubled, so p}w{ becomes {p}}w{}.
  const Case cases[] = {
      {"nothing given", "DSN=shop;UID=deploy", none, none, Braces::kWhenNeeded, "DSN=shop;UID=deploy;"},
      {"plain values stay bare", "DSN=shop", "deploy", "s3cret", Braces::kWhenNeeded,
       "DSN=shop;UID=deploy;PWD=s3cret;"},
      {"always braced", "DSN=shop", "deploy", "s3cret", Braces::kAlways, "DSN=shop;UID={deploy};PWD={s3cret};"},
      {"';' in a value", "DSN=shop", "a;b", none, Braces::kWhenNeeded, "DSN=shop;UID={a;b};"},
      {"'}' doubled, '{' kept", "DSN=shop", none, "p}w{", Braces::kWhenNeeded, "DSN=shop;PWD={p}}w{};"},
      {"'=' in a value", "DSN=shop", none, "a=b", Braces::kWhenNeeded, "DSN=shop;PWD={a=b};"},
      {"blanks at the ends", "DSN=shop", " u", "p ", Braces::kWhenNeeded, "DSN=shop;UID={ u};PWD={p };"},
      {"a blank inside stays bare", "DSN=shop", "a b", none, Braces::kWhenNeeded, "DSN=shop;UID=a b;"},
      {"existing PWD and PASSWORD replaced", "DSN=shop;PWD=old;Password={o;ld};UID=u", none, "new",
       Braces::kWhenNeeded, "DSN=shop;UID=u;PWD=new;"},
      {"existing UID and USER replaced", "DSN=shop;uid=deploy;USER=x;", "admin", none, Braces::kWhenNeeded,
       "DSN=shop;UID=admin;"},
      {"an empty password given", "DSN=shop;PWD=old;", none, "", Braces::kAlways, "DSN=shop;PWD={};"},
      {"a DSN name with blanks and braces", "DSN={my shop};", "u", none, Braces::kWhenNeeded,
       "DSN={my shop};UID=u;"},
      {"a braced driver with ';' stays whole", "DRIVER={MariaDB Unicode};OPTION={a;b};", "u", none,
       Braces::kWhenNeeded, "DRIVER={MariaDB Unicode};OPTION={a;b};UID=u;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithCredentials(c.text, c.user, c.password, c.braces), c.expected);
  }
}

TEST(MaskSecret, HidesEveryOccurrenceOfThePassword) {
  struct Case {
    const char* name;
    const char* text;
    const char* secret;
    const char* expected;
  };
  // An empty secret leaves the text as it is, since it would match at every position. With "*" as
  // the secret, the search has to go on behind each inserted mask; looking into the mask again
  // would find the secret there without end.
  const Case cases[] = {
      {"echoed once", "Access denied for s3cret", "s3cret", "Access denied for ***"},
      {"echoed twice", "s3cret and s3cret", "s3cret", "*** and ***"},
      {"not echoed", "Access denied", "s3cret", "Access denied"},
      {"empty secret", "Access denied", "", "Access denied"},
      {"a secret found in its own mask", "a*b*", "*", "a***b***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecret(c.text, c.secret), c.expected);
  }
}

}  // namespace
}  // namespace qm::db
