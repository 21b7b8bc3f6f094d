#include "execute/executor.h"

#include <thread>

namespace qm {
namespace {

constexpr std::string_view kOpeningFailure = "Command: Set FOREIGN_KEY_CHECKS = FALSE \r\nDetails: ";

std::string_view TrimSpaces(std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  return piece;
}

}  // namespace

int RunStatements(db::DbConnection* connection, std::string_view command_text, ExecutionState& state) {
  state.ItemErrorText.clear();
  int failures = 0;
  // A final line end goes: first every trailing line feed, then every trailing
  // carriage return.
  while (!command_text.empty() && command_text.back() == '\n') command_text.remove_suffix(1);
  while (!command_text.empty() && command_text.back() == '\r') command_text.remove_suffix(1);

  // n separators give n + 1 statements, empty ones included; they are taken
  // in place rather than copied, since an entry may hold a whole table's rows.
  ForEachStatement(command_text, [&](std::string_view piece) {
    piece = TrimSpaces(piece);
    if (Status s = db::Run(connection, piece); !s.ok()) {
      state.ItemErrorText += "Command: ";
      state.ItemErrorText += piece;
      state.ItemErrorText += "\r\nDetails: ";
      state.ItemErrorText += s.message();
      state.ItemErrorText += "\r\n\r\n";
      ++failures;
    }
  });
  return failures;
}

void RunScriptItem(int row, const ScriptItem& item, db::DbConnection* connection, ResultView& view,
                   ExecutionState& state) {
  view.SetRowIcon(row, RowIcon::Running);
  int failures = RunStatements(connection, item.CommandText, state);
  if (failures == 0) {
    view.SetRowIcon(row, RowIcon::Done);
  } else {
    view.SetRowIcon(row, RowIcon::Failed);
    state.ErrorReport += state.ItemErrorText;
  }
}

void ExecuteJob(bool selection, db::DbConnection* destination, const ScriptList& scripts, ResultView& view,
                JobHost& host, ExecutionState& state, std::chrono::milliseconds pause) {
  host.PostWorkerEvent(WorkerEventType::ExecuteStarted);
  std::this_thread::sleep_for(pause);
  state.ErrorReport.clear();
  // The job reports only failures of its own statements: without a
  // destination the opening statement fails with empty details, as on a
  // fresh worker thread.
  db::ClearLastError();

  if (Status s = db::Run(destination, ForeignKeyChecksOff); !s.ok()) {
    state.ErrorReport += kOpeningFailure;
    state.ErrorReport += s.message();
    state.ErrorReport += "\r\n\r\n";
  } else {
    if (selection) {
      // Row order, whatever order the rows were selected in; the selection
      // itself is left as it is.
      const int rows = view.RowCount();
      for (int r = 0; r < rows; ++r) {
        if (r >= static_cast<int>(scripts.size())) break;
        if (view.IsRowSelected(r)) RunScriptItem(r, scripts[static_cast<size_t>(r)], destination, view, state);
      }
    } else {
      for (size_t i = 0; i < scripts.size(); ++i) {
        const int r = static_cast<int>(i);
        view.SelectOnlyRow(r);
        RunScriptItem(r, scripts[i], destination, view, state);
      }
    }
    // Restores the connection's earlier setting; a failure here is not
    // reported.
    db::Execute(destination, ForeignKeyChecksRestore);
  }

  host.SetCompareMode(true);
  host.PostWorkerEvent(WorkerEventType::ExecuteFinished);
}

}  // namespace qm
