// A value the driver fails to hand over whole fails the data comparison: what
// was read of it never reaches an INSERT of the script. A reader that cannot
// send its query fails too, rather than reading an empty table.
#include <gtest/gtest.h>

#include "data/table_columns.h"
#include "data_test_support.h"
#include "support/text_helpers.h"

namespace qm::test {
namespace {

class ValueReadFailure : public SourceAndDestination {
 protected:
  void TearDown() override { db::InjectCallFailureForTest("", 0); }
};

TEST_F(ValueReadFailure, APieceLostInTheMiddleOfAValueFailsTheComparison) {
  ExecOrFail(source.get(), "CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT)");
  ExecOrFail(destination.get(), "CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT)");
  ExecOrFail(source.get(), "INSERT INTO t VALUES (1, REPEAT('x', 20000))");
  // The only value longer than a piece; its second piece is lost.
  db::InjectCallFailureForTest("SQLGetData(next piece)", 1);
  Status status = Compare({{"t", {"id"}}});
  db::InjectCallFailureForTest("", 0);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(ContainsText(status.message(), "Reading the source failed"));
  EXPECT_TRUE(ContainsText(status.message(), "SQLGetData failed"));
  EXPECT_TRUE(scripts.empty()) << scripts.front().CommandText.substr(0, 200);
}

TEST(TableReaders, FailWithoutAConnectionEvenWhenNoCallLeftAFailure) {
  db::ClearLastError();
  std::vector<TableColumn> columns;
  const Status read_columns = ReadTableColumns(nullptr, "shop", "t", columns);
  EXPECT_FALSE(read_columns.ok());
  EXPECT_NE(read_columns.statement().find("information_schema"), std::string::npos) << read_columns.statement();
  std::vector<std::vector<std::string>> indexes;
  EXPECT_FALSE(ReadUniqueIndexes(nullptr, "shop", "t", indexes).ok());
}

}  // namespace
}  // namespace qm::test
