// The script quillmere-cli writes, applied by the mariadb client, and
// --execute: either way a second comparison finds nothing left to do; a
// failing statement gives exit 3 and the error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_process.h"
#include "shop_schema.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

std::string Hex(const TestDatabase& database, const std::string& query) {
  auto c = database.Connect();
  auto rows = QueryRows(c.get(), query);
  EXPECT_EQ(rows.size(), 1u) << query;
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return "";
  return *rows[0][0];
}

TEST(CliApply, TheScriptRunByTheMariadbClientLeavesNoDifference) {
  TestDatabase source("cli_apply_a"), destination("cli_apply_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  CliResult first = RunCli(ShopCompareArgs(source, destination));
  ASSERT_EQ(first.exit_code, 1) << first.err;
  // The body with comments goes as hex, the others in DELIMITER changes.
  EXPECT_TRUE(ContainsText(first.out, "PREPARE quillmere_statement FROM @quillmere_statement;"));
  EXPECT_TRUE(ContainsText(first.out, "DELIMITER $$\n"));
  EXPECT_TRUE(ContainsText(first.out, "DELIMITER ;;\n"));

  std::string client_output;
  ASSERT_EQ(RunMariadbClient(destination.name(), first.out, &client_output), 0) << client_output << "\n" << first.out;

  CliResult second = RunCli(ShopCompareArgs(source, destination));
  EXPECT_EQ(second.exit_code, 0) << second.err << "\nwhat is left:\n" << second.out << "\nfirst script:\n" << first.out;
  // The procedure's comments came through the client.
  const std::string body_query = "SELECT HEX(body) FROM mysql.proc WHERE name = 'add_order' AND db = ";
  EXPECT_EQ(Hex(destination, body_query + "'" + destination.name() + "'"),
            Hex(source, body_query + "'" + source.name() + "'"));
  // The row with a 0 in its AUTO_INCREMENT column kept its 0.
  EXPECT_EQ(Hex(destination, "SELECT GROUP_CONCAT(id ORDER BY id) FROM orders"), "0,1,2");
}

TEST(CliApply, ExecuteRunsTheScriptOnTheDestination) {
  TestDatabase source("cli_exec_a"), destination("cli_exec_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  TempFolder folder;
  std::vector<std::string> args = ShopCompareArgs(source, destination);
  args.insert(args.end(), {"--execute", "--output", folder.path() + "/applied.sql"});
  CliResult first = RunCli(args);
  // The comparison after the run finds nothing: exit 0, and the summary says so.
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err,
            "quillmere-cli: Executed 9 entries: 9 done, 0 failed, 0 not run; 0 warnings\n"
            "The destination now matches the source.\n");
  EXPECT_EQ(first.out, "");
  EXPECT_TRUE(ContainsText(ReadFile(folder.path() + "/applied.sql"), "CREATE TABLE `orders`"));

  CliResult second = RunCli(ShopCompareArgs(source, destination));
  EXPECT_EQ(second.exit_code, 0) << second.err << "\nwhat is left:\n" << second.out;
  EXPECT_EQ(Hex(destination, "SELECT GROUP_CONCAT(name ORDER BY id SEPARATOR '|') FROM customers"),
            "Ann|Bob|Zo\xC3\xAB \xF0\x9F\x98\x80|DELIMITER //");
}

TEST(CliApply, AllPrimaryKeysFindTheMissingRows) {
  TestDatabase source("cli_pk_a"), destination("cli_pk_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  const std::vector<std::string> args = {"compare", "--quiet", "--source", ConnectionString(source.name()),
                                         "--destination", ConnectionString(destination.name()),
                                         "--all-primary-keys", "--execute"};
  CliResult first = RunCli(args);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  CliResult second = RunCli(args);
  EXPECT_EQ(second.exit_code, 0) << second.err << "\nwhat is left:\n" << second.out;
}

TEST(CliApply, AFailingStatementExitsThreeWithTheReportAndWithContinueTheRestStillRuns) {
  TestDatabase source("cli_fail_a"), destination("cli_fail_b");
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10))", "CREATE TABLE extra (id INT PRIMARY KEY)",
                  "INSERT INTO t VALUES (1, 'one'), (2, 'two')"});
  destination.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10))", "INSERT INTO t VALUES (1, 'one')"});
  // The destination's account may read and insert, not create tables.
  ServerUser limited("cli_fail", "Limited-Pass-3", {destination.name()},
                     "SELECT, INSERT, SHOW VIEW, TRIGGER, EXECUTE, EVENT");
  CliResult result = RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                             UserConnectionString(limited.name(), destination.name()), "--data", "t:id", "--execute",
                             "--on-error", "continue"},
                            {{"QUILLMERE_DESTINATION_PASSWORD", limited.password()}});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  ASSERT_TRUE(StartsWithText(result.err, "Command: CREATE TABLE `extra`"));
  EXPECT_TRUE(ContainsText(result.err, "\r\nDetails: "));
  EXPECT_TRUE(ContainsText(result.err, "CREATE command denied"));
  // The report, then the summary with what still differs and why.
  const std::string summary =
      "\r\n\r\nquillmere-cli: Executed 2 entries: 1 done, 1 failed, 0 not run; 1 statement failed; 0 warnings\n"
      "The destination does not match the source: 1 difference remains:\n"
      "  table `extra`: its entry failed or did not run (see the error report)\n";
  ASSERT_GT(result.err.size(), summary.size());
  EXPECT_EQ(result.err.substr(result.err.size() - summary.size()), summary);
  EXPECT_FALSE(ContainsText(result.err.substr(1), "Command: ")) << "one failure only: " << result.err;
  EXPECT_FALSE(ContainsText(result.err, limited.password()));
  // The INSERT after the failed CREATE still ran.
  EXPECT_EQ(Hex(destination, "SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "1,2");
}

// Every statement runs, yet the destination still differs: a trigger the two
// sides share moves each copied row to another key, so the rows stay missing.
TEST(CliApply, DifferencesLeftAfterARunThatSucceededExitFourWithTheirReason) {
  TestDatabase source("cli_left_a"), destination("cli_left_b");
  for (TestDatabase* side : {&source, &destination}) {
    side->ExecAll({"CREATE TABLE t (id INT PRIMARY KEY)",
                   "CREATE TRIGGER shift BEFORE INSERT ON t FOR EACH ROW SET NEW.id = NEW.id + 100"});
  }
  source.Exec("INSERT INTO t VALUES (1)");
  const std::vector<std::string> args = {"compare", "--quiet", "--source", ConnectionString(source.name()),
                                         "--destination", ConnectionString(destination.name()), "--data", "t:id",
                                         "--execute"};
  CliResult first = RunCli(args);
  EXPECT_EQ(first.exit_code, 4) << first.err;
  EXPECT_EQ(first.err,
            "quillmere-cli: Executed 1 entry: 1 done, 0 failed, 0 not run; 0 warnings\n"
            "The destination does not match the source: 1 difference remains:\n"
            "  rows of `t`: its entry ran, but the difference remains (the chosen rules need another pass for it, "
            "or something on the destination, a trigger say, changed what the entry wrote)\n");
}

// --rows sync with --execute: changed rows updated, surplus rows deleted,
// missing rows inserted; the next run finds nothing. The parent row deleted
// under FOREIGN_KEY_CHECKS = 0 leaves a child row orphaned, which the summary
// on stderr names.
TEST(CliApply, SyncRowsAndTheOrphansTheyLeave) {
  TestDatabase source("cli_sync_a"), destination("cli_sync_b");
  for (const TestDatabase* db : {&source, &destination}) {
    db->ExecAll({"CREATE TABLE parent (id INT PRIMARY KEY, v VARCHAR(5))",
                 "CREATE TABLE child (id INT PRIMARY KEY, parent_id INT,"
                 " CONSTRAINT child_parent FOREIGN KEY (parent_id) REFERENCES parent (id))"});
  }
  source.ExecAll({"INSERT INTO parent VALUES (1, 'a'), (3, 'c')", "INSERT INTO child VALUES (10, 1)"});
  destination.ExecAll({"INSERT INTO parent VALUES (1, 'x'), (2, 'b')", "INSERT INTO child VALUES (10, 1), (11, 2)"});
  const std::vector<std::string> args = {"compare", "--source", ConnectionString(source.name()), "--destination",
                                         ConnectionString(destination.name()), "--data", "parent:id",
                                         "--rows", "sync", "--quiet"};
  std::vector<std::string> execute = args;
  execute.push_back("--execute");
  CliResult first = RunCli(execute);
  // The rows compared now match; the orphan is told after the summary.
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(ContainsText(first.out, "DELETE FROM"));
  EXPECT_TRUE(ContainsText(first.out, "UPDATE "));
  const std::string orphan = "quillmere-cli: after the run, 1 row of child has no row in parent for the foreign key "
                             "child_parent (parent_id)\n";
  EXPECT_TRUE(ContainsText(first.err, "\nThe destination now matches the source.\n" + orphan));
  EXPECT_EQ(Hex(destination, "SELECT GROUP_CONCAT(id, v ORDER BY id) FROM parent"), "1a,3c");
  CliResult second = RunCli(args);
  EXPECT_EQ(second.exit_code, 0) << second.err << second.out;
  // Without --rows sync the changed and surplus rows stay.
  destination.Exec("UPDATE parent SET v = 'y' WHERE id = 1");
  CliResult missing = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                              ConnectionString(destination.name()), "--data", "parent:id"});
  EXPECT_EQ(missing.exit_code, 0) << missing.err << missing.out;
  EXPECT_EQ(RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                    ConnectionString(destination.name()), "--data", "parent:id", "--rows", "all"})
                .exit_code,
            2);
}

