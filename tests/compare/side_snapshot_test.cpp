// Each side is read in a few requests whatever its size, a failure in a
// request names the statement whose result failed, and the two-sided read
// never leaves a running thread behind.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "compare/both_sides.h"
#include "compare/comparison.h"
#include "compare/definition_reader.h"
#include "compare_fixture.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::ContainsText;
using test::DatabasePair;

// The requests the session has sent so far (a compound statement counts
// once, whatever it holds; the question itself counts too).
long Requests(db::DbConnection* connection) {
  auto rows = test::QueryRows(connection, "SHOW SESSION STATUS LIKE 'Questions'");
  EXPECT_EQ(rows.size(), 1u);
  // A value-returning function cannot use ASSERT, so a missing row is recorded by the EXPECT above
  // and answered with -1 instead of being dereferenced. Column 0 is the variable's name, column 1
  // its value.
  if (rows.size() != 1 || !rows[0][1]) return -1;
  return std::stol(*rows[0][1]);
}

// Statement i selects the number i, so a result handed over under the wrong index shows up as a
// mismatch.
std::vector<std::string> NumberedSelects(size_t n) {
  std::vector<std::string> statements;
  for (size_t i = 0; i < n; ++i) statements.push_back("SELECT " + std::to_string(i));
  return statements;
}

TEST(BatchReader, HandsEveryResultOverInOrderInFewRequests) {
  DatabasePair pair;
  ASSERT_TRUE(pair.source);
  db::DbConnection* c = pair.source.get();
  // More statements than one request carries.
  const std::vector<std::string> statements = NumberedSelects(1234);
  std::vector<std::string> seen;
  const long before = Requests(c);
  BatchReader reader(c, "source");
  // The reader leaves the connection on the result of statement i, and the callback fetches the
  // row itself. Each index is recorded beside its value, as in "7=7", which checks order and
  // pairing together.
  Status s = reader.Run(statements, [&](size_t i) {
    EXPECT_TRUE(db::NextRow(c)) << i;
    seen.push_back(std::to_string(i) + "=" + db::ColumnText(c, 0));
    return Status::Ok();
  });
  // The first count already includes its own SHOW; the second adds one more, which the 1 removes.
  // What is left is the reader's requests: 500, 500 and 234 statements make 3.
  const long sent = Requests(c) - before - 1;
  ASSERT_TRUE(s.ok()) << s.message();
  ASSERT_EQ(seen.size(), statements.size());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], std::to_string(i) + "=" + std::to_string(i));
  EXPECT_EQ(sent, 3) << "1,234 statements in requests of 500";
}

// The indexes sit around the limit of 500 statements a request: 499 closes the first request, and
// 650 is at position 150 of the second, so failed_at has to count from the start of the whole list
// and not of the request.
TEST(BatchReader, AFailureNamesTheStatementWhoseResultFailed) {
  struct Case {
    const char* name;
    size_t failing;  // index of the failing statement
    size_t count;
  } cases[] = {
      {"first of a request", 0, 3},
      {"in the middle of the first request", 1, 3},
      {"last of the first request", 499, 700},
      {"in a later request", 650, 700},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    DatabasePair pair;
    ASSERT_TRUE(pair.source);
    db::DbConnection* c = pair.source.get();
    std::vector<std::string> statements = NumberedSelects(k.count);
    statements[k.failing] = "SHOW CREATE TABLE `qm_missing_" + std::to_string(k.failing) + "`;";
    size_t taken = 0, failed_at = 0;
    BatchReader reader(c, "source");
    Status s = reader.Run(
        statements,
        [&](size_t i) {
          // The callback leaves its row unread, so the reader has to get past unread results on
          // its own before it hands over the next.
          EXPECT_EQ(i, taken);
          ++taken;
          return Status::Ok();
        },
        &failed_at);
    const std::string start = "Reading the source failed: " + statements[k.failing] + " -- ";
    // Just the start is compared, because the text after the dashes comes from the server.
    EXPECT_EQ(s.message().substr(0, start.size()), start) << s.message();
    EXPECT_TRUE(ContainsText(s.message(), "doesn't exist"));
    // The server's own diagnostics travel with the failure, whether the
    // request failed at once or at a later result of a compound statement.
    EXPECT_EQ(s.side(), "source");
    EXPECT_EQ(s.statement(), statements[k.failing]);
    EXPECT_EQ(s.native_error(), 1146) << s.message();
    EXPECT_EQ(s.sqlstate(), "42S02") << s.message();
    EXPECT_FALSE(s.connection_lost());
    EXPECT_EQ(taken, k.failing) << "the statements before it were handed over, none after";
    EXPECT_EQ(failed_at, k.failing);
    // The connection is usable afterwards.
    EXPECT_EQ(test::QueryRows(c, "SELECT 7").size(), 1u);
  }
}

