// FILE is replaced whole or not at all, through a temporary file beside it.
#include "cli/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qm::cli {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
  EXPECT_EQ(Read(path), "new script");
}

// A link names the file it points to; the link stays a link.
TEST_F(OutputFile, WritesThroughASymbolicLink) {
  const std::string real = dir_ + "/real.sql", link = dir_ + "/link.sql";
  std::ofstream(real) << "old";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  Status status = WriteFileAtomically(link, "new script");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Read(real), "new script");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(OutputFile, AMissingFolderIsAnErrorNamingTheFile) {
  const std::string path = dir_ + "/no/such/folder/script.sql";
  Status status = WriteFileAtomically(path, "x");
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find(path), std::string::npos) << status.message();
}

}  // namespace
}  // namespace qm::cli
