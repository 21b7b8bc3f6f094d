/*
 * Starts quillmere-cli as a child process and hands its output, exit code and command line to the
 * test, and creates accounts, DSN files and folders for such runs. The CliProcess constructor
 * forks with stdout and stderr redirected to descriptors the test holds; Wait drains both and then
 * reaps the child, which works once per process. RunCli joins the two steps, while a test that
 * inspects the running program keeps the object and calls Wait later. The helper classes create
 * their resource in the constructor and remove it in the destructor.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db/quoting.h"
#include "support/test_server.h"

namespace qm::test {

std::string CliBinary() {
  const char* dir = std::getenv("QUILLMERE_BINARY_DIR");
  if (dir == nullptr) {
    // Without the variable the bare name is returned; execve does not search PATH, so the name
    // would be resolved against the working directory.
    ADD_FAILURE() << "QUILLMERE_BINARY_DIR is not set; run the tests through ctest";
    return "quillmere-cli";
  }
  return std::string(dir) + "/src/cli/quillmere-cli";
}

CliProcess::CliProcess(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                       bool stderr_terminal, const std::vector<int>& closed) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  if (stderr_terminal) {
    // err_pipe[0] is the terminal's master side, err_pipe[1] the child's end.
    if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
  } else if (pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  const std::string binary = CliBinary();
  // Everything the child needs is built before fork: the child only execs.
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (name == "QUILLMERE_SOURCE_PASSWORD" || name == "QUILLMERE_DESTINATION_PASSWORD") continue;
    bool overridden = false;
    // An overridden variable is left out here and added once below; with a duplicate name, which
    // value counts would depend on how the program looks it up.
    for (const auto& [n, v] : environment) overridden = overridden || n == name;
    if (!overridden) env_storage.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) env_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer into env_storage, so it must not grow or move from here until execve.
  for (std::string& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_storage = args;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (std::string& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    // Stdin is /dev/null, so the program reads end of file instead of the test's input. If open
    // itself returned a standard descriptor, that one has to stay open.
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    if (null_in > STDERR_FILENO) close(null_in);
    // Closed last: had stdin been closed earlier, the open above could have taken descriptor 0
    // again.
    for (int fd : closed) close(fd);
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
    // from the test process; Wait then reports 127.
    _exit(127);
  }
  // While the parent still held a write end, reading would not reach the end and Wait would hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

CliProcess::~CliProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

std::string CliProcess::CommandLine() const {
  return ReadFile("/proc/" + std::to_string(pid_) + "/cmdline");
}

CliResult CliProcess::Wait() {
  CliResult result;
  // A failed start or a second call gives the default result, with exit code -1 and no output.
  if (pid_ <= 0 || waited_) return result;
  // Both streams are read together: if one were read to its end first, the program could block on
  // a full pipe for the other, and neither side would go on.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // a terminal's master answers EIO at the end
        // poll ignores a negative descriptor; out_fd_ and err_fd_ keep the real ones for the
        // destructor to close.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

CliResult RunCli(const std::vector<std::string>& args, const EnvironmentOverrides& environment,
                 bool stderr_terminal, const std::vector<int>& closed) {
  CliProcess process(args, environment, stderr_terminal, closed);
  return process.Wait();
}

std::string UserConnectionString(const std::string& user, const std::string& database) {
  const ServerInfo& s = Server();
  // The server is given as an address, since MariaDB clients take localhost to mean the Unix
  // socket. The result ends in a semicolon, so a caller can append PWD.
  std::string c = "DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=" + s.port + ";UID=" + user + ";";
  if (!database.empty()) c += "DATABASE={" + database + "};";
  return c;
}

ServerUser::ServerUser(std::string_view tag, std::string password, const std::vector<std::string>& databases,
                       std::string_view privileges)
    : name_(UniqueName(tag).substr(0, 60)), password_(std::move(password)) {
  auto c = Connect();
  if (!c) return;
  ExecOrFail(c.get(), "CREATE USER " + db::SingleQuoted(name_) + "@'%' IDENTIFIED BY " + db::SingleQuoted(password_));
  for (const std::string& database : databases) {
    ExecOrFail(c.get(), "GRANT " + std::string(privileges) + " ON " + db::BackQuoted(database) + ".* TO " +
                            db::SingleQuoted(name_) + "@'%'");
  }
}

ServerUser::~ServerUser() {
  db::SelectOdbc();
  auto c = db::OpenConnectionString(ConnectionString());
  if (c) db::Execute(c.get(), "DROP USER IF EXISTS " + db::SingleQuoted(name_) + "@'%'");
}

OdbcIniFile::OdbcIniFile(const std::vector<std::pair<std::string, std::string>>& dsns) {
  char path[] = "/tmp/qm-cli-odbcini-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return;
  }
  close(fd);
  path_ = path;
  const ServerInfo& s = Server();
  std::ostringstream ini;
  for (const auto& [name, database] : dsns) {
    ini << "[" << name << "]\nDriver=" << s.driver << "\nSERVER=127.0.0.1\nPORT=" << s.port
        << "\nUID=root\nDATABASE=" << database << "\n\n";
  }
  WriteFile(path_, ini.str());
}

OdbcIniFile::~OdbcIniFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

TempFolder::TempFolder() {
  char path[] = "/tmp/qm-cli-test-XXXXXX";
  if (mkdtemp(path) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path_ = path;
}

std::vector<std::string> TempFolder::Files() const { return FilesIn(path_); }

TempFolder::~TempFolder() {
  // After a failed mkdtemp the path is empty, and the names built below would start at the root
  // folder.
  if (path_.empty()) return;
  for (const std::string& name : Files()) unlink((path_ + "/" + name).c_str());
  rmdir(path_.c_str());
}

}  // namespace qm::test
