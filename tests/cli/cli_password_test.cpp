// Passwords: never in anything quillmere-cli writes (stdout, stderr, the
// script file, the error report), and gone from /proc/<pid>/cmdline while it
// runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "db/quoting.h"
#include "shop_schema.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Passwords with the characters that need ODBC brace quoting.
const std::string kSourcePassword = "Src;Pw}x=7q";
const std::string kDestinationPassword = "Dst{Pw}}9;z";

// Appends the password as a braced PWD value. The connection string must already end in a
// semicolon, as UserConnectionString leaves it. For example, Dst{Pw}}9;z is added as
// PWD={Dst{Pw}}}}9;z};
std::string WithPwd(const std::string& connection_string, const std::string& password) {
  std::string quoted;
  for (char c : password) {
    quoted += c;
    // A closing brace ends a braced ODBC value unless it is doubled; an opening brace or a
    // semicolon inside the braces needs no change.
    if (c == '}') quoted += '}';
  }
  return connection_string + "PWD={" + quoted + "};";
}

// Looks for both passwords, whichever one the run was given, since a case may send one account the
// other's password.
void ExpectNoPassword(const std::string& text, const char* where) {
  for (const std::string& password : {kSourcePassword, kDestinationPassword}) {
    EXPECT_FALSE(ContainsText(text, password)) << "a password in " << where;
  }
}

// Four runs share one pair of databases and two accounts. They differ in how the passwords arrive
// and in how the run ends: differences found (1), a refused login (2) or a failed execution (3).
TEST(CliPassword, NeverInWhatTheProgramWrites) {
  TestDatabase source("cli_pw_a"), destination("cli_pw_b");
  CreateShopSource(source);
  CreateShopDestination(destination);
  // A failing execution too, so the error report is checked: the destination
  // account may not create tables.
  ServerUser source_user("cli_pw_src", kSourcePassword, {source.name()});
  ServerUser destination_user("cli_pw_dst", kDestinationPassword, {destination.name()},
                                  "SELECT, INSERT, ALTER, SHOW VIEW, TRIGGER, EXECUTE, EVENT");
  // Reading another definer's routine bodies takes SELECT on mysql.proc.
  {
    auto admin = Connect();
    ExecOrFail(admin.get(), "GRANT SELECT ON mysql.proc TO " + db::SingleQuoted(source_user.name()) + "@'%'");
  }
  TempFolder folder;
  const std::string file = folder.path() + "/script.sql";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvironmentOverrides env;
    int exit_code;
  };
  // Neither string carries a PWD key, so each case decides whether a password comes from argv, the
  // environment or both.
  const std::string source_conn = UserConnectionString(source_user.name(), source.name());
  const std::string destination_conn = UserConnectionString(destination_user.name(), destination.name());
  // The refused login uses the other account's password, which is wrong for the server yet still
  // one that ExpectNoPassword searches for. In the last case the server would refuse Not-The-One
  // and the run would end with 2, so exit code 1 shows that the environment's value was used.
  const std::vector<Case> cases = {
      {"passwords in argv, script on stdout",
       {"compare", "--source", WithPwd(source_conn, kSourcePassword), "--destination",
        WithPwd(destination_conn, kDestinationPassword), "--data", "customers:id"},
       {},
       1},
      {"passwords in the environment, script in a file, failing execution",
       {"compare", "--source", source_conn, "--destination", destination_conn, "--data", "customers:id", "--output",
        file, "--execute"},
       {{"QUILLMERE_SOURCE_PASSWORD", kSourcePassword}, {"QUILLMERE_DESTINATION_PASSWORD", kDestinationPassword}},
       3},
      {"a password in argv that the server refuses",
       {"compare", "--source", WithPwd(source_conn, kDestinationPassword), "--destination",
        WithPwd(destination_conn, kDestinationPassword)},
       {},
       2},
      {"the environment's password replaces the one in argv",
       {"compare", "--source", WithPwd(source_conn, "Not-The-One"), "--destination", destination_conn},
       {{"QUILLMERE_SOURCE_PASSWORD", kSourcePassword}, {"QUILLMERE_DESTINATION_PASSWORD", kDestinationPassword}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(c.args, c.env);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    ExpectNoPassword(result.out, "stdout");
    ExpectNoPassword(result.err, "stderr");
    ExpectNoPassword(ReadFile(file), "the script file");
    EXPECT_FALSE(ContainsText(result.out, source_user.name())) << "a user name in the script";
  }
  // Searching an empty text for a password finds nothing either; this proves that the file held a
  // script.
  EXPECT_TRUE(ContainsText(ReadFile(file), "CREATE TABLE `orders`")) << "the file case did not run";
}

// A connection string where no option takes it (a mistyped option name, a
// missing one): the usage error must not repeat its password.
TEST(CliPassword, NotInAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"compare", "--source", "a", "--destination", "b", "--passwd", "DRIVER=x;PWD=" + std::string(kSourcePassword)},
       "unknown option '--passwd'"},
      {{"compare", "--source", "a", "--destination", "b",
        "DRIVER=x;UID=u;PASSWORD={" + std::string(kSourcePassword) + "};"},
       "not expected"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.back());
    CliResult result = RunCli(args, {});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_TRUE(ContainsText(result.err, message));
    ExpectNoPassword(result.out, "stdout");
    ExpectNoPassword(result.err, "stderr");
  }
}

