// The command line with data scripts larger than the blocks it keeps in
// memory, end to end: the script on standard output and in FILE is the same
// in every format, --safe refuses before anything is written, a comparison
// that fails in the middle of a table leaves neither FILE nor a temporary
// file, and --execute runs the rows from disk to a destination that then
// matches. TMPDIR points into a folder of the test's, which must stay empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"
#include "support/stalling_relay.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// 12,000 source rows of about 300 bytes: the destination lacks the first
// 4,000, holds 4,001 to 8,000 with other values, 8,001 to 12,000 as they are,
// and 12,001 to 30,000 that the source lacks. A second table `u` lacks half
// its rows.
void CreateTables(const TestDatabase& source, const TestDatabase& destination) {
  const std::string pad = "REPEAT(MD5(seq), 8)";
  for (const TestDatabase* side : {&source, &destination}) {
    side->ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)", "CREATE TABLE u (id INT PRIMARY KEY, v INT)"});
  }
  source.ExecAll({"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_12000",
                  "INSERT INTO u SELECT seq, seq FROM seq_1_to_2000"});
  destination.ExecAll({"INSERT INTO t SELECT seq, 'old' FROM seq_4001_to_8000",
                       "INSERT INTO t SELECT seq, " + pad + " FROM seq_8001_to_12000",
                       "INSERT INTO t SELECT seq, 'surplus' FROM seq_12001_to_30000",
                       "INSERT INTO u SELECT seq, seq FROM seq_1_to_2000 WHERE seq % 2 = 0"});
}

std::vector<std::string> Args(const std::string& source, const std::string& destination,
                              const std::vector<std::string>& more) {
  std::vector<std::string> args = {"compare",   "--quiet", "--source", source,   "--destination",
                                   destination, "--data",  "t:id",     "--data", "u:id"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The script without its "-- Written:" line, the one that differs from run to run.
std::string WithoutWrittenLine(std::string text) {
  const std::size_t at = text.find("-- Written:");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

std::string Checksums(const TestDatabase& database) {
  auto c = database.Connect();
  return One(c.get(),
             "SELECT CONCAT((SELECT COUNT(*) FROM t), '/', (SELECT SUM(CRC32(CONCAT(id, pad))) FROM t), "
             "'/', (SELECT COUNT(*) FROM u), '/', (SELECT SUM(id * v) FROM u))");
}

TEST(CliStream, StandardOutputAndFileGetTheSameTextInEveryFormat) {
  TestDatabase source("cli_stream_a"), destination("cli_stream_b");
  CreateTables(source, destination);
  TempFolder temporary, output;
  const EnvironmentOverrides environment = {{"TMPDIR", temporary.path()}};
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool large;  // more than a block of the statements kept on disk
  } cases[] = {
      {"sql", {"--rows", "sync"}, true},
      {"sql with --batch-rows", {"--rows", "sync", "--batch-rows", "100"}, true},
      {"json", {"--rows", "sync", "--format", "json"}, true},
      {"diff: the rows have no definitions", {"--rows", "sync", "--format", "diff"}, false},
      {"sql of missing rows only", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = output.path() + "/script";
    std::vector<std::string> to_file = c.options;
    to_file.insert(to_file.end(), {"--output", file});
    CliResult printed =
        RunCli(Args(ConnectionString(source.name()), ConnectionString(destination.name()), c.options), environment);
    CliResult written =
        RunCli(Args(ConnectionString(source.name()), ConnectionString(destination.name()), to_file), environment);
    EXPECT_EQ(printed.exit_code, 1) << printed.err;
    EXPECT_EQ(written.exit_code, 1) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string script = ReadFile(file);
    EXPECT_EQ(WithoutWrittenLine(script), WithoutWrittenLine(printed.out));
    if (c.large) {
      EXPECT_GT(script.size(), 1u << 20);
    }
    EXPECT_EQ(output.Files(), std::vector<std::string>{"script"});
    EXPECT_EQ(temporary.Files(), std::vector<std::string>{});
  }
  // The script the mariadb client runs makes the destination the source.
  CliResult sql = RunCli(Args(ConnectionString(source.name()), ConnectionString(destination.name()),
                              {"--rows", "sync", "--batch-rows", "100"}),
                         environment);
  std::string client_output;
  ASSERT_EQ(RunMariadbClient("--database=" + destination.name(), sql.out, &client_output), 0) << client_output;
  EXPECT_EQ(Checksums(destination), Checksums(source));
}

TEST(CliStream, SafeRefusesBeforeAnythingIsWritten) {
  TestDatabase source("cli_stream_safe_a"), destination("cli_stream_safe_b");
  CreateTables(source, destination);
  TempFolder temporary, output;
  const EnvironmentOverrides environment = {{"TMPDIR", temporary.path()}};
  for (const std::string& target : {std::string("-"), output.path() + "/script"}) {
    SCOPED_TRACE(target);
    CliResult result = RunCli(Args(ConnectionString(source.name()), ConnectionString(destination.name()),
                                   {"--rows", "sync", "--safe", "--output", target}),
                              environment);
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "refused (--safe)")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(output.Files(), std::vector<std::string>{});
    EXPECT_EQ(temporary.Files(), std::vector<std::string>{});
  }
}

TEST(CliStream, AComparisonThatFailsInTheMiddleOfATableLeavesNoFile) {
  TestDatabase source("cli_stream_fail_a"), destination("cli_stream_fail_b");
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)",
                  "INSERT INTO t SELECT seq, REPEAT(MD5(seq), 8) FROM seq_1_to_40000"});
  destination.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)",
                       "INSERT INTO t SELECT seq, REPEAT(MD5(seq), 8) FROM seq_1_to_40000 WHERE seq % 2 = 0"});
  TempFolder temporary, output;
  // The source answers for the first chunk of 10,000 destination keys (its
  // 10,000 missing rows make some 3 MB of statements, blocks of them on disk
  // by then), and nothing for the next.
  auto relay = StallingRelay::StallingOn(Server().port, "`id` > 20000");
  ASSERT_NE(relay->port(), 0);
  const std::string file = output.path() + "/script";
  CliResult result =
      RunCli({"compare", "--quiet", "--source", relay->ConnectionString(source.name()), "--destination",
              ConnectionString(destination.name()), "--data", "t:id", "--read-timeout", "2", "--output", file},
             {{"TMPDIR", temporary.path()}});
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_TRUE(ContainsText(result.err, "the server did not answer within the read timeout of 2 s")) << result.err;
  EXPECT_EQ(relay->Stalled(), 1);
  EXPECT_EQ(output.Files(), std::vector<std::string>{});
  EXPECT_EQ(temporary.Files(), std::vector<std::string>{});
}

TEST(CliStream, ExecuteRunsTheRowsFromDiskAndTheDestinationThenMatches) {
  for (const char* batch : {"1", "100"}) {
    SCOPED_TRACE(std::string("--batch-rows ") + batch);
    TestDatabase source("cli_stream_x_a"), destination("cli_stream_x_b");
    CreateTables(source, destination);
    TempFolder temporary;
    CliResult result = RunCli(Args(ConnectionString(source.name()), ConnectionString(destination.name()),
                                   {"--rows", "sync", "--batch-rows", batch, "--execute", "--output", "/dev/null"}),
                              {{"TMPDIR", temporary.path()}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "Executed 2 entries: 2 done")) << result.err;
    EXPECT_TRUE(ContainsText(result.err, "The destination now matches the source.")) << result.err;
    EXPECT_EQ(Checksums(destination), Checksums(source));
    EXPECT_EQ(temporary.Files(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qm::test
