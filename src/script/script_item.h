// One script entry and the ordered list of them that a comparison produces and
// the window, the command line and the executor all read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm {

class EntryStatements;  // entry_statements.h

// Between the statements of one CommandText, never at its end: carriage
// return, line feed, group separator. A line end alone does not separate.
inline constexpr std::string_view StatementSeparator = "\r\n\x1d";

// What an entry is about and what it does to it. The list rows, the
// clipboard script and the executor read only ObjectName and CommandText (or
// Statements, for a data entry kept on disk); the views of a result
// (differences side by side, summaries, machine-readable output) read the
// rest.
enum class EntryKind { Unknown, Table, View, Procedure, Function, Trigger, Event, Sequence, Rows };
enum class EntryAction { Unknown, Create, Alter, Drop, Replace, Insert };

// "table", "view", ... and "create", "alter", ...: the words summaries and
// machine-readable output use.
std::string_view EntryKindName(EntryKind kind);
std::string_view EntryActionName(EntryAction action);
// The kind of a catalogue object kind ("VIEW", "PROCEDURE", "FUNCTION",
// "TRIGGER", "TABLE", ...); Unknown for any other text.
EntryKind EntryKindOf(std::string_view object_kind);

// What one statement of an entry would destroy on the destination, counted
// there when the comparison ran (see compare/data_loss.h). A note that keeps
// data (a column renamed in place) has Destroys false.
struct DataLoss {
  size_t Statement = 0;    // the statement's index among the entry's pieces (ForEachStatement order)
  std::string Text;        // "destroys 3 rows of `newsletter_signups`"
  long long Count = -1;    // rows, values or definitions lost; -1 when it could not be counted
  bool Estimated = false;  // Count is the server's estimate of the table's rows, not a count
  bool Destroys = true;
};

struct ScriptItem {
  ScriptItem() = default;
  ScriptItem(std::string object_name, std::string command_text, EntryKind kind = EntryKind::Unknown,
             EntryAction action = EntryAction::Unknown, std::string source_definition = {},
             std::string destination_definition = {})
      : ObjectName(std::move(object_name)),
        CommandText(std::move(command_text)),
        Kind(kind),
        Action(action),
        SourceDefinition(std::move(source_definition)),
        DestinationDefinition(std::move(destination_definition)) {}

  std::string ObjectName;   // the table, view, procedure, function or trigger
  std::string CommandText;  // one statement, or several joined by StatementSeparator
  EntryKind Kind = EntryKind::Unknown;
  EntryAction Action = EntryAction::Unknown;
  // The definitions the entry was made from, as each server printed them;
  // empty on the side that lacks the object (and for row entries).
  std::string SourceDefinition;
  std::string DestinationDefinition;
  // What the statements would destroy, in statement order; empty when nothing.
  std::vector<DataLoss> Losses;
  // What a person should know before running the entry that its statements
  // do not say ("created with the account that executes the script as its
  // DEFINER: ..."); empty for most entries. Never sent to a server.
  std::string Note;
  // Set only for a data entry whose statements were kept outside the list
  // (entry_statements.h): they are read from here, and CommandText holds the
  // first of them alone.
  std::shared_ptr<const EntryStatements> Statements;
};

using ScriptList = std::vector<ScriptItem>;

// The one place a CommandText is cut into its statements; the executor, the
// clipboard script, the result list's tooltip and the command line's script
// writer all go through it. Any thread (pure text).
//
// Calls `each(std::string_view statement)` with every piece in order, scanning
// from the left for StatementSeparator without overlap: n separators give
// n + 1 pieces. Empty pieces are passed like any other (an empty text is one
// empty piece; a leading, trailing or doubled separator gives one more), and
// the pieces are left as they are: a plain line end, a space or a lone
// separator character at either end stays. Callers that want less filter
// the pieces themselves. The pieces are views into `command_text`, nothing is
// copied, since one entry may hold a whole table's rows.
//
// When `each` returns bool, false stops the scan; the result is false when
// the scan was stopped and true when every piece was passed.
template <class Each>
bool ForEachStatement(std::string_view command_text, Each&& each) {
  size_t start = 0;
  while (true) {
    size_t at = command_text.find(StatementSeparator, start);
    std::string_view piece =
        command_text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if constexpr (std::is_same_v<std::invoke_result_t<Each&, std::string_view>, bool>) {
      if (!each(piece)) return false;
    } else {
      each(piece);
    }
    if (at == std::string_view::npos) return true;
    start = at + StatementSeparator.size();
  }
}

// The pieces ForEachStatement yields, copied.
std::vector<std::string> SplitStatements(std::string_view command_text);

// Appends `command_text` to `out` with every StatementSeparator replaced by
// `line_end`: the statements on their own lines, empty pieces as empty lines,
// nothing added after the last statement.
void AppendStatementLines(std::string& out, std::string_view command_text, std::string_view line_end);

// The text of a result-list row: ObjectName, a line feed, then `command`
// (the list shows the part before the next line feed in its second column).
std::string RowText(std::string_view object_name, std::string_view command);

// The "Command" column's preview after a comparison: the first 40 characters of
// CommandText (cut on a UTF-8 character boundary, all of it when shorter)
// followed by "...".
std::string CommandPreview(std::string_view command_text);

}  // namespace qm