// The process list entry of the program's connection while its query waits.
bool WaitingOnLock(db::DbConnection* admin, const std::string& user) {
  auto rows = QueryRows(admin, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = " +
                                   db::SingleQuoted(user) + " AND STATE LIKE 'Waiting for table%'");
  // No row or a NULL counts as not waiting; the count arrives as text, hence the comparison with
  // "0".
  return !rows.empty() && rows[0][0] && *rows[0][0] != "0";
}

// The lock stops the program at a known point: it has logged in, so it has already used its
// password, and its argument memory can be read without a race against its exit.
TEST(CliPassword, BlankedInTheArgumentMemoryWhileItRuns) {
  TestDatabase source("cli_ps_a"), destination("cli_ps_b");
  source.ExecAll({"CREATE TABLE t (id INT PRIMARY KEY)", "INSERT INTO t VALUES (1), (2)"});
  destination.Exec("CREATE TABLE t (id INT PRIMARY KEY)");
  ServerUser user("cli_ps", kSourcePassword, {source.name()});

  // Hold the source table so the program's row query waits, with its
  // arguments in place, until the test lets it go.
  auto locker = source.Connect();
  ASSERT_NE(locker, nullptr);
  ExecOrFail(locker.get(), "LOCK TABLES t WRITE");
  CliProcess process({"compare", "--quiet", "--source", WithPwd(UserConnectionString(user.name(), source.name()),
                                                                 kSourcePassword),
                      "--destination", ConnectionString(destination.name()), "--data", "t:id"});
  auto admin = Connect();
  bool waiting = false;
  // Up to 300 tries with 50 ms between them give the program about 15 seconds to reach the lock.
  for (int i = 0; i < 300 && !waiting; ++i) {
    waiting = WaitingOnLock(admin.get(), user.name());
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read before the unlock: once the program has exited, its cmdline is empty and would show no
  // password whatever the program did.
  const std::string command_line = process.CommandLine();
  // The lock has to go before Wait, which would otherwise block for as long as the query does.
  ExecOrFail(locker.get(), "UNLOCK TABLES");
  CliResult result = process.Wait();

  // Asserted only after the process has ended, so that its stderr can be part of the message.
  ASSERT_TRUE(waiting) << "the program never waited on the lock: " << result.err;
  ExpectNoPassword(command_line, "/proc/<pid>/cmdline");
  // Src;Pw}x=7q has 11 characters, and WithPwd doubles its one closing brace, so 12 bytes stand
  // between the outer braces and each becomes an x.
  EXPECT_TRUE(ContainsText(command_line, "PWD={xxxxxxxxxxxx}"));
  EXPECT_TRUE(ContainsText(command_line, "UID=" + user.name())) << "only the password is blanked";
  // Rows 1 and 2 exist only in the source, so the comparison reports a difference.
  EXPECT_EQ(result.exit_code, 1) << result.err;
  ExpectNoPassword(result.out, "stdout");
  ExpectNoPassword(result.err, "stderr");
}

}  // namespace
}  // namespace qm::test
