/*
 * Compares the two databases again after a run and ties each difference still found to a row of
 * the executed script, which decides the reason given for it. CheckResult gathers the entries,
 * reasons and notes, and ResultCheckText turns them into text, relying on one reason per remaining
 * entry in the same order. Row numbers are indexes into the executed script, and rows_run and the
 * summary's rows_not_done must use that same numbering.
 */
#include "execute/result_check.h"

#include <set>

#include "compare/comparison.h"
#include "db/quoting.h"

namespace qm {
namespace {

// The checking comparison shows nothing: its entries are the result.
class SilentView : public ResultView {
 public:
  // Nothing is stored, so RowCount stays 0 even after AddRow, and a row that was added cannot be
  // read back.
  void RemoveAllRows() override {}
  void AddRow(std::string_view, RowIcon) override {}
  void SetRowIcon(int, RowIcon) override {}
  int RowCount() override { return 0; }
  bool IsRowSelected(int) override { return false; }
  void SelectOnlyRow(int) override {}
};

std::string Described(const ScriptItem& item) {
  if (item.Kind == EntryKind::Rows) return "rows of " + db::BackQuoted(item.ObjectName);
  std::string kind(EntryKindName(item.Kind));
  if (item.Kind == EntryKind::Unknown) kind = "object";
  return kind + " " + db::BackQuoted(item.ObjectName);
}

// The entry of the executed script that the remaining difference is about:
// the same name and kind, else the same name (a kind that changed); -1 when
// the script had none.
int EntryFor(const ScriptList& script, const ScriptItem& remaining, const std::set<int>& not_done) {
  // The best match so far. The scan goes on after finding one, because a later row of the same
  // kind that did not end done takes precedence and is returned at once.
  int same_name = -1;
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i].ObjectName != remaining.ObjectName) continue;
    const int row = static_cast<int>(i);
    if (script[i].Kind == remaining.Kind) {
      // Of several (a trigger's DROP and CREATE), one that did not end done.
      if (not_done.count(row) != 0) return row;
      // The first row of the right kind replaces a match by name alone, and later ones leave it in
      // place. With row 0 of another kind and rows 1 and 2 of the right kind, both done, the
      // result is 1.
      if (same_name < 0 || script[static_cast<size_t>(same_name)].Kind != remaining.Kind) same_name = row;
    } else if (same_name < 0) {
      same_name = row;
    }
  }
  return same_name;
}

}  // namespace

std::vector<int> AllRows(const ScriptList& script) {
  std::vector<int> rows;
  for (size_t i = 0; i < script.size(); ++i) rows.push_back(static_cast<int>(i));
  return rows;
}

ResultCheck CheckResult(db::DbConnection* source, db::DbConnection* destination, const std::string& source_database,
                        const std::string& destination_database, const DataTableSelection& selection,
                        const ComparisonOptions& options, const ScriptList& script, const std::vector<int>& rows_run,
                        const RunSummary& summary) {
  ResultCheck check;
  SilentView view;
  check.status = RunComparison(source, destination, source_database, destination_database, selection, options,
                               check.remaining, view);
  const std::set<int> not_done(summary.rows_not_done.begin(), summary.rows_not_done.end());
  const std::set<int> run(rows_run.begin(), rows_run.end());
  // Notes are gathered before the status is looked at, so they are kept even when the comparison
  // failed. Rows that did not end done are skipped, since their notes would describe work that was
  // not completed.
  for (int row : rows_run) {
    if (row < 0 || static_cast<size_t>(row) >= script.size() || not_done.count(row) != 0) continue;
    const ScriptItem& item = script[static_cast<size_t>(row)];
    if (!item.Note.empty()) check.notes.push_back(Described(item) + ": " + item.Note);
  }
  if (!check.status.ok()) {
    // Entries that a failed comparison had already added are dropped. No reasons exist for them
    // yet, and a partial list could be taken for the full set of differences.
    check.remaining.clear();
    return check;
  }
  for (const ScriptItem& item : check.remaining) {
    const int row = EntryFor(script, item, not_done);
    std::string reason;
    // The order of these tests matters. A row of -1 is in neither set and would otherwise be
    // reported as not executed, and a row that was not asked for gets that reason even if it is
    // also listed as not done.
    if (row < 0) {
      reason = "the executed script had no entry for it (one of the sides changed meanwhile, or another entry "
               "brought the difference)";
    } else if (run.count(row) == 0) {
      reason = "its entry was not among those executed";
    } else if (not_done.count(row) != 0) {
      reason = "its entry failed or did not run (see the error report)";
    } else {
      reason = "its entry ran, but the difference remains (the chosen rules need another pass for it, or something "
               "on the destination, a trigger say, changed what the entry wrote)";
    }
    check.reasons.push_back(std::move(reason));
  }
  return check;
}

std::string ResultCheckText(const RunSummary& summary, const ResultCheck& check, std::string_view line_end) {
  std::string text = SummaryText(summary);
  text += line_end;
  if (!check.status.ok()) {
    text += "The destination could not be compared again: " + check.status.message();
    // The server's words are added only when the message does not already contain them, so they do
    // not appear twice.
    if (!check.status.server_message().empty() && check.status.message().find(check.status.server_message()) ==
                                                      std::string::npos) {
      text += " (" + check.status.server_message() + ")";
    }
    text += line_end;
  } else if (check.remaining.empty()) {
    text += "The destination now matches the source.";
    text += line_end;
  } else {
    text += "The destination does not match the source: " + CountText(check.remaining.size()) +
            (check.remaining.size() == 1 ? " difference remains:" : " differences remain:");
    text += line_end;
    for (size_t i = 0; i < check.remaining.size(); ++i) {
      text += "  " + Described(check.remaining[i]) + ": " + check.reasons[i];
      text += line_end;
    }
  }
  // Notes follow all three outcomes, including a comparison that failed.
  for (const std::string& note : check.notes) {
    text += "Note: " + note;
    text += line_end;
  }
  return text;
}

}  // namespace qm
