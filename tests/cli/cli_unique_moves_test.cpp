// --rows sync end to end when unique values move between rows (a swap, a
// chain): the written script runs in the mariadb client, with and without
// --batch-rows; --execute runs it, with and without --batch-rows, and the
// destination then matches; --safe takes the replaced row for what it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Rows 1 and 2 swap their `u`, rows 3 to 5 each take the next one's, row 7
// is surplus and row 8 missing.
void CreateTables(const TestDatabase& source, const TestDatabase& destination) {
  for (const TestDatabase* side : {&source, &destination}) {
    side->Exec("CREATE TABLE t (id INT PRIMARY KEY, u VARCHAR(10) NOT NULL, v INT, UNIQUE KEY (u))");
  }
  source.Exec("INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 2), (3, 'd', 3), (4, 'e', 4), (5, 'f', 5), (8, 'h', 8)");
  destination.Exec("INSERT INTO t VALUES (1, 'b', 1), (2, 'a', 2), (3, 'c', 3), (4, 'd', 4), (5, 'e', 5), (7, 'g', 7)");
}

std::string Rows(const TestDatabase& database) {
  auto c = database.Connect();
  return One(c.get(), "SELECT GROUP_CONCAT(id, u, v ORDER BY id) FROM t");
}

std::vector<std::string> Args(const TestDatabase& source, const TestDatabase& destination,
                              const std::vector<std::string>& more) {
  std::vector<std::string> args = {"compare",     "--quiet", "--source", ConnectionString(source.name()),
                                   "--destination", ConnectionString(destination.name()), "--data", "t:id",
                                   "--rows",      "sync"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CliUniqueMoves, TheWrittenScriptRunsInTheClient) {
  for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"--batch-rows", "3"}}) {
    SCOPED_TRACE(more.empty() ? "one statement per row" : "--batch-rows 3");
    TestDatabase source("cli_moves_a"), destination("cli_moves_b");
    CreateTables(source, destination);
    CliResult result = RunCli(Args(source, destination, more));
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(ContainsText(result.out, "-- replaces a row of `" + destination.name() + "`.`t`")) << result.out;
    std::string output;
    EXPECT_EQ(RunMariadbClient("--database=" + destination.name(), result.out, &output), 0) << output << result.out;
    EXPECT_EQ(Rows(destination), Rows(source));
    EXPECT_EQ(RunCli(Args(source, destination, {})).exit_code, 0);
  }
}

TEST(CliUniqueMoves, ExecuteLeavesTheDestinationMatching) {
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--execute"}, {"--execute", "--batch-rows", "3"}}) {
    SCOPED_TRACE(more.size() == 1 ? "--execute" : "--execute --batch-rows 3");
    TestDatabase source("cli_movesx_a"), destination("cli_movesx_b");
    CreateTables(source, destination);
    CliResult result = RunCli(Args(source, destination, more));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "0 failed")) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "The destination now matches the source.")) << result.err;
    EXPECT_EQ(Rows(destination), Rows(source));
  }
}

// --safe refuses the surplus row's DELETE, not the replaced row's.
TEST(CliUniqueMoves, SafeDoesNotCountTheReplacedRowAsLost) {
  TestDatabase source("cli_movess_a"), destination("cli_movess_b");
  CreateTables(source, destination);
  CliResult refused = RunCli(Args(source, destination, {"--safe"}));
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_TRUE(ContainsText(refused.err, "deletes 1 row of")) << refused.err;
  EXPECT_FALSE(ContainsText(refused.err, "replaces")) << refused.err;
  destination.Exec("DELETE FROM t WHERE id = 7");
  CliResult written = RunCli(Args(source, destination, {"--safe"}));
  EXPECT_EQ(written.exit_code, 1) << written.err;
  EXPECT_TRUE(ContainsText(written.out, "DELETE `replaced` FROM `" + destination.name() + "`.`t` AS `replaced` WHERE `id` <=> 1;\n"))
      << written.out;
}

}  // namespace
}  // namespace qm::test
