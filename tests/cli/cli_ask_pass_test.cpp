// --ask-pass, driven through a pseudo-terminal as a person at a terminal
// would: the prompt, no echo of what is typed, the password reaching the
// server, the terminal's echo back on every way out (a line, Ctrl-C, a kill),
// the prompt again after Ctrl-Z, and a clear refusal without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

const std::string kPassword = "Typed;Pw}9";

// quillmere-cli with a pseudo-terminal as its controlling terminal, stdin,
// stdout and stderr.
class TerminalRun {
 public:
  explicit TerminalRun(const std::vector<std::string>& args) {
    const std::string binary = CliBinary();
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      unsetenv("QUILLMERE_SOURCE_PASSWORD");
      unsetenv("QUILLMERE_DESTINATION_PASSWORD");
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "forkpty: " << std::strerror(errno);
  }
  ~TerminalRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the terminal shows until `text` has appeared (true) or 20 s
  // passed or the program closed the terminal (false).
  bool ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Contains(shown_.substr(consumed_), text)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd = {master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;  // EIO: the other side is closed
      shown_.append(buffer, static_cast<size_t>(n));
    }
    consumed_ = shown_.find(text, consumed_) + text.size();
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  bool EchoOn() const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
    return (t.c_lflag & ECHO) != 0;
  }
  pid_t pid() const { return pid_; }
  const std::string& shown() const { return shown_; }

  // Reads to the end and waits; the wait status. A program still running
  // after 30 s (waiting at a prompt it should have left) fails the test and
  // is killed.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd = {master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) == 0) {
        ADD_FAILURE() << "still running after 30 s; the terminal showed: " << shown_;
        kill(pid_, SIGKILL);
        break;
      }
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        shown_.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool waited_ = false;
  std::string shown_;
  size_t consumed_ = 0;
};

TEST(CliAskPass, ReadsEachPasswordWithoutEcho) {
  TestDatabase source("cli_ask_a"), destination("cli_ask_b");
  source.Exec("CREATE TABLE t (id INT PRIMARY KEY)");
  ServerUser user("cli_ask", kPassword, {source.name(), destination.name()});
  TempFolder folder;
  const std::string script = folder.path() + "/script.sql";
  // The source has its password in CONN, so only the destination is asked.
  std::string with_password = UserConnectionString(user.name(), source.name()) + "PWD={Typed;Pw}}9};";
  TerminalRun run({"compare", "--quiet", "--ask-pass", "--source", with_password, "--destination",
                   UserConnectionString(user.name(), destination.name()), "--output", script});
  ASSERT_TRUE(run.ReadUntil("Enter password for the destination (" + user.name() + "@127.0.0.1): ")) << run.shown();
  EXPECT_FALSE(run.EchoOn());
  run.Type(kPassword + "\n");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << run.shown();
  EXPECT_EQ(WEXITSTATUS(status), 1) << run.shown();
  EXPECT_FALSE(ContainsText(run.shown(), "Typed")) << "echoed: " << run.shown();
  EXPECT_FALSE(ContainsText(run.shown(), "Enter password for the source"));
  EXPECT_TRUE(ContainsText(ReadFile(script), "CREATE TABLE `t`"));
  EXPECT_TRUE(run.EchoOn());
}

TEST(CliAskPass, ARefusedTypedPasswordIsNeverShown) {
  TestDatabase database("cli_ask_e");
  ServerUser user("cli_ask3", kPassword, {database.name()});
  TerminalRun run({"compare", "--ask-pass", "--source", UserConnectionString(user.name(), database.name()),
                   "--destination", ConnectionString(database.name()) + "PWD=;"});
  ASSERT_TRUE(run.ReadUntil("Enter password for the source")) << run.shown();
  run.Type("Mistyped;Pw}7\n");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << run.shown();
  EXPECT_EQ(WEXITSTATUS(status), 2) << run.shown();
  EXPECT_TRUE(ContainsText(run.shown(), "Access denied"));
  EXPECT_TRUE(ContainsText(run.shown(), "PWD=***"));
  EXPECT_FALSE(ContainsText(run.shown(), "Mistyped"));
  // The destination's empty password is a password: it is not asked for.
  EXPECT_FALSE(ContainsText(run.shown(), "Enter password for the destination"));
}

TEST(CliAskPass, NamedSidesAreAskedEvenWithAPassword) {
  TestDatabase source("cli_ask_c"), destination("cli_ask_d");
  ServerUser user("cli_ask2", kPassword, {source.name(), destination.name()});
  TerminalRun run({"compare", "--quiet", "--ask-pass=both", "--source",
                   UserConnectionString(user.name(), source.name()) + "PWD=wrong;", "--destination",
                   UserConnectionString(user.name(), destination.name())});
  ASSERT_TRUE(run.ReadUntil("Enter password for the source")) << run.shown();
  run.Type(kPassword + "\n");
  ASSERT_TRUE(run.ReadUntil("Enter password for the destination")) << run.shown();
  run.Type(kPassword + "\n");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << run.shown();
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.shown();
}

// Ctrl-C and a kill end the program as they would have, with echo back on;
// Ctrl-Z (which the kernel does not let stop this orphaned process) brings
// the prompt back with echo off again.
TEST(CliAskPass, TheTerminalIsRestoredOnSignals) {
  const std::vector<std::string> args = {"compare", "--ask-pass", "--source", UserConnectionString("nobody"),
                                         "--destination", UserConnectionString("nobody")};
  struct Case {
    const char* name;
    const char* keys;  // typed at the prompt, or nullptr to send `signal_number`
    int signal_number;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C", "\x03", SIGINT},
      {"kill", nullptr, SIGTERM},
      {"hang-up", nullptr, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(args);
    ASSERT_TRUE(run.ReadUntil("Enter password for the source")) << run.shown();
    EXPECT_FALSE(run.EchoOn());
    if (c.keys != nullptr) {
      run.Type(c.keys);
    } else {
      kill(run.pid(), c.signal_number);
    }
    const int status = run.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.shown();
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_TRUE(run.EchoOn());
  }

  TerminalRun stopped(args);
  ASSERT_TRUE(stopped.ReadUntil("Enter password for the source")) << stopped.shown();
  stopped.Type("half\x1a");
  ASSERT_TRUE(stopped.ReadUntil("Enter password for the source")) << stopped.shown();
  EXPECT_FALSE(stopped.EchoOn());
  stopped.Type("\x03");
  const int status = stopped.Wait();
  EXPECT_TRUE(WIFSIGNALED(status)) << stopped.shown();
  EXPECT_TRUE(stopped.EchoOn());
  EXPECT_FALSE(ContainsText(stopped.shown(), "half"));
}

TEST(CliAskPass, RefusedWithoutATerminal) {
  // The child of a new session, with no controlling terminal at all.
  const std::string binary = CliBinary();
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    close(err_pipe[1]);
    execl(binary.c_str(), binary.c_str(), "compare", "--ask-pass", "--source", "DSN=a", "--destination", "DSN=b",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err_pipe[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(ContainsText(err, "--ask-pass reads the password from the terminal, and this process has none"));
}

TEST(CliAskPass, ATypoInTheSideIsRefused) {
  CliResult result = RunCli({"compare", "--ask-pass=src", "--source", "DSN=a", "--destination", "DSN=b"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "quillmere-cli: --ask-pass takes source, destination or both (or nothing: each side without a "
            "password), not 'src'\n");
}

}  // namespace
}  // namespace qm::test
