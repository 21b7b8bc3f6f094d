/*
 * Merges connection settings from several places into one connection string and one optional
 * password for each side, then fills in passwords from the terminal. Both steps loop over a small
 * table whose rows hold references into the caller's options, so results land there directly. The
 * prompting step reads the merged strings, to see which sides already hold a password and to name
 * the user and server, which is why it runs second.
 */
#include "cli/connection_options.h"

#include <cstdlib>

#include "cli/ask_pass.h"
#include "cli/defaults_file.h"
#include "cli/side_connection.h"
#include "db/connection_string.h"

namespace qm::cli {
namespace {

// A variable that is set but empty yields an empty string, not nullopt, so it still counts as a
// given password below.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Sides are handled in order, source first, and the first error returns at once. A failure on the
// destination therefore leaves the source's string and password already rewritten.
Status BuildConnections(const ConnectionFlags& flags, CompareOptions& options) {
  ConnectionSettings command_line;
  if (flags.ssl_ca) command_line.emplace_back("SSLCA", *flags.ssl_ca);
  if (flags.ssl_cert) command_line.emplace_back("SSLCERT", *flags.ssl_cert);
  if (flags.ssl_key) command_line.emplace_back("SSLKEY", *flags.ssl_key);
  if (flags.ssl_verify) command_line.emplace_back("SSLVERIFY", "1");
  struct Side {
    const char* name;
    std::string& conn;
    const std::optional<std::string>& group;
    std::optional<std::string>& password;
    const char* variable;
  };
  Side sides[] = {
      {"source", options.source, flags.source_group, options.source_password, "QUILLMERE_SOURCE_PASSWORD"},
      {"destination", options.destination, flags.destination_group, options.destination_password,
       "QUILLMERE_DESTINATION_PASSWORD"},
  };
  for (Side& side : sides) {
    ConnectionSettings file;
    if (!flags.defaults_file.empty()) {
      // The side's own group wins over the shared one: with a source group "a" and a defaults
      // group "b", the source reads "a" and the destination, having none, reads "b".
      const std::string group = side.group ? *side.group : flags.defaults_group.value_or("");
      if (Status s = ReadDefaultsFile(flags.defaults_file, group, file); !s.ok()) return s;
    } else if (side.conn.empty()) {
      return Status::Error(std::string("--") + side.name + " is required (or --defaults-file to describe the " +
                           side.name + ")");
    }
    // The file's password goes the way of the variables' (PWD={...} put in
    // at connect time, and blanked in every message), below CONN's.
    std::optional<std::string> file_password;
    // Erasing invalidates the iterator, so the loop must leave right after it.
    for (auto it = file.begin(); it != file.end(); ++it) {
      if (it->first != "PWD") continue;
      file_password = it->second;
      file.erase(it);
      break;
    }
    side.conn = SideConnectionString(side.conn, file, command_line);
    side.password = Environment(side.variable);
    // By now PWD has been taken out of the file's settings and the string is merged. The variable
    // comes first, then a password inside the string, and the file's only when both are absent.
    if (!side.password && file_password && !HoldsPassword(side.conn)) side.password = file_password;
  }
  return Status::Ok();
}

Status AskPasswords(const std::string& which, CompareOptions& options) {
  if (which != "" && which != "source" && which != "destination" && which != "both") {
    return Status::Error(
        "--ask-pass takes source, destination or both (or nothing: each side without a password), not '" + which +
        "'");
  }
  struct Side {
    const char* name;
    const std::string& conn;
    std::optional<std::string>& password;
  };
  Side sides[] = {{"source", options.source, options.source_password},
                  {"destination", options.destination, options.destination_password}};
  for (Side& side : sides) {
    // A side named outright is asked even if it already has a password, and the answer replaces
    // it. Only the empty choice skips such sides.
    const bool asked = which.empty() ? !side.password && !HoldsPassword(side.conn)
                                     : which == "both" || which == side.name;
    if (!asked) continue;
    std::string prompt = std::string("Enter password for the ") + side.name;
    const std::string user = qm::db::ConnectionStringValue(side.conn, "UID").empty()
                                 ? qm::db::ConnectionStringValue(side.conn, "USER")
                                 : qm::db::ConnectionStringValue(side.conn, "UID");
    const std::string server = qm::db::ConnectionStringValue(side.conn, "SERVER");
    const std::string dsn = qm::db::ConnectionStringValue(side.conn, "DSN");
    if (!user.empty()) {
      // With UID=app and SERVER=db1 the prompt ends in "(app@db1): "; without a server it is
      // "(app): ". The DSN is shown only when no user is known.
      prompt += " (" + user + (server.empty() ? "" : "@" + server) + ")";
    } else if (!dsn.empty()) {
      prompt += " (DSN " + dsn + ")";
    }
    prompt += ": ";
    std::string password;
    if (Status s = ReadPasswordFromTerminal(prompt, password); !s.ok()) return s;
    side.password = std::move(password);
  }
  return Status::Ok();
}

}  // namespace qm::cli
