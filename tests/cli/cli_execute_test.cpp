// --execute on a bad day, end to end: a signal while a long statement runs, the
// destination's connection killed mid-run, a non-strict destination with a
// narrowing ALTER under --on-error stop and continue, and two executions on
// one destination at once. Each checks the exit code, the message, the rows
// and what is left running on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Both sides hold table `slow` with a trigger that sleeps on the row of id 3;
// the source has rows 1 to 6, so the script is one data entry of six INSERTs
// and the third one takes `seconds`.
void CreateSlowTables(const TestDatabase& source, const TestDatabase& destination, int seconds) {
  // The source's rows go in before its trigger exists, so filling the table does not sleep. The
  // destination stays empty and receives the six rows from the script.
  source.ExecAll({"CREATE TABLE slow (id INT PRIMARY KEY)", "INSERT INTO slow VALUES (1), (2), (3), (4), (5), (6)"});
  destination.Exec("CREATE TABLE slow (id INT PRIMARY KEY)");
  for (const TestDatabase* side : {&source, &destination}) {
    // Both sides get the same trigger, so the schemas compare as equal and the script holds data
    // alone. The result of SLEEP goes into a user variable because a trigger may not return a
    // result set.
    side->Exec("CREATE TRIGGER slow_wait BEFORE INSERT ON slow FOR EACH ROW BEGIN IF NEW.id = 3 THEN SET @w = SLEEP(" +
               std::to_string(seconds) + "); END IF; END");
  }
}

// The script goes to /dev/null, as these tests look at what the execution does. --quiet has to
// stay the second element, since the terminal test removes it by position.
std::vector<std::string> SlowArgs(const TestDatabase& source, const TestDatabase& destination) {
  return {"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
          ConnectionString(destination.name()), "--data", "slow:id", "--execute", "--output", "/dev/null"};
}

// The id of the session sleeping in the destination's trigger, once it does;
// "" after ten seconds.
std::string SleepingSession(db::DbConnection* admin, const TestDatabase& destination) {
  // The deadline uses the steady clock, so a change of the system time cannot lengthen or cut the
  // wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // 'User sleep' is the state the server shows while SLEEP() runs. The filter on the database
    // keeps out sessions that sleep for some other test.
    Rows rows = QueryRows(admin, "SELECT ID FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND DB = '" +
                                     destination.name() + "'");
    if (!rows.empty() && rows[0][0]) return *rows[0][0];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // An empty result means that the third INSERT was not seen running. The callers stop on it,
  // since a signal or a KILL sent at another moment would test something else.
  return "";
}

// GROUP_CONCAT gives NULL over an empty table; IFNULL turns that into "", so an untouched table
// compares as an ordinary string. Rows 1 and 2 give "1,2".
std::string Ids(const TestDatabase& database, const std::string& table) {
  auto c = database.Connect();
  return One(c.get(), "SELECT IFNULL(GROUP_CONCAT(id ORDER BY id), '') FROM " + table);
}

// The expected codes follow the shell's convention: 128 + 2 for SIGINT is 130, and 128 + 15 for
// SIGTERM is 143.
TEST(CliExecute, ASignalCancelsTheLongStatementWritesTheSummaryAndExits128PlusIt) {
  struct Case {
    const char* name;
    int signal;
    int exit_code;
    std::string words;
  } cases[] = {{"SIGINT", SIGINT, 130, "interrupted by SIGINT"}, {"SIGTERM", SIGTERM, 143, "interrupted by SIGTERM"}};
  auto admin = Connect();
  ASSERT_TRUE(admin);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestDatabase source("cli_sig_a"), destination("cli_sig_b");
    // The trigger sleeps for 30 seconds while the run must end within 20. Finishing in time
    // therefore proves that the statement was cancelled and not waited for.
    CreateSlowTables(source, destination, 30);
    const auto started = std::chrono::steady_clock::now();
    CliProcess program(SlowArgs(source, destination));
    // The signal may be sent only once the session sleeps. Sent earlier, it could arrive before
    // the first two rows are written, and the counts below would not hold.
    const std::string session = SleepingSession(admin.get(), destination);
    ASSERT_NE(session, "");
    ASSERT_EQ(kill(program.pid(), k.signal), 0);
    CliResult result = program.Wait();
    EXPECT_EQ(result.exit_code, k.exit_code) << result.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(ContainsText(result.err, "quillmere-cli: Executed 1 entry: 0 done, 1 failed, 0 not run"));
    // Of the six INSERTs two succeeded and the third was cancelled, which leaves those for 4, 5
    // and 6.
    EXPECT_TRUE(ContainsText(result.err, "3 statements not run: " + k.words));
    // Nothing of the run is left running on the server.
    EXPECT_EQ(One(admin.get(), "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session +
                                   " AND STATE = 'User sleep'"),
              "0");
    // The rows written before the signal stay: the run does not undo its finished statements.
    EXPECT_EQ(Ids(destination, "slow"), "1,2");
  }
}

