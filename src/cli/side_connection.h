// The connection string of one side of `compare`, put together from what the
// person gave, in this order of precedence (the first that names a setting
// wins):
//   1. the command line's own options (--ssl-ca ..., the password from the
//      environment or --ask-pass);
//   2. CONN, the connection string (or DSN name) given;
//   3. the defaults file (--defaults-file and its groups);
//   4. a DSN's own entries in odbc.ini (the driver manager lets every key of
//      the connection string override them).
//
// Pure functions over texts; any thread. Nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "cli/defaults_file.h"

namespace qm::cli {

// The driver a side without a DSN or DRIVER key is given: the name Debian's
// odbc-mariadb registers in /etc/odbcinst.ini.
inline constexpr std::string_view kDefaultDriver = "MariaDB Unicode";

// `conn` (a DSN name, a connection string, or "" when only the defaults file
// describes the side) with the file's settings added where the text names
// none of them, then the command line's settings put in place of any it holds.
// When `conn` is empty, or the file gives settings and `conn` names neither a
// DSN nor a DRIVER, DRIVER={MariaDB Unicode} is added.
std::string SideConnectionString(std::string_view conn, const ConnectionSettings& file,
                                 const ConnectionSettings& command_line);

// True when the connection string holds a PWD or PASSWORD pair (even an empty
// one: an empty password is a password).
bool HoldsPassword(std::string_view connection_string);

}  // namespace qm::cli
