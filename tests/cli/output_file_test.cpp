// FILE is replaced whole or not at all, through a temporary file beside it.
#include "cli/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/text_helpers.h"

namespace qm::cli {
namespace {

using test::ContainsText;
using test::FilesIn;
using test::ReadFile;

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

TEST_F(OutputFile, ReplacesAnExistingFileWhole) {
  const std::string path = dir_ + "/script.sql";
  std::ofstream(path) << "old";
  Status status = WriteFileAtomically(path, "new script");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadFile(path), "new script");
}

// A link names the file it points to; the link stays a link.
TEST_F(OutputFile, WritesThroughASymbolicLink) {
  const std::string real = dir_ + "/real.sql", link = dir_ + "/link.sql";
  std::ofstream(real) << "old";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  Status status = WriteFileAtomically(link, "new script");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadFile(real), "new script");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(OutputFile, AMissingFolderIsAnErrorNamingTheFile) {
  const std::string path = dir_ + "/no/such/folder/script.sql";
  Status status = WriteFileAtomically(path, "x");
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(ContainsText(status.message(), path));
}

// The writer is held after its first piece (its producer waits on a pipe the
// test never writes), then stopped by the signal: the signal ends it as it
// would have without the file, the temporary file is gone and the old file
// is as it was.
TEST_F(OutputFile, ASignalDuringTheWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string folder = dir_ + "/" + std::to_string(signal_number);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/script.sql";
    std::ofstream(path) << "old";
    int written[2], hold[2];
    ASSERT_EQ(pipe(written), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(written[0]);
      close(hold[1]);
      WriteFileAtomically(
          path,
          [&](const std::function<bool(std::string_view)>& sink) {
            if (!sink("the first piece")) return false;
            char c = 'w';
            if (write(written[1], &c, 1) != 1) return false;
            return read(hold[0], &c, 1) == 1 && sink("the rest");
          });
      _exit(0);
    }
    close(written[1]);
    close(hold[0]);
    char c = 0;
    ASSERT_EQ(read(written[0], &c, 1), 1) << "the writer did not reach its first piece";
    EXPECT_EQ(FilesIn(folder).size(), 2u) << "no temporary file while writing";
    ASSERT_EQ(kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(written[0]);
    close(hold[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"script.sql"});
    EXPECT_EQ(ReadFile(path), "old");
  }
}

}  // namespace
}  // namespace qm::cli
