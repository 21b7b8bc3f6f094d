// Running the built quillmere-cli from a test: its path, a run that waits
// for the end, and a run in the background whose /proc entry a test can read
// while the program works. Users with passwords and a private ODBCINI file on
// the test server, for the connection tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "support/text_helpers.h"

namespace qm::test {

// QUILLMERE_BINARY_DIR + "/src/cli/quillmere-cli".
std::string CliBinary();

struct CliResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// A quillmere-cli process. The environment is the test's, without the
// QUILLMERE_*_PASSWORD variables, plus `environment`.
class CliProcess {
 public:
  // `stderr_terminal`: stderr is a pseudo-terminal (its output still lands in
  // CliResult::err), as when a person runs the program. `closed`: descriptors
  // among 0, 1 and 2 that the program starts with closed (`>&-`).
  CliProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment = {},
             bool stderr_terminal = false, const std::vector<int>& closed = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The NUL-separated bytes of /proc/<pid>/cmdline.
  std::string CommandLine() const;
  // Reads its output to the end and waits for it.
  CliResult Wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool waited_ = false;
};

CliResult RunCli(const std::vector<std::string>& args, const EnvironmentOverrides& environment = {},
                 bool stderr_terminal = false, const std::vector<int>& closed = {});

// A connection string to the test server over TCP as `user` (no PWD key),
// with DATABASE when given.
std::string UserConnectionString(const std::string& user, const std::string& database = "");

// A user with a password, able to use the given databases with `privileges`
// ("ALL" by default); dropped when the test ends.
class ServerUser {
 public:
  ServerUser(std::string_view tag, std::string password, const std::vector<std::string>& databases,
             std::string_view privileges = "ALL");
  ~ServerUser();
  ServerUser(const ServerUser&) = delete;
  ServerUser& operator=(const ServerUser&) = delete;
  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }

 private:
  std::string name_;
  std::string password_;
};

// A private ODBCINI file holding DSNs to the test server (as root), removed
// when the test ends.
class OdbcIniFile {
 public:
  // Each entry: DSN name, database.
  explicit OdbcIniFile(const std::vector<std::pair<std::string, std::string>>& dsns);
  ~OdbcIniFile();
  OdbcIniFile(const OdbcIniFile&) = delete;
  OdbcIniFile& operator=(const OdbcIniFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A unique temporary folder, removed with its files when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }
  // The names of its files.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};

}  // namespace qm::test
