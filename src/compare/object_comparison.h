// The view, routine and trigger comparison (and, by the complete rules, event
// and sequence): appends one ScriptItem for every procedure, function,
// trigger or view that must be created, dropped or replaced on the
// destination so that its set of such objects matches the source's. Objects are matched by exact name alone, whatever their kind.
// Definitions are compared after cleaning: each side's own database qualifier
// and the definer span are removed, so databases of different names, made by
// different accounts, compare equal when their objects do the same thing.
//
// Items, in this order: objects only in the source (their cleaned CREATE, in
// source order), objects only in the destination (their DROP, in destination
// order), objects on both sides whose cleaned texts differ (DROP of the
// destination object, StatementSeparator, the cleaned source CREATE, in
// destination order). The pipeline then puts the whole script in the order
// it runs (script_order.h).
//
// Threads: the comparison job's thread, which owns both connections (the two
// sides are read at the same time, each on its own connection). Adds a
// progress row to `view` for every item it appends.
// Failure: an account that may not see every view, trigger or routine, a
// listing or SHOW CREATE that fails, or a definition the server withholds,
// stops the comparison with a Status naming the side, the statement (or the
// missing privilege) and the server's message; `scripts` is then as given.
#pragma once

#include <string>
#include <string_view>

#include "compare/comparison_options.h"
#include "compare/side_snapshot.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/result_view.h"
#include "script/script_item.h"

namespace qm {

// A definition cleaned for comparison and for the script: every
// "`database`." removed, then the span from the first "DEFINER" up to the
// first `kind` word (both searched from the sixth character on), when the kind
// word comes after it, removed wherever it occurs. Exact, case-sensitive.
std::string CleanDefinition(std::string_view definition, std::string_view database, std::string_view kind);

// The text the script creates: the cleaned definition, except that a view
// keeps its SQL SECURITY clause where it stood (only the definer clause is
// removed), so the created view runs with the source's security. With
// `keep_definer` only the qualifiers go.
std::string ScriptDefinition(std::string_view definition, std::string_view database, std::string_view kind,
                             bool keep_definer = false);

// The account a definition names after "DEFINER=" (searched from the sixth
// character on), as the server printed it ("`deploy`@`%`"); "" when none.
std::string DefinerOf(std::string_view definition);

// A routine's or trigger's body is read under the sql_mode it was created
// with, not the session's. When the source object's mode differs from the
// mode the script runs under (the destination session's), the CREATE is
// wrapped: the session's mode saved, the object's set, the CREATE, the saved
// mode back, joined by StatementSeparator. Views and equal modes: unchanged.
std::string CreateUnderMode(std::string create, std::string_view kind, std::string_view object_mode,
                            std::string_view session_mode);

// A created sequence continues where the source's stands (its value is not in
// its CREATE text): "DO SETVAL(`name`, next_value, 0);" follows the CREATE,
// the value being the source's next_not_cached_value, so no number it handed
// out (to rows the script may copy) is handed out again. Other kinds, or no
// value: unchanged.
std::string CreateAtValue(std::string create, std::string_view kind, std::string_view name,
                          std::string_view next_value);

// An event's STARTS and ENDS are read in its time zone: its CREATE is
// wrapped in the session's zone saved, the event's set, the CREATE, the saved
// zone back. Other kinds, or no zone: unchanged.
std::string CreateInZone(std::string create, std::string_view kind, std::string_view zone);

Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, ScriptList& scripts,
                      ResultView& view);

// The same on listings already read: only the definitions the comparison
// needs are read, one request per side. A snapshot whose reads failed stops
// it with that failure (the source's first).
Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, const SideSnapshot& source_snapshot,
                      const SideSnapshot& destination_snapshot, ScriptList& scripts, ResultView& view);

// The same by the given rules. The complete rules, beyond the classic ones:
// - a view's SQL SECURITY is compared (ALGORITHM and CHECK OPTION always
//   are); the DEFINER is not, for any kind;
// - events and sequences in the snapshots are compared like the other
//   objects (a sequence by its SHOW CREATE SEQUENCE, created as one; an
//   event with its time zone, and created in it);
// - a created view, routine, trigger or event keeps the source's DEFINER when
//   that account exists on the destination and the destination's account may
//   name it (SUPER or SET USER, or it is that account); otherwise the clause
//   goes and the entry's Note says that the account executing the script
//   becomes the DEFINER, and why. Reading what the destination knows of the
//   accounts never fails the comparison: what cannot be read counts as not
//   there.
Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, const SideSnapshot& source_snapshot,
                      const SideSnapshot& destination_snapshot, const ComparisonOptions& options,
                      ScriptList& scripts, ResultView& view);

}  // namespace qm
