// Reading ODBC connection strings: their KEY=value pairs the way the driver
// manager reads them, a key's value, and the same text with its passwords
// masked for anything that shows it.
//
// Pure functions over texts; any thread. Nothing here fails: a text that is
// not a well-formed connection string is read pair by pair as far as it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::db {

// One KEY=value pair of a connection string, as byte ranges of the text.
// `value_begin`/`value_end` cover the value as written (braces included when
// it is braced); `pair_end` is just past the ';' that ends the pair, or the end
// of the text.
struct ConnectionStringPair {
  std::string key;  // trimmed of blanks, letter case as written
  size_t pair_begin = 0;
  size_t value_begin = 0;
  size_t value_end = 0;
  size_t pair_end = 0;
};

// Splits a connection string into its pairs the way ODBC reads it: pairs end at
// ';', a value that starts with '{' runs to the matching '}' ("}}" inside it
// stands for one '}') and may hold ';' and '='.
std::vector<ConnectionStringPair> ParseConnectionString(std::string_view text);

// True for the keys that carry a password: PWD and PASSWORD, any letter case.
bool IsPasswordKey(std::string_view key);

// The value of the first pair whose key is `key` (any letter case), braces
// taken off and "}}" read as "}"; "" when there is none.
std::string ConnectionStringValue(std::string_view text, std::string_view key);

// `text` with its pairs of `key` (any letter case) set to `value`: the first
// such pair keeps its place and its key as written, later ones are dropped;
// without one, "KEY=value;" is appended (after a ';' when the text lacks one).
// `value` is written as given.
std::string WithValue(std::string_view text, std::string_view key, std::string_view value);

// The connection string a session is opened with: `text` with CHARSET=utf8mb4
// added and its OPTION set to `option` (the string's own pair keeps its place;
// one is added when it has none), so the driver sees one OPTION.
std::string SessionConnectionString(std::string_view text, unsigned long long option);

// `text` with every non-empty password value replaced by "***", for anything
// that shows or logs a connection string.
std::string MaskPassword(std::string_view text);

// `text` with every occurrence of `secret` (a password the user typed)
// replaced by "***", for a driver's message that might echo it. An empty
// secret changes nothing.
std::string MaskSecret(std::string_view text, std::string_view secret);

// How a credential value is written: in braces only when it needs them (a
// ';', '{', '}' or '=' in it, or a blank at either end), or always.
enum class CredentialBraces { kWhenNeeded, kAlways };

// `text` with its user keys (UID, USER) replaced by "UID=user;" when `user` is
// given and its password keys (PWD, PASSWORD) by "PWD=password;" when
// `password` is given, '}' doubled inside braces. Every pair is written with
// its ';'; the new pairs come last, the user before the password.
std::string WithCredentials(std::string_view text, std::optional<std::string_view> user,
                            std::optional<std::string_view> password, CredentialBraces braces);

}  // namespace qm::db
