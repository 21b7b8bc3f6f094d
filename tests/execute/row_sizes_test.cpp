// Rows the destination cannot take, found by the comparison before anything
// runs: the server's own max_allowed_packet is read (never changed: other
// tests share the server), a row whose statement is the largest the server
// takes arrives, one byte more fails the comparison naming the table, the
// row, its key, the size and the limit.
#include "execute/row_sizes.h"

#include <gtest/gtest.h>

#include "compare/comparison.h"
#include "execute/executor.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::QueryRows;
using Rows = std::vector<std::vector<std::optional<std::string>>>;
using test::ContainsText;

size_t PacketLimit(db::DbConnection* connection) {
  Rows rows = QueryRows(connection, "SELECT @@GLOBAL.max_allowed_packet");
  return rows.size() == 1 && rows[0][0] ? std::stoul(*rows[0][0]) : 0;
}

class RowSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    source = source_db.Connect();
    destination = destination_db.Connect();
    ASSERT_TRUE(source && destination);
    limit = PacketLimit(destination.get());
    ASSERT_GT(limit, 1u << 20);
  }

  Status Compare(const DataTableSelection& selection) {
    return RunComparison(source.get(), destination.get(), source_db.name(), destination_db.name(), selection,
                         scripts, view);
  }

  test::TestDatabase source_db{"size_src"};
  test::TestDatabase destination_db{"size_dst"};
  std::unique_ptr<db::DbConnection> source, destination;
  size_t limit = 0;
  ScriptList scripts;
  test::RecordingResultView view;
};

TEST_F(RowSizes, TheLargestStatementTheServerTakesPassesOneByteMoreIsNamed) {
  for (const auto* side : {&source_db, &destination_db}) side->Exec("CREATE TABLE big (id INT PRIMARY KEY, t LONGTEXT)");
  // INSERT INTO `db`.`big` VALUES('1','aaa...'); is this long besides the text.
  const size_t around = std::string("INSERT INTO `").size() + destination_db.name().size() +
                        std::string("`.`big` VALUES('1','');").size();
  const size_t largest = LargestStatementFor(limit);
  source_db.Exec("INSERT INTO big VALUES (1, REPEAT('a', " + std::to_string(largest - around) + "))");

  Status fits = Compare({{"big", {"id"}}});
  ASSERT_TRUE(fits.ok()) << fits.message();
  ASSERT_EQ(scripts.size(), 1u);
  ASSERT_EQ(scripts[0].CommandText.size(), largest + 2);  // and the entry's final line end
  // The server decides: it takes the statement.
  test::RecordingJobHost host;
  ExecutionState state;
  ExecuteJob(false, destination.get(), scripts, view, host, state, std::chrono::milliseconds(0));
  EXPECT_EQ(state.ErrorReport, "");
  EXPECT_EQ(QueryRows(destination.get(), "SELECT LENGTH(t) FROM big"),
            (Rows{{std::to_string(largest - around)}}));

  destination_db.Exec("DELETE FROM big");
  source_db.Exec("UPDATE big SET t = CONCAT(t, 'b')");
  Status refused = Compare({{"big", {"id"}}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(),
            "Row 1 of table `big` (key `id` = '1') needs a statement of " + CountText(largest + 1) +
                " bytes; the destination's max_allowed_packet is " + CountText(limit) +
                " bytes, and the server would refuse the statement and drop the connection. Nothing was run: raise "
                "max_allowed_packet on the destination, or leave the table out of the data comparison");
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(view.rows.size(), 0u);
}

TEST_F(RowSizes, TheKeyIsFoundThroughTheColumnListAndTheOtherLargeRowsAreCounted) {
  // An invisible column makes the statement name its columns; the key is two
  // columns, not the first ones. The blobs go as hex: twice their bytes.
  const std::string table = "CREATE TABLE wide (b LONGBLOB, k2 VARCHAR(10), k1 INT, hidden INT INVISIBLE, "
                            "PRIMARY KEY (k1, k2))";
  source_db.Exec(table);
  destination_db.Exec(table);
  const std::string half = std::to_string(limit / 2 + 1024);
  source_db.ExecAll({"INSERT INTO wide (b, k2, k1) VALUES ('small', 'a', 1)",
                     "INSERT INTO wide (b, k2, k1) VALUES (REPEAT('x', " + half + "), 'it''s', 2)",
                     "INSERT INTO wide (b, k2, k1) VALUES (REPEAT('y', " + half + "), 'c', 3)",
                     "INSERT INTO wide (b, k2, k1) VALUES (REPEAT('z', " + half + "), 'd', 4)"});
  source_db.Exec("CREATE TABLE extra (a INT)");  // a table entry that must not run either

  Status refused = Compare({{"wide", {"k1", "k2"}}});
  ASSERT_FALSE(refused.ok());
  const std::string& message = refused.message();
  EXPECT_TRUE(message.starts_with("Row 2 of table `wide` (key (`k1`, `k2`) = ('2', 'it''s')) needs a statement of "))
      << message;
  EXPECT_TRUE(ContainsText(message, "bytes; the destination's max_allowed_packet is " + CountText(limit) + " bytes"));
  EXPECT_TRUE(ContainsText(message, "(2 more rows are as large)"));
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(QueryRows(destination.get(), "SHOW TABLES LIKE 'extra'"), Rows{});
}

}  // namespace
}  // namespace qm
