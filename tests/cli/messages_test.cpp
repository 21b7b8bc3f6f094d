// The texts of the command line's messages: plurals, the suggested option,
// statements cut and put after the reason, and wrapping.
#include "cli/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::cli {
namespace {

TEST(Counted, SingularForOneOnly) {
  EXPECT_EQ(Counted(0, "difference"), "0 differences");
  EXPECT_EQ(Counted(1, "difference"), "1 difference");
  EXPECT_EQ(Counted(2, "difference"), "2 differences");
  EXPECT_EQ(Counted(1, "entry", "entries"), "1 entry");
  EXPECT_EQ(Counted(3, "entry", "entries"), "3 entries");
}

TEST(ClosestName, SuggestsTheOptionMeant) {
  const std::vector<std::string> names = {"--help",   "--source",           "--destination",
                                          "--source-database", "--destination-database", "--data",
                                          "--output", "--execute",          "--quiet",
                                          "--ask-pass", "--ssl-ca",         "--ssl-verify-server-cert"};
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"abbreviation", "--src", "--source"},
      {"abbreviation with a value", "--src=DSN=x;PWD=y", "--source"},
      {"two letters swapped", "--destiantion", "--destination"},
      {"one letter missing", "--outpt", "--output"},
      {"one letter wrong", "--quite", "--quiet"},
      {"underscore for dash", "--source_database", "--source-database"},
      {"abbreviated long name", "--ssl-verify", "--ssl-verify-server-cert"},
      {"single dash", "-execute", "--execute"},
      {"nothing like it", "--frobnicate", std::nullopt},
      {"a bare dash pair", "--", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClosestName(c.typed, names), c.expected);
  }
}

TEST(CutStatement, CutsLongStatementsOnACharacterBoundary) {
  const std::string short_one = "USE `shop`";
  EXPECT_EQ(CutStatement(short_one), short_one);
  EXPECT_EQ(CutStatement("SELECT 1\r\nFROM t\n"), "SELECT 1  FROM t ");
  const std::string exact(kQuotedStatementLimit, 'x');
  EXPECT_EQ(CutStatement(exact), exact);
  EXPECT_EQ(CutStatement(exact + "y"), exact + "...");
  // 'é' is two bytes: the cut counts characters and never splits one.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(CutStatement(accented, 100), accented.substr(0, 200) + "...");
}

TEST(ReasonFirst, PutsTheServersMessageBeforeTheStatement) {
  const std::string statement = "SHOW CREATE TABLE `" + std::string(300, 't') + "`";
  const std::string reason = "[ma-3.1.15]Table 'x.ttt' doesn't exist";
  const std::string message = "Reading the source failed: " + statement + " -- " + reason;
  EXPECT_EQ(ReasonFirst(message, reason),
            "Reading the source failed: " + reason + " (statement: " + statement.substr(0, 200) + "...)");
  // A statement that itself holds " -- " stays whole.
  const std::string dashes = "Reading the source failed: SELECT 1 -- x -- " + reason;
  EXPECT_EQ(ReasonFirst(dashes, reason), "Reading the source failed: " + reason + " (statement: SELECT 1 -- x)");
  // The reason no longer at hand (a later call replaced the last error): the
  // driver's tagged message is found by its tag.
  EXPECT_EQ(ReasonFirst(message, ""),
            "Reading the source failed: " + reason + " (statement: " + statement.substr(0, 200) + "...)");
  // Not in that form: unchanged.
  EXPECT_EQ(ReasonFirst("The comparison stopped", reason), "The comparison stopped");
  EXPECT_EQ(ReasonFirst("Reading the source failed: no -- tag", "another"), "Reading the source failed: no -- tag");
}

TEST(Wrapped, NoLineWiderThanTheWidth) {
  const std::string text =
      "Compare the rows of TABLE, identified by the key columns COL1,COL2; repeatable. Names with ':' or ',' go "
      "between back-ticks";
  const std::string wrapped = Wrapped(text, 30);
  EXPECT_EQ(wrapped,
            "Compare the rows of TABLE,\n"
            "identified by the key columns\n"
            "COL1,COL2; repeatable. Names\n"
            "with ':' or ',' go between\n"
            "back-ticks");
  // Existing line ends and an indented example are kept; continuation lines
  // get the indent; a word wider than the width stands alone.
  EXPECT_EQ(Wrapped("one two\n  three four five", 12, 1), "one two\n  three four\n   five");
  EXPECT_EQ(Wrapped("a " + std::string(20, 'w') + " b", 10), "a\n" + std::string(20, 'w') + "\nb");
  // Width counts characters, not bytes.
  EXPECT_EQ(Wrapped("\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6), "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace qm::cli
