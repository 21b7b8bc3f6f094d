/*
 * Merges connection settings from three sources into one connection string. It starts from the
 * given text, adds a driver where needed, fills gaps from the file, and lets the command line
 * overwrite last; that order of steps is what gives the precedence.
 */
#include "cli/side_connection.h"

#include <cctype>
#include <vector>

#include "cli/connection_string.h"

namespace qm::cli {
namespace {

bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(key[i])) != std::toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// The key and the other names the driver reads for the same setting; the
// first is the one written.
std::vector<std::string_view> SameSetting(std::string_view key) {
  if (KeyIs(key, "UID")) return {"UID", "USER"};
  if (KeyIs(key, "PWD")) return {"PWD", "PASSWORD"};
  if (KeyIs(key, "DATABASE")) return {"DATABASE", "DB"};
  return {key};
}

// Parses the text anew on each call, so it also sees pairs added by earlier steps.
bool Holds(std::string_view text, const std::vector<std::string_view>& keys) {
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    for (std::string_view key : keys) {
      if (KeyIs(pair.key, key)) return true;
    }
  }
  return false;
}

}  // namespace

std::string SideConnectionString(std::string_view conn, const ConnectionSettings& file,
                                 const ConnectionSettings& command_line) {
  std::string text = ConnectionStringForArgument(conn);
  if (conn.empty()) text.clear();
  if ((conn.empty() || !file.empty()) && !Holds(text, {"DSN", "DRIVER", "FILEDSN"})) {
    text = WithValue(text, {"DRIVER"}, kDefaultDriver);
  }
  for (const auto& [key, value] : file) {
    const std::vector<std::string_view> keys = SameSetting(key);
    // The check covers every alias: a file's "user" does not displace a UID already in the text,
    // which would otherwise name the account twice.
    if (!Holds(text, keys)) text = WithValue(text, keys, value);
  }
  for (const auto& [key, value] : command_line) text = WithValue(text, SameSetting(key), value);
  return text;
}

bool HoldsPassword(std::string_view connection_string) {
  return Holds(connection_string, {"PWD", "PASSWORD"});
}

}  // namespace qm::cli
