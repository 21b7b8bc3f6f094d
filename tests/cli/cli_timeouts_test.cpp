// quillmere-cli on a server that does not answer: a server that accepts the
// connection and never speaks (--connect-timeout), one that stalls a query of
// the comparison (--read-timeout), and an ALTER of --execute waiting for a
// metadata lock an open transaction holds (--lock-wait-timeout, and the
// progress line saying what it waits for). Each ends with its exit code and a
// message naming the wait, well before the server's own limits; the bounds on
// the time taken are generous.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/stalling_relay.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CliTimeouts, AServerThatNeverAnswersEndsTheRunAfterTheConnectTimeout) {
  TestDatabase database("cli_conn_to");
  auto relay = StallingRelay::Silent();
  ASSERT_NE(relay->port(), 0);
  struct Case {
    const char* side;
    std::string source;
    std::string destination;
  };
  const Case cases[] = {
      {"source", relay->ConnectionString(database.name()), ConnectionString(database.name())},
      {"destination", ConnectionString(database.name()), relay->ConnectionString(database.name())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    const auto start = std::chrono::steady_clock::now();
    CliResult result =
        RunCli({"compare", "--source", c.source, "--destination", c.destination, "--connect-timeout", "2"});
    const double took = SecondsSince(start);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_TRUE(ContainsText(result.err, std::string("Connecting to the ") + c.side + " failed"));
    EXPECT_TRUE(ContainsText(result.err, "the server did not answer within the connect timeout of 2 s"));
    EXPECT_EQ(result.out, "");
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 60.0);
  }
}

TEST(CliTimeouts, AComparisonQueryWithoutAnswerEndsTheRunAfterTheReadTimeout) {
  TestDatabase source("cli_read_to_a"), destination("cli_read_to_b");
  source.Exec("CREATE TABLE t (id INT PRIMARY KEY, c INT)");
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY)");
  // Everything passes until the destination is asked for its table's definition.
  auto relay = StallingRelay::StallingOn(Server().port, "SHOW CREATE TABLE");
  ASSERT_NE(relay->port(), 0);
  const auto start = std::chrono::steady_clock::now();
  CliResult result = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                             relay->ConnectionString(destination.name()), "--read-timeout", "2"});
  const double took = SecondsSince(start);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_TRUE(ContainsText(result.err, "the server did not answer within the read timeout of 2 s"));
  EXPECT_EQ(relay->Stalled(), 1);
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 60.0);
}

TEST(CliTimeouts, AnAlterWaitingForAMetadataLockFailsAfterTheLockWaitTimeout) {
  struct Case {
    const char* name;
    bool terminal;
  };
  const Case cases[] = {{"stderr a file", false}, {"stderr a terminal: the progress line names the wait", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDatabase source("cli_lock_to_a"), destination("cli_lock_to_b");
    source.Exec("CREATE TABLE t (id INT PRIMARY KEY, c INT)");
    destination.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY)", "INSERT INTO t VALUES (1)"});
    // An open transaction that has read the table holds its metadata lock:
    // the comparison may read the table, the ALTER must wait.
    auto holder = destination.Connect();
    ASSERT_TRUE(holder);
    ExecOrFail(holder.get(), "START TRANSACTION");
    ASSERT_EQ(QueryRows(holder.get(), "SELECT id FROM t").size(), 1u);

    const auto start = std::chrono::steady_clock::now();
    CliResult result = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                               ConnectionString(destination.name()), "--execute", "--output", "/dev/null",
                               "--lock-wait-timeout", "3"},
                              {}, c.terminal);
    const double took = SecondsSince(start);
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "Lock wait timeout exceeded"));
    EXPECT_TRUE(ContainsText(result.err, "ALTER TABLE"));
    EXPECT_EQ(Contains(result.err, "Waiting for table metadata lock"), c.terminal) << result.err;
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 60.0);
    ExecOrFail(holder.get(), "ROLLBACK");
    auto check = destination.Connect();
    EXPECT_EQ(QueryRows(check.get(), "SHOW COLUMNS FROM t").size(), 1u);  // the ALTER did not run
  }
}

}  // namespace
}  // namespace qm::test
