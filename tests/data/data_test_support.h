// Helpers shared by the data comparison tests: a source and a destination
// database on the test server, the comparison, and running its script through
// the engine's executor.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/row_comparison.h"
#include "execute/executor.h"
#include "script/script_item.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/two_sides.h"

namespace qm::test {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The statements of a CommandText (its final line end removed).
inline std::vector<std::string> StatementsOf(const std::string& command_text) {
  std::string text = command_text;
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return SplitStatements(text);
}

class SourceAndDestination : public ::testing::Test, protected DatabasePair {
 protected:
  SourceAndDestination() : DatabasePair("", "data_src", "data_dst") {}
  void SetUp() override {
    ASSERT_TRUE(source);
    ASSERT_TRUE(destination);
  }

  Status Compare(const DataTableSelection& selection, const DataComparisonOptions& options = {}) {
    return CompareData(source.get(), destination.get(), selection, scripts, view, nullptr, options);
  }

  // Runs every entry on `connection` (the destination by default) and returns
  // the error report.
  std::string Execute(db::DbConnection* connection = nullptr) {
    RecordingResultView rows;
    for (const ScriptItem& item : scripts) rows.AddRow(RowText(item.ObjectName, item.CommandText), RowIcon::Pending);
    RecordingJobHost host;
    ExecutionState state;
    ExecuteJob(false, connection ? connection : destination.get(), scripts, rows, host, state,
               std::chrono::milliseconds(0));
    return state.ErrorReport;
  }

  // Table t afresh: `source_table` on the source, `destination_table` (the
  // source's when empty) on the destination, each filled by its statements
  // on the comparison's own sessions; an earlier comparison's entries gone.
  void PrepareTable(const std::string& source_table, const std::string& destination_table,
                    const std::vector<std::string>& source_rows, const std::vector<std::string>& destination_rows) {
    source_db.Exec("DROP TABLE IF EXISTS t");
    destination_db.Exec("DROP TABLE IF EXISTS t");
    source_db.Exec(source_table);
    destination_db.Exec(destination_table.empty() ? source_table : destination_table);
    for (const auto& s : source_rows) ExecOrFail(source.get(), s);
    for (const auto& s : destination_rows) ExecOrFail(destination.get(), s);
    scripts.clear();
  }

  Rows SourceRows(const std::string& sql) { return QueryRows(source.get(), sql); }
  Rows DestinationRows(const std::string& sql) { return QueryRows(destination.get(), sql); }

  ScriptList scripts;
  RecordingResultView view;
};

}  // namespace qm::test
