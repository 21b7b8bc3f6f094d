// The forms of a comparison's result other than the script: one JSON record
// per entry (--format json), a unified diff of the definitions (--format
// diff), and the refusal --safe gives when the script would destroy data.
//
// Pure functions (but for reading back a data entry's statements kept on
// disk); any thread. Nothing fails: a text that is not valid UTF-8
// goes into the JSON with U+FFFD in place of the bytes that are not.
#pragma once

#include <string>

#include "cli/client_script.h"
#include "script/script_item.h"

namespace qm::cli {

enum class OutputFormat { Sql, Json, Diff };

// {"source": {...}, "destination": {...}, "summary": "...", "entries": [...]};
// the fields are described in the README.
std::string JsonReport(const ScriptList& scripts, const ScriptSides& sides);
// The same text handed to `sink` in pieces of about a mebibyte, an entry's
// statements one at a time (a data entry's kept on disk read back as they
// are written); false as soon as the sink fails or a kept entry's statements
// cannot be read back (`unread`, when given, then tells why).
bool WriteJsonReport(const ScriptList& scripts, const ScriptSides& sides, const ScriptSink& sink,
                     Status* unread = nullptr);

// The unified diff of each entry's destination definition (before) and
// source definition (after), labelled destination/KIND/OBJECT and
// source/KIND/OBJECT (/dev/null for the side that lacks it); entries without
// a definition on either side (rows) give nothing.
std::string DefinitionDiff(const ScriptList& scripts);

// The lines --safe prints when it refuses: one per loss that reaches
// `at_least` (or could not be counted, or is an estimate), "  OBJECT: TEXT".
std::string SafetyRefusal(const ScriptList& scripts, long long at_least);

}  // namespace qm::cli
