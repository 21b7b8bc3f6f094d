// The command line's connection options put into the two sides' connection
// strings: the defaults file and its groups, the --ssl-* options, the password
// variables, and the passwords --ask-pass reads (see side_connection.h for
// which wins).
//
// Main thread only (--ask-pass changes signal dispositions while it reads).
// Failure: a Status with a message (a file that cannot be read, a side that
// nothing describes, no terminal for --ask-pass).
#pragma once

#include <optional>
#include <string>

#include "cli/compare_command.h"
#include "db/status.h"

namespace qm::cli {

// The command line's own connection settings, before they are put into the
// two connection strings.
struct ConnectionFlags {
  std::string defaults_file;
  std::optional<std::string> defaults_group;
  std::optional<std::string> source_group;
  std::optional<std::string> destination_group;
  std::optional<std::string> ssl_ca;
  std::optional<std::string> ssl_cert;
  std::optional<std::string> ssl_key;
  bool ssl_verify = false;
};

// Puts each side's connection string together into options.source and
// options.destination (CONN, or "" when a defaults file describes the side),
// and into options.*_password the password of the variable, or else the
// file's when the connection string holds none.
Status BuildConnections(const ConnectionFlags& flags, CompareOptions& options);

// --ask-pass: "" asks for each side that has no password yet (none in its
// connection string nor from the variables; a DSN's odbc.ini entry is not
// looked at); "source", "destination" or "both" name the sides to ask for.
// Call after BuildConnections.
Status AskPasswords(const std::string& which, CompareOptions& options);

}  // namespace qm::cli
