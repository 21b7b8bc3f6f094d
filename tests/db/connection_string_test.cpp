// Connection strings as texts: the string a session opens with, and the
// credentials and password masks the window and the command line share.
#include "db/connection_string.h"

#include <gtest/gtest.h>

namespace qm::db {
namespace {

TEST(SessionConnectionString, HoldsOneOptionWithTheGivenValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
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

}  // namespace
}  // namespace qm::db
