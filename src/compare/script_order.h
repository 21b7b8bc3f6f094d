// The order of a comparison's entries: the one place that decides it, so that
// one pass of the script runs from top to bottom on the destination without
// an entry meeting what an earlier entry has yet to remove or create.
//
// The steps append their entries in their own order (tables, then views,
// routines and triggers, then rows); OrderScript moves them into phases, each
// keeping the order the steps gave (see script_order.cpp for the reason of
// each phase). A changed trigger's entry is split into its DROP (before the
// rows) and its CREATE (after them) when the script copies rows.
//
// Threads: any (works on the list alone). Failure: none.
#pragma once

#include "script/script_item.h"

namespace qm {

void OrderScript(ScriptList& scripts);

}  // namespace qm
