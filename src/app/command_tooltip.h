// The tooltip of a ResultList row: the row's whole CommandText, each statement
// on its own lines, cut when it is long with a note of how much was left out.
//
// Threads: any (pure text).
#pragma once

#include <QString>
#include <string_view>

namespace qm {

inline constexpr int ToolTipMaxLines = 30;
inline constexpr int ToolTipMaxLineCharacters = 160;

// Plain text; empty for an empty CommandText.
QString CommandToolTip(std::string_view command_text);

struct ScriptItem;

// The tooltip of a result row: one line per loss of the entry (a warning sign
// before what it destroys, "Note:" before a note), a blank line, then its
// command as CommandToolTip gives it. Without losses, CommandToolTip alone.
QString EntryToolTip(const ScriptItem& item);

// Whether some statement of the entry destroys data (or its loss could not be
// counted): the row is marked.
bool EntryDestroysData(const ScriptItem& item);

}  // namespace qm
