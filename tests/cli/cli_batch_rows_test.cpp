// --batch-rows end to end: the written script holds the rows as multi-row
// INSERTs that the mariadb client runs, --execute sends them in batches and
// names the one failing row under --on-error stop and continue, and a row the
// destination cannot take stops the command with exit 2 before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Reads over a connection of its own, so it sees what other sessions have committed. GROUP_CONCAT
// gives NULL for a table without rows; IFNULL turns that into "", which the last test compares
// against.
std::string Ids(const TestDatabase& database) {
  auto c = database.Connect();
  return One(c.get(), "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM t");
}

// Ten source rows, none in the destination; both sides refuse the row of id 5
// through the same trigger, made after the source's rows.
void CreateTables(const TestDatabase& source, const TestDatabase& destination) {
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))",
                  "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_10"});
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))");
  for (const TestDatabase* side : {&source, &destination}) {
    // The source needs the trigger too, so that the rows stay the one difference: the expected
    // "Executed 1 entry" depends on that. Created before the source's INSERT, it would refuse row
    // 5 there as well.
    side->Exec("CREATE TRIGGER t_refuse BEFORE INSERT ON t FOR EACH ROW BEGIN IF NEW.id = 5 THEN "
               "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row 5 is refused'; END IF; END");
  }
}

std::vector<std::string> Args(const TestDatabase& source, const TestDatabase& destination,
                              const std::vector<std::string>& more) {
  std::vector<std::string> args = {"compare", "--quiet", "--source", ConnectionString(source.name()),
                                   "--destination", ConnectionString(destination.name()), "--data", "t:id"};
  // The extra options go last, after the complete compare command. Without --execute among them,
  // differences found give exit 1.
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(CliBatchRows, TheScriptHoldsMultiRowInsertsTheClientRuns) {
  TestDatabase source("cli_batch_a"), destination("cli_batch_b");
  CreateTables(source, destination);
  // Row 5 must be insertable when the client runs the script, and dropping the trigger on both
  // sides keeps the two schemas equal.
  destination.Exec("DROP TRIGGER t_refuse");
  source.Exec("DROP TRIGGER t_refuse");
  CliResult result = RunCli(Args(source, destination, {"--batch-rows", "3"}));
  ASSERT_EQ(result.exit_code, 1) << result.err;
  // 3 + 3 + 3 rows in transactions of their own, the last row alone.
  EXPECT_EQ(Count(result.out, "START TRANSACTION;\nINSERT INTO "), 3u) << result.out;
  EXPECT_EQ(Count(result.out, "COMMIT;\n"), 3u);
  EXPECT_TRUE(ContainsText(result.out, "VALUES('1','v1'),('2','v2'),('3','v3');\nCOMMIT;"));
  // Ten rows in threes leave one over: its INSERT directly follows the third COMMIT, with no START
  // TRANSACTION between.
  EXPECT_TRUE(ContainsText(result.out, "COMMIT;\nINSERT INTO `" + destination.name() + "`.`t` VALUES('10','v10');"));
  std::string output;
  EXPECT_EQ(RunMariadbClient("--database=" + destination.name(), result.out, &output), 0) << output;
  EXPECT_EQ(Ids(destination), "1,2,3,4,5,6,7,8,9,10");

  // The tables match by now, so a 0 that was accepted would give exit 0 instead of 2.
  CliResult zero = RunCli(Args(source, destination, {"--batch-rows", "0"}));
  EXPECT_EQ(zero.exit_code, 2);
  EXPECT_TRUE(ContainsText(zero.err, "--batch-rows"));
}

TEST(CliBatchRows, ExecuteNamesTheFailingRowOfABatchAndOnErrorDecidesTheRest) {
  struct Case {
    const char* on_error;
    // Ids in the destination after the run. The batch 4, 5, 6 fails as a whole, yet row 4 is kept
    // in both cases; "stop" then leaves 6 to 10, the 5 statements of its summary, while "continue"
    // loses only row 5.
    std::string ids;
    // Under "continue" the entry counts as failed, with 0 done, although nine of its ten rows went
    // in.
    std::string summary;
  } cases[] = {
      {"stop", "1,2,3,4", "5 statements not run: the run stopped at the first failure"},
      {"continue", "1,2,3,4,6,7,8,9,10", "Executed 1 entry: 0 done, 1 failed, 0 not run"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.on_error);
    // Made inside the loop so that each case starts with an empty destination.
    TestDatabase source("cli_batchx_a"), destination("cli_batchx_b");
    CreateTables(source, destination);
    CliResult result = RunCli(Args(source, destination,
                                   {"--batch-rows", "3", "--execute", "--on-error", k.on_error, "--output",
                                    "/dev/null"}));
    EXPECT_EQ(result.exit_code, 3) << result.err;
    // Rows 4, 5 and 6 were one batch: only row 5 is reported, on its own.
    EXPECT_EQ(Count(result.err, "Command: "), 1u) << result.err;
    EXPECT_TRUE(ContainsText(result.err,
                             "Command: INSERT INTO `" + destination.name() + "`.`t` VALUES('5','v5');\r\nDetails: "));
    EXPECT_TRUE(ContainsText(result.err, "row 5 is refused"));
    EXPECT_TRUE(ContainsText(result.err, k.summary));
    EXPECT_EQ(Ids(destination), k.ids);
  }
}

TEST(CliBatchRows, ARowTheDestinationCannotTakeStopsTheCommandBeforeAnythingRuns) {
  TestDatabase source("cli_big_a"), destination("cli_big_b");
  auto admin = Connect();
  ASSERT_TRUE(admin);
  const std::string limit = One(admin.get(), "SELECT @@GLOBAL.max_allowed_packet");
  // The value is little over half the limit, so the source can store it, but at two characters a
  // byte it no longer fits: with a limit of 16777216 it has 8389632 bytes, which become 16779264
  // characters.
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB)", "CREATE TABLE extra (a INT)",
                  "INSERT INTO t VALUES (1, 'small'), (2, REPEAT('x', " + limit + " DIV 2 + 1024))"});
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY, b LONGBLOB)");
  // In batches of 100 both rows could share a statement, yet the message must still name row 2.
  // The second pass reuses the databases, which works because the first must change nothing.
  for (const std::vector<std::string>& more :
       {std::vector<std::string>{"--execute"}, std::vector<std::string>{"--execute", "--batch-rows", "100"}}) {
    SCOPED_TRACE(more.size());
    CliResult result = RunCli(Args(source, destination, more));
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(ContainsText(result.err, "quillmere-cli: Row 2 of table `t` (key `id` = '2') needs a statement of "));
    EXPECT_TRUE(ContainsText(result.err, "the destination's max_allowed_packet is "));
    // The message must not carry the oversized value or its statement.
    EXPECT_LT(result.err.size(), 1000u);
    auto c = destination.Connect();
    EXPECT_EQ(QueryRows(c.get(), "SHOW TABLES LIKE 'extra'"), Rows{});
    // Row 1 would fit by itself, so its absence shows that the size check came before the first
    // INSERT.
    EXPECT_EQ(Ids(destination), "");
  }
}

}  // namespace
}  // namespace qm::test
