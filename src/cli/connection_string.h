// The command line's handling of CONN arguments: a DSN name or an ODBC
// connection string, the password taken from the environment, and keeping
// passwords out of everything the program shows (and out of `ps`). The
// pairs of a connection string and masking are src/db/connection_string.h.
//
// Pure functions over texts, plus one that rewrites an argv element in place;
// any thread. Nothing here fails: a text that is not a well-formed connection
// string is handled key by key as far as it goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection_string.h"

namespace qm::cli {

using db::ConnectionStringPair;
using db::IsPasswordKey;
using db::ParseConnectionString;

// A CONN argument as a connection string: one without '=' names a data source
// ("sales" gives "DSN=sales;"); anything else is used as given.
std::string ConnectionStringForArgument(std::string_view conn);

// `text` with its PWD/PASSWORD pairs removed and "PWD={password};" appended,
// '}' doubled inside the braces (db::WithCredentials, always braced).
std::string WithPassword(std::string_view text, std::string_view password);

// `text` with its pairs whose key is one of `keys` (any letter case) removed
// and "KEY={value};" appended for the first of `keys`, '}' doubled inside the
// braces: WithValue(text, {"UID", "USER"}, "app").
std::string WithValue(std::string_view text, const std::vector<std::string_view>& keys, std::string_view value);

// Overwrites, in place, the bytes of every password value in the
// NUL-terminated `argument` with 'x' (braces kept), so that /proc/<pid>/cmdline
// and ps no longer show it. Returns whether anything was blanked.
bool BlankPasswordsInPlace(char* argument);

// The values of the --source and --destination options in an argument vector
// (as "--source VALUE" or "--source=VALUE"), as indexes into argv with the
// offset of the value inside that element. Stops at "--".
struct ArgumentValue {
  int index = 0;
  size_t offset = 0;
};
std::vector<ArgumentValue> ConnectionArguments(int argc, char** argv);

}  // namespace qm::cli