// --rows sync over several sessions to each server (--sync-sessions) writes
// the script of one session, statement for statement; the mariadb client
// running it leaves nothing to do.
TEST(CliApply, SyncSessionsWriteTheScriptOfOne) {
  TestDatabase source("cli_lanes_a"), destination("cli_lanes_b");
  const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))";
  // Three chunks of destination keys, differences in each.
  source.ExecAll({table, "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_25000"});
  destination.ExecAll({table, "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_25000 WHERE seq % 997 <> 0",
                       "UPDATE t SET v = 'x' WHERE id % 1009 = 0", "INSERT INTO t VALUES (0, 'surplus'), (30000, 's')"});
  auto statements = [](const std::string& script) {
    std::string kept;
    std::size_t at = 0;
    while (at < script.size()) {
      const std::size_t end = std::min(script.find('\n', at), script.size());
      const std::string line = script.substr(at, end - at);
      if (line.rfind("-- ", 0) != 0) kept += line + "\n";
      at = end + 1;
    }
    return kept;
  };
  std::string one;
  for (const char* sessions : {"1", "4", "7"}) {
    SCOPED_TRACE(sessions);
    CliResult result = RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                               ConnectionString(destination.name()), "--data", "t:id", "--rows", "sync",
                               "--sync-sessions", sessions});
    ASSERT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(Count(result.out, "\nDELETE FROM "), 2u);
    EXPECT_EQ(Count(result.out, "\nUPDATE "), 24u);
    EXPECT_EQ(Count(result.out, "\nINSERT INTO "), 25u);
    if (one.empty()) {
      one = statements(result.out);
    } else {
      EXPECT_EQ(statements(result.out), one);
    }
  }
  std::string output;
  CliResult result = RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                             ConnectionString(destination.name()), "--data", "t:id", "--rows", "sync"});
  ASSERT_EQ(RunMariadbClient("--database=" + destination.name(), result.out, &output), 0) << output;
  EXPECT_EQ(RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                    ConnectionString(destination.name()), "--data", "t:id", "--rows", "sync"})
                .exit_code,
            0);
}

}  // namespace
}  // namespace qm::test