// The administrator kills the session while the third INSERT sleeps, so the program loses its
// connection with a statement still under way.
TEST(CliExecute, ALostConnectionExitsThreeWithTheRestCountedOnce) {
  TestDatabase source("cli_lost_a"), destination("cli_lost_b");
  CreateSlowTables(source, destination, 2);
  auto admin = Connect();
  ASSERT_TRUE(admin);
  CliProcess program(SlowArgs(source, destination));
  const std::string session = SleepingSession(admin.get(), destination);
  ASSERT_NE(session, "");
  ExecOrFail(admin.get(), "KILL CONNECTION " + session);
  CliResult result = program.Wait();
  EXPECT_EQ(result.exit_code, 3) << result.err;
  // A single failure report is wanted. Trying the remaining three INSERTs on the dead connection
  // would add a report for each of them.
  EXPECT_EQ(Count(result.err, "Command: "), 1u) << result.err;
  // The program cannot know whether the interrupted statement took effect, so it says so instead
  // of calling it failed or done. The table shows below that row 3 did not arrive.
  EXPECT_TRUE(ContainsText(result.err, "outcome unknown"));
  EXPECT_EQ(Count(result.err, "3 statements not run: the connection to the destination was lost"), 2u)
      << "the report's line and the summary's: " << result.err;
  EXPECT_LT(result.err.size(), 2000u) << result.err;
  EXPECT_EQ(Ids(destination, "slow"), "1,2");
}

TEST(CliExecute, ANonStrictDestinationsNarrowingAlterFailsAndOnErrorDecidesTheRest) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string rows_of_d;
    std::string words;
  } cases[] = {
      {"stop, the default", {}, "", "2 statements not run: the run stopped at the first failure"},
      {"continue", {"--on-error", "continue"}, "1,2", "0 not run"},
  };
  // Each round builds new databases, because the continue case changes table d and would spoil the
  // starting point of another run.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestDatabase source("cli_strict_a"), destination("cli_strict_b");
    source.ExecAll({"CREATE TABLE w (id INT PRIMARY KEY, a VARCHAR(5), b TINYINT)",
                    "CREATE TABLE d (id INT PRIMARY KEY)", "INSERT INTO d VALUES (1), (2)"});
    // The stored row fits neither new type: its text has 18 characters against VARCHAR(5), and
    // 100000 is beyond the 127 of TINYINT. In a non-strict session the server would shorten both
    // and merely warn.
    destination.ExecAll({"CREATE TABLE w (id INT PRIMARY KEY, a VARCHAR(20), b INT)",
                         "INSERT INTO w VALUES (1, 'a long string here', 100000)",
                         "CREATE TABLE d (id INT PRIMARY KEY)"});
    // The destination's session is not strict at all.
    std::vector<std::string> args = {"compare", "--quiet", "--source", ConnectionString(source.name()),
                                     "--destination",
                                     ConnectionString(destination.name()) + ";INITSTMT={SET SESSION sql_mode=''}",
                                     "--data", "d:id", "--execute", "--output", "/dev/null"};
    // The case's options go at the end of the command; the default case adds none and so relies on
    // stop.
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    CliResult result = RunCli(args);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_TRUE(StartsWithText(result.err, "Command: ALTER TABLE `w`"));
    // The wording depends on which column the server rejects first and how, so one of three
    // messages is enough.
    EXPECT_THAT(result.err,
                ::testing::AnyOf(::testing::HasSubstr("Data truncated"), ::testing::HasSubstr("Data too long"),
                                 ::testing::HasSubstr("Out of range")));
    EXPECT_TRUE(ContainsText(result.err, k.words));
    auto c = destination.Connect();
    // Both values must be unchanged. This is the real proof that the ALTER failed as a whole and
    // did not go through with warnings.
    EXPECT_EQ(QueryRows(c.get(), "SELECT a, b FROM w"),
              (Rows{{std::string("a long string here"), std::string("100000")}}));
    // With stop, the two INSERTs into d are left out and the table stays empty. With continue they
    // run after the failed ALTER and give "1,2".
    EXPECT_EQ(Ids(destination, "d"), k.rows_of_d);
  }
}

