// Option files in the form the mariadb client reads (~/.my.cnf): the
// connection settings of the [client] group and one named group, as the
// driver's connection-string keys.
//
// The file's syntax as the client has it: "[group]" lines, "key=value" and
// "key = value" (blanks around the key and the value dropped), a value in
// single or double quotes (which may hold '#'), the escapes \n \t \r \b \s
// \\ \" \' in values, '#' and ';' comment lines and '#' comments after a
// value, '-' and '_' the same in keys, the "loose-" prefix, and a later line
// overriding an earlier one whatever its group (the client reads the file
// top to bottom). "!include" and "!includedir" are refused.
//
// Any thread. Failure: nullopt and a message naming the file and the line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/status.h"

namespace qm::cli {

// The settings read, as (driver key, value) pairs in a fixed order: SERVER,
// PORT, UID, PWD, SOCKET, DATABASE, SSLCA, SSLCERT, SSLKEY, SSLVERIFY. A
// setting the groups do not hold is absent.
using ConnectionSettings = std::vector<std::pair<std::string, std::string>>;

// Reads `text` (the contents of the file `name`) for the groups "client" and
// `group` (none when empty). Keys the connection does not use (the client's
// other options, such as default-character-set) are skipped.
Status ParseDefaultsText(std::string_view text, std::string_view name, std::string_view group,
                         ConnectionSettings& settings);

// Reads the file at `path` as ParseDefaultsText does.
Status ReadDefaultsFile(const std::string& path, std::string_view group, ConnectionSettings& settings);

}  // namespace qm::cli