// An error from the callback comes back as it is, without the "Reading the ... failed" text put
// before server errors. Indexes 0 to 4 are handed over, which makes five calls, and failed_at
// names the one that returned the error.
TEST(BatchReader, ATakeThatFailsStopsTheRest) {
  DatabasePair pair;
  ASSERT_TRUE(pair.source);
  size_t taken = 0, failed_at = 0;
  BatchReader reader(pair.source.get(), "destination");
  Status s = reader.Run(
      NumberedSelects(10),
      [&](size_t i) {
        ++taken;
        return i == 4 ? Status::Error("stop at 4") : Status::Ok();
      },
      &failed_at);
  EXPECT_EQ(s.message(), "stop at 4");
  EXPECT_EQ(taken, 5u);
  EXPECT_EQ(failed_at, 4u);
}

// With the connection gone no result can be tied to a statement, so the first of the request,
// SELECT 0, stands for it. This call also shows that the failed_at argument can be left out.
TEST(BatchReader, ALostConnectionNamesTheFirstStatementOfTheRequest) {
  DatabasePair pair;
  ASSERT_TRUE(pair.source);
  test::KillConnection(pair.source.get());
  BatchReader reader(pair.source.get(), "source");
  Status s = reader.Run(NumberedSelects(5), [](size_t) { return Status::Ok(); });
  const std::string start = "Reading the source failed: SELECT 0 -- ";
  EXPECT_EQ(s.message().substr(0, start.size()), start) << s.message();
  EXPECT_TRUE(s.connection_lost()) << s.message();
}

// The requests a comparison sends to the source for `tables` equal tables and
// a few objects on both sides.
long ComparisonRequests(int tables) {
  DatabasePair pair;
  EXPECT_TRUE(pair.source && pair.destination);
  // Two runs that both return -1 would compare equal in the caller, but the EXPECT before this has
  // then already failed the test.
  if (!pair.source || !pair.destination) return -1;
  std::vector<std::string> schema;
  for (int i = 0; i < tables; ++i) {
    schema.push_back("CREATE TABLE t" + std::to_string(i) + " (id int PRIMARY KEY, v varchar(10), KEY (v))");
  }
  schema.push_back("CREATE VIEW v AS SELECT id FROM t0");
  schema.push_back("CREATE PROCEDURE p() SELECT 1");
  schema.push_back("CREATE TRIGGER tr BEFORE INSERT ON t0 FOR EACH ROW SET NEW.v = 'x'");
  pair.Both(schema);
  // A table that the destination lacks makes the comparison produce exactly one entry, which
  // proves that it ran through and that the equal objects gave none.
  pair.Source({"CREATE TABLE fresh (id int)"});
  const long before = Requests(pair.source.get());
  ScriptList scripts;
  NullResultView view;
  Status s = RunComparison(pair.source.get(), pair.destination.get(), "", "", {}, scripts, view);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(scripts.size(), 1u);
  return Requests(pair.source.get()) - before - 1;
}

// Reading table by table would set the two counts at least 118 requests apart, so equality rules
// out any cost per table.
TEST(SideSnapshot, TheRequestsPerSideDoNotGrowWithTheTables) {
  const long few = ComparisonRequests(2);
  const long many = ComparisonRequests(120);
  EXPECT_EQ(many, few);
  EXPECT_LE(few, 5) << "the account, the listing, the definitions, the objects' definitions";
}

TEST(ReadBothSides, AnExceptionFromTheSourceReadWaitsForTheDestinationRead) {
  DatabasePair pair;
  ASSERT_TRUE(pair.source && pair.destination);
  // Atomic because the destination's read may run on another thread. That read holds a reference
  // to this local, so it must have ended before the exception unwinds the test.
  std::atomic<bool> destination_done{false};
  // The return type is spelled out because a body that just throws would be deduced as void.
  auto read_source = []() -> Status { throw std::runtime_error("source read broke"); };
  auto read_destination = [&] {
    destination_done = true;
    return Status::Ok();
  };
  try {
    ReadBothSides(pair.source.get(), pair.destination.get(), read_source, read_destination);
    // Reached when the call returns normally; without it a lost exception would let the test pass.
    ADD_FAILURE() << "the exception was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "source read broke");
  }
  EXPECT_TRUE(destination_done) << "the destination's thread ended before the exception left";
}

}  // namespace
}  // namespace qm
