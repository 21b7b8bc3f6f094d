// Which objects a comparison takes part in: shell-style name patterns
// (--include / --exclude) and a set of kinds (--kinds), as ComparisonOptions
// holds them, and the window's filter over the result list.
//
// Patterns have the meaning fnmatch(3) gives them without flags: `*` is any
// run of characters (a "." or "/" included), `?` one character, `[...]` one
// of a set (`[!...]` or `[^...]` none of it; ranges `a-z` and classes
// `[:alpha:]`), and a backslash makes the next character plain; an unclosed
// "[" is itself. A name matches only as a whole. Characters are UTF-8 ones,
// whatever the process's locale: `?` takes "é" (two bytes) and `??` does
// not. (glibc's own fnmatch matches bytes where a character does not match,
// so `??` took "é" too; the matcher here reads characters only.)
//
// Letter case counts: a name is compared as the server lists it. Table and
// view names are case-sensitive on a Linux server (they are file names
// there), and the comparison matches every object by its exact name, so a
// pattern does too: `Order*` does not select `orders`.
//
// Pure functions; any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "compare/comparison_options.h"
#include "db/status.h"
#include "script/script_item.h"

namespace qm {

// Whether `name` as a whole matches the shell pattern; `ignore_case` folds
// letter case on both (the window's filter), beyond ASCII too.
bool NameMatches(std::string_view pattern, std::string_view name, bool ignore_case = false);

// Whether the options leave nothing out: no pattern and no kind given.
bool SelectsEverything(const ComparisonOptions& options);

// Whether the object of this name and kind takes part in the comparison.
bool IsSelected(const ComparisonOptions& options, std::string_view name, EntryKind kind);

// Reads a comma list of kind words ("table,view,procedure,function,trigger,
// event,sequence") into `kinds`, adding to what it holds. Spaces around a
// word are ignored. Failure: a Status naming the word that is no kind (an
// empty word included); `kinds` is then as given.
Status ParseKinds(std::string_view list, std::set<EntryKind>& kinds);

// The window's filter over the result list: whether the row of an entry for
// `object_name` stays shown. An empty filter shows every row. A filter
// holding `*`, `?` or `[` is a shell pattern for the whole name; any other
// text shows the names that contain it. Letter case is ignored either way.
bool FilterShows(std::string_view filter, std::string_view object_name);

}  // namespace qm