TEST(CliExecute, ASecondExecutionOnTheSameDestinationIsRefusedNamingTheFirst) {
  TestDatabase source("cli_twice_a"), destination("cli_twice_b");
  // The 30 seconds keep the first execution busy while the second starts, fails and is checked.
  CreateSlowTables(source, destination, 30);
  auto admin = Connect();
  ASSERT_TRUE(admin);
  CliProcess first(SlowArgs(source, destination));
  // Waiting for the sleeping session proves that the first execution has begun. Its id is also
  // what the second run's message has to name.
  const std::string session = SleepingSession(admin.get(), destination);
  ASSERT_NE(session, "");

  CliResult second = RunCli(SlowArgs(source, destination));
  // The code is 2 and not 3 because the second run was turned away before a statement was
  // executed.
  EXPECT_EQ(second.exit_code, 2) << second.err;
  EXPECT_TRUE(ContainsText(second.err, "connection " + session + " (root@"));
  EXPECT_TRUE(ContainsText(second.err, "quillmere-cli: Nothing was executed: another execution is running"));

  // The first run is ended on purpose instead of waiting out its sleep, and Wait must come before
  // the checks of the rows and the lock.
  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  CliResult ended = first.Wait();
  EXPECT_EQ(ended.exit_code, 143) << ended.err;
  // The second added nothing; the first's lock went with it.
  EXPECT_EQ(Ids(destination, "slow"), "1,2");
  // The lock's name includes the database, so it applies to this destination alone. IS_FREE_LOCK
  // returns 1 once nobody holds it.
  EXPECT_EQ(One(admin.get(), "SELECT IS_FREE_LOCK('quillmere.execute." + destination.name() + "')"), "1");
}

TEST(CliExecute, AVeryLongFailingStatementIsQuotedToItsFirstThousandBytes) {
  TestDatabase source("cli_long_a"), destination("cli_long_b");
  // The value alone is 5000 bytes, so the INSERT is far longer than the 1000 bytes that may be
  // quoted.
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES (1, REPEAT('x', 5000))"});
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)");
  // The destination's account may read, not insert.
  ServerUser reader("cli_long", "Reader-Pass-5", {destination.name()}, "SELECT, SHOW VIEW, TRIGGER, EXECUTE, EVENT");
  // The reading account's password travels in the environment, and the source still uses the
  // ordinary test account.
  CliResult result = RunCli({"compare", "--quiet", "--source", ConnectionString(source.name()), "--destination",
                             UserConnectionString(reader.name(), destination.name()), "--data", "t:id", "--execute",
                             "--output", "/dev/null"},
                            {{"QUILLMERE_DESTINATION_PASSWORD", reader.password()}});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  ASSERT_TRUE(StartsWithText(result.err, "Command: INSERT INTO "));
  const size_t cut = result.err.find(" ... [");
  ASSERT_NE(cut, std::string::npos) << result.err;
  // "Command: " takes 9 bytes, so the cut mark must stand at 9 + 1000 = 1009.
  EXPECT_EQ(cut, std::string("Command: ").size() + 1000);
  EXPECT_TRUE(ContainsText(result.err.substr(cut), " more bytes not shown]\r\nDetails: ")) << result.err;
  EXPECT_TRUE(ContainsText(result.err, "INSERT command denied"));
  // With about 1000 bytes quoted, this leaves some 600 for the details and the summary, so the
  // long statement cannot be repeated in full further down.
  EXPECT_LT(result.err.size(), 1600u) << result.err;
  EXPECT_EQ(Ids(destination, "t"), "");
}

TEST(CliExecute, OnATerminalTheProgressAndTheSummaryAreShown) {
  TestDatabase source("cli_prog_a"), destination("cli_prog_b");
  // With 0 seconds the trigger still runs but does not wait, so the six INSERTs finish at once.
  CreateSlowTables(source, destination, 0);
  std::vector<std::string> args = SlowArgs(source, destination);
  // Index 1 is the element right after "compare". Left in place, the option would suppress the
  // progress this test looks for.
  args.erase(args.begin() + 1);  // --quiet
  CliResult result = RunCli(args, {}, true);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The bar is full at 20 marks and the count at 6 of 6, so the final state has to be drawn and
  // not just an earlier step.
  EXPECT_TRUE(ContainsText(result.err, "Executing 1/1 `slow`: [####################] 6/6 rows"));
  EXPECT_TRUE(ContainsText(result.err, "quillmere-cli: Executed 1 entry: 1 done, 0 failed, 0 not run; 0 warnings"));
}

}  // namespace
}  // namespace qm::test
