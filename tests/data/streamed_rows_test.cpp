// A data entry's statements handed to a sink as they are made (the command
// line's spool on disk) against the same comparison keeping them in the
// list: for every way the rows are found (missing rows in pages, a page taken
// back where the key repeats, the sync mode's DELETEs, UPDATEs and INSERTs,
// the sorted merge of a key without an index, several tables, more than a
// block of each kind so the waiting kinds go through temporary files) the
// entries read back the same statements in the same order, their losses and
// summaries are the same, and the script, the JSON report and the diff the
// command line writes from them are byte for byte the same. A sink that
// cannot keep the statements fails the comparison and says where.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/client_script.h"
#include "cli/review_output.h"
#include "compare/comparison.h"
#include "script/entry_statements.h"
#include "script/entry_summary.h"
#include "script/statement_spool.h"
#include "support/recording_views.h"
#include "support/two_sides.h"

namespace qm::test {
namespace {

struct StreamCase {
  const char* name;
  std::vector<std::string> both;         // run on both sides first
  std::vector<std::string> source;       // then on the source
  std::vector<std::string> destination;  // and on the destination
  DataTableSelection selection;
  RowMode rows = RowMode::Missing;
  std::size_t page_rows = 10000;
};

std::vector<StreamCase> Cases() {
  const std::string pad = "REPEAT(MD5(seq), 8)";  // 256 bytes a row
  return {
      {"missing rows read in pages",
       {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) NULL)"},
       {"INSERT INTO t SELECT seq, IF(seq % 3 = 0, NULL, CONCAT('v''', seq)) FROM seq_1_to_25"},
       {"INSERT INTO t SELECT seq, CONCAT('v''', seq) FROM seq_1_to_25 WHERE seq % 4 = 0"},
       {{"t", {"id"}}},
       RowMode::Missing,
       4},
      {"a key that repeats across a page, the page taken back",
       {"CREATE TABLE t (k INT NOT NULL, v INT, KEY (k))"},
       {"INSERT INTO t SELECT seq DIV 3, seq FROM seq_1_to_40"},
       {},
       {{"t", {"k"}}},
       RowMode::Missing,
       4},
      {"sync: surplus, changed and missing rows, a unique value freed first",
       {"CREATE TABLE t (id INT PRIMARY KEY, u INT NOT NULL, UNIQUE KEY (u))"},
       {"INSERT INTO t VALUES (1, 10), (2, 21), (3, 90)"},
       {"INSERT INTO t VALUES (1, 10), (2, 20), (9, 90), (10, 100)"},
       {{"t", {"id"}}},
       RowMode::Sync},
      {"several tables and a view only the source has",
       {"CREATE TABLE a (id INT PRIMARY KEY, v INT)", "CREATE TABLE b (x VARCHAR(5), y INT, PRIMARY KEY (x, y))"},
       {"INSERT INTO a SELECT seq, seq FROM seq_1_to_30", "INSERT INTO b VALUES ('p', 1), ('p', 2), ('q', 1)",
        "CREATE VIEW va AS SELECT id FROM a"},
       {"INSERT INTO a SELECT seq, seq FROM seq_1_to_30 WHERE seq % 2 = 0", "INSERT INTO b VALUES ('p', 2)"},
       {{"a", {"id"}}, {"b", {"x", "y"}}},
       RowMode::Missing,
       7},
      {"more than a block of missing rows",
       {"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)"},
       {"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_12000"},
       {"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_12000 WHERE seq % 10 = 0"},
       {{"t", {"id"}}}},
      {"sync: more than a block of each kind, the later kinds waiting on disk",
       {"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)"},
       // 1..5000 missing, 5001..10000 changed, 10001..30000 surplus.
       {"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_10000"},
       {"INSERT INTO t SELECT seq, 'old' FROM seq_5001_to_30000"},
       {{"t", {"id"}}},
       RowMode::Sync},
      {"sync: a key without an index, merged, more than a block",
       {"CREATE TABLE t (k INT, pad TEXT)"},
       // Everything waits on disk until the merge is done: 1..4000 missing,
       // 4001..6000 changed, 6001..7000 surplus.
       {"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_6000"},
       {"INSERT INTO t SELECT seq, 'old' FROM seq_4001_to_7000"},
       {{"t", {"k"}}},
       RowMode::Sync},
  };
}

// The statements of an entry, joined as its CommandText would be.
std::string Text(const ScriptItem& item) {
  std::string text;
  bool first = true;
  const Status read = ForEachEntryStatement(item, [&](std::string_view piece) {
    if (!first) text += StatementSeparator;
    first = false;
    text += piece;
    return true;
  });
  EXPECT_TRUE(read.ok()) << read.message();
  return text;
}

std::vector<std::string> LossTexts(const ScriptItem& item) {
  std::vector<std::string> texts;
  for (const DataLoss& loss : item.Losses) texts.push_back(std::to_string(loss.Statement) + " " + loss.Text);
  return texts;
}

Status Compare(DatabasePair& pair, const StreamCase& c, RowStatementSink* sink, ScriptList& scripts) {
  ComparisonOptions options;
  options.rules = ComparisonRules::Complete;
  options.data.rows = c.rows;
  options.data.page_rows = c.page_rows;
  options.data.sink = sink;
  RecordingResultView view;
  return RunComparison(pair.source.get(), pair.destination.get(), "", "", c.selection, options, scripts, view);
}

TEST(StreamedRows, TheEntriesAndEveryOutputAreTheSameAsWhenTheListHoldsTheRows) {
  for (const StreamCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    DatabasePair pair("", "stream_src", "stream_dst");
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Both(c.both);
    pair.Source(c.source);
    pair.Destination(c.destination);

    ScriptList held, streamed;
    const Status kept = Compare(pair, c, nullptr, held);
    ASSERT_TRUE(kept.ok()) << kept.message();
    StatementSpool spool;
    const Status compared = Compare(pair, c, &spool, streamed);
    ASSERT_TRUE(compared.ok()) << compared.message();

    ASSERT_EQ(streamed.size(), held.size());
    bool any_rows = false;
    for (std::size_t i = 0; i < held.size(); ++i) {
      SCOPED_TRACE(held[i].ObjectName);
      EXPECT_EQ(streamed[i].ObjectName, held[i].ObjectName);
      EXPECT_EQ(streamed[i].Kind, held[i].Kind);
      EXPECT_EQ(streamed[i].Action, held[i].Action);
      EXPECT_EQ(LossTexts(streamed[i]), LossTexts(held[i]));
      EXPECT_EQ(streamed[i].Statements != nullptr, held[i].Kind == EntryKind::Rows);
      EXPECT_EQ(Text(streamed[i]), held[i].CommandText);
      EXPECT_EQ(EntryStatementCount(streamed[i]), EntryStatementCount(held[i]));
      if (held[i].Kind != EntryKind::Rows) continue;
      any_rows = true;
      // The list holds the first statement alone.
      EXPECT_EQ(streamed[i].CommandText, SplitStatements(held[i].CommandText).front());
    }
    EXPECT_TRUE(any_rows);
    EXPECT_EQ(EntrySummaryText(streamed), EntrySummaryText(held));

    cli::ScriptSides sides;
    sides.source_database = pair.source_db.name();
    sides.destination_database = pair.destination_db.name();
    for (std::size_t batch : {0, 3}) {
      sides.row_batches = {batch, 1 << 20};
      EXPECT_EQ(cli::ClientScript(streamed, sides), cli::ClientScript(held, sides)) << "--batch-rows " << batch;
    }
    EXPECT_EQ(cli::JsonReport(streamed, sides), cli::JsonReport(held, sides));
    EXPECT_EQ(cli::DefinitionDiff(streamed), cli::DefinitionDiff(held));
  }
}

// Where no file can be made: the spool's own (its first entry), or the
// temporary file the UPDATEs wait in (the sync mode's DELETEs go on first).
TEST(StreamedRows, StatementsThatCannotBeKeptFailTheComparison) {
  const std::string pad = "REPEAT(MD5(seq), 8)";
  const StreamCase cases[] = {
      {"the spool's file",
       {"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)"},
       {"INSERT INTO t SELECT seq, 'x' FROM seq_1_to_10"},
       {},
       {{"t", {"id"}}}},
      {"a kind waiting on disk",
       {"CREATE TABLE t (id INT PRIMARY KEY, pad TEXT)"},
       {"INSERT INTO t SELECT seq, " + pad + " FROM seq_1_to_6000"},
       {"INSERT INTO t SELECT seq, 'old' FROM seq_1_to_6000"},
       {{"t", {"id"}}},
       RowMode::Sync},
  };
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    DatabasePair pair("", "stream_src", "stream_dst");
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Both(c.both);
    pair.Source(c.source);
    pair.Destination(c.destination);
    setenv("TMPDIR", "/nonexistent/quillmere-rows", 1);
    StatementSpool spool;
    ScriptList scripts;
    const Status compared = Compare(pair, c, &spool, scripts);
    if (saved != nullptr)
      setenv("TMPDIR", before.c_str(), 1);
    else
      unsetenv("TMPDIR");
    ASSERT_FALSE(compared.ok());
    EXPECT_EQ(compared.message(),
              "Making a temporary file in /nonexistent/quillmere-rows failed: No such file or directory");
    EXPECT_TRUE(scripts.empty());
  }
}

}  // namespace
}  // namespace qm::test
