// Where quillmere-cli's script goes, run as a program: standard descriptors
// the caller left closed, devices and FIFOs named by --output, and targets it
// must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// A source with one table the destination lacks: the script creates it.
class CliOutput : public ::testing::Test {
 protected:
  void SetUp() override { source_.Exec("CREATE TABLE t (id INT PRIMARY KEY)"); }
  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"compare", "--source", ConnectionString(source_.name()), "--destination",
                                     ConnectionString(destination_.name())};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TestDatabase source_{"cli_out_a"};
  TestDatabase destination_{"cli_out_b"};
};

TEST_F(CliOutput, ClosedStandardDescriptorsAreNeverTakenByAConnection) {
  struct Case {
    const char* name;
    int closed;
    int exit_code;
    bool script_on_stdout;
    std::vector<std::string> err_parts;
  } cases[] = {
      {"stdin closed: the script on stdout", STDIN_FILENO, 1, true, {}},
      {"stderr closed: the script on stdout", STDERR_FILENO, 1, true, {}},
      // Writing to a closed stdout fails as it should; the script never
      // reaches the source connection's socket.
      {"stdout closed: an error, as for any closed descriptor", STDOUT_FILENO, 2, false,
       {"standard output", "Bad file descriptor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(Args(), {}, false, {c.closed});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(Contains(result.out, "CREATE TABLE `t`"), c.script_on_stdout) << result.out;
    for (const std::string& part : c.err_parts) EXPECT_TRUE(ContainsText(result.err, part));
  }
}

// A character device like /dev/null or /dev/full (major 1, `minor`) in
// `folder`, so a run that replaced it would replace only the test's node; the
// system's own node where the test may not make one (it is then not root,
// and cannot replace /dev's nodes either).
std::string DeviceNode(const TempFolder& folder, const std::string& name, unsigned minor) {
  const std::string path = folder.path() + "/" + name;
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return path;
  return "/dev/" + name;
}

TEST_F(CliOutput, DevicesAreWrittenInPlace) {
  struct Case {
    const char* name;
    unsigned minor;
    int exit_code;
    std::vector<std::string> err_parts;
  } cases[] = {
      {"null", 3, 1, {}},
      {"full", 7, 2, {"No space left on device"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string device = DeviceNode(folder, c.name, c.minor);
    CliResult result = RunCli(Args({"--output", device}));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, "");
    for (const std::string& part : c.err_parts) EXPECT_TRUE(ContainsText(result.err, part));
    if (!c.err_parts.empty()) {
      EXPECT_TRUE(ContainsText(result.err, device));
    }
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
    EXPECT_EQ(st.st_rdev, makedev(1, c.minor));
    if (device.rfind(folder.path(), 0) == 0) {
      EXPECT_EQ(folder.Files(), std::vector<std::string>{c.name});
    }
  }
}

TEST_F(CliOutput, AFifoIsWrittenInPlace) {
  TempFolder folder;
  const std::string fifo = folder.path() + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

  // The reader holds the FIFO open from before the run to after its end; a
  // run that renamed a file over it would leave it without a writer.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::atomic<bool> ended{false};
  std::string read_text;
  std::thread reader([&] {
    char buffer[65536];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        read_text.append(buffer, static_cast<size_t>(n));
      } else if (ended && (n == 0 || errno == EAGAIN)) {
        break;
      }
    }
  });
  CliResult result = RunCli(Args({"--output", fifo}));
  ended = true;
  reader.join();
  close(fd);

  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(ContainsText(read_text, "CREATE TABLE `t`"));
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"script.fifo"});
}

TEST_F(CliOutput, RefusesAReadOnlyFileAndAnEmptyName) {
  TempFolder folder;
  const std::string read_only = folder.path() + "/kept.sql";
  WriteFile(read_only, "the earlier script");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);

  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> err_parts;
  } cases[] = {
      {"a read-only file", read_only, {read_only, "read-only"}},
      {"an empty name", "", {"--output"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(Args({"--output", c.output}));
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_EQ(result.out, "");
    for (const std::string& part : c.err_parts) EXPECT_TRUE(ContainsText(result.err, part));
  }
  EXPECT_EQ(ReadFile(read_only), "the earlier script");
  struct stat st {};
  ASSERT_EQ(stat(read_only.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"kept.sql"});
}

}  // namespace
}  // namespace qm::test
