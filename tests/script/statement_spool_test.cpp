// The spool of data entries' statements on disk: read back, an entry's
// pieces are exactly those ForEachStatement gives for the text the entry
// would have held (a statement longer than a block, a separator cut between
// two appends, empty pieces, entries one after another), and a folder where
// no file can be made is a failure naming it.
#include "script/statement_spool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qm {
namespace {

std::vector<std::string> Pieces(const EntryStatements& statements) {
  std::vector<std::string> pieces;
  const Status read = statements.ForEach([&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return pieces;
}

// The bytes a sink is given for an entry whose text is `text`: every
// statement followed by the separator, the last one's included.
std::string Given(const std::string& text) { return text + std::string(StatementSeparator.substr(2)); }

TEST(StatementSpool, AnEntryReadsBackAsTheTextItWouldHaveHeld) {
  const std::string sep(StatementSeparator);
  const std::string long_statement = "INSERT INTO t VALUES('" + std::string(3 << 20, 'x') + "');";
  struct Case {
    const char* name;
    std::string text;
    std::size_t step;  // bytes per Append; 0: all at once
  } cases[] = {
      {"one statement keeps its line end", "DELETE FROM t;\r\n", 0},
      {"three statements", "a;" + sep + "b;" + sep + "c;\r\n", 0},
      {"separators cut between appends, a byte at a time", "a;" + sep + "bb;" + sep + "ccc;\r\n", 1},
      {"separators cut between appends, two bytes at a time", "a;" + sep + "bb;" + sep + "ccc;\r\n", 2},
      {"empty pieces and a lone line end", sep + sep + "\r\n" + sep + "x\r\n", 0},
      {"a statement longer than a block", "a;" + sep + long_statement + sep + "b;\r\n", 0},
      {"a statement longer than a block, given in odd pieces", long_statement + sep + "b;" + sep + "c;\r\n",
       (1 << 20) + 1},
      {"many statements across blocks",
       [&] {
         std::string text;
         for (int i = 0; i < 200000; ++i) text += "INSERT INTO t VALUES(" + std::to_string(i) + ");" + sep;
         return text + "last;\r\n";
       }(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatementSpool spool;
    // An entry before it: each entry reads only its own stretch of the file.
    ASSERT_TRUE(spool.Begin().ok());
    ASSERT_TRUE(spool.Append(Given("before;" + sep + "more;\r\n")).ok());
    std::shared_ptr<const EntryStatements> before;
    ASSERT_TRUE(spool.End(before).ok());

    ASSERT_TRUE(spool.Begin().ok());
    const std::string given = Given(c.text);
    const std::size_t step = c.step == 0 ? given.size() : c.step;
    for (std::size_t at = 0; at < given.size(); at += step) {
      ASSERT_TRUE(spool.Append(std::string_view(given).substr(at, step)).ok());
    }
    std::shared_ptr<const EntryStatements> statements;
    ASSERT_TRUE(spool.End(statements).ok());
    ASSERT_NE(statements, nullptr);

    const std::vector<std::string> expected = SplitStatements(c.text);
    EXPECT_EQ(statements->Count(), expected.size());
    const std::vector<std::string> pieces = Pieces(*statements);
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i], expected[i]) << "piece " << i;
    EXPECT_EQ(Pieces(*before), (std::vector<std::string>{"before;", "more;\r\n"}));
  }
}

TEST(StatementSpool, AWalkStopsWhenTold) {
  StatementSpool spool;
  ASSERT_TRUE(spool.Begin().ok());
  ASSERT_TRUE(spool.Append(Given("a;" + std::string(StatementSeparator) + "b;\r\n")).ok());
  std::shared_ptr<const EntryStatements> statements;
  ASSERT_TRUE(spool.End(statements).ok());
  std::vector<std::string> seen;
  EXPECT_TRUE(statements
                  ->ForEach([&](std::string_view piece) {
                    seen.emplace_back(piece);
                    return false;
                  })
                  .ok());
  EXPECT_EQ(seen, std::vector<std::string>{"a;"});
}

TEST(StatementSpool, AFolderWithoutRoomForTheFileIsAFailureNamingIt) {
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/nonexistent/quillmere-spool", 1);
  StatementSpool spool;
  const Status begun = spool.Begin();
  if (saved != nullptr)
    setenv("TMPDIR", before.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.message(),
            "Making a temporary file in /nonexistent/quillmere-spool failed: No such file or directory");
}

}  // namespace
}  // namespace qm
