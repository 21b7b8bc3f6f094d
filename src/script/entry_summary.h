// What a comparison found, counted by kind and action: the line the command
// line prints to stderr and the Differences window shows in its header.
//
// Pure functions; any thread.
#pragma once

#include <string>

#include "script/script_item.h"

namespace qm {

// "No differences: the destination matches the source" for no entries;
// otherwise e.g. "4 entries: table 1 create, 1 drop; view 1 replace; rows 1
// insert; 2 statements destroy data". Kinds and actions in their enum's
// order, each kind once.
std::string EntrySummaryText(const ScriptList& scripts);

inline constexpr std::string_view NoDifferencesText = "No differences: the destination matches the source";

}  // namespace qm
