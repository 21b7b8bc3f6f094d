/*
 * Edits connection strings as text and finds them in an argument vector. Replacing a value and
 * blanking a password both walk the pairs found by the shared parser and use their offsets, so
 * text outside the affected pairs is kept as it was. The argument scan returns positions instead
 * of copies, so a caller can reach the original bytes in argv.
 */
#include "cli/connection_string.h"

#include <cctype>
#include <cstring>

namespace qm::cli {
namespace {

bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    // toupper is undefined for negative values other than EOF, so bytes above 127 must go through
    // unsigned char.
    if (std::toupper(static_cast<unsigned char>(key[i])) != std::toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ConnectionStringForArgument(std::string_view conn) {
  if (conn.find('=') == std::string_view::npos) return "DSN=" + std::string(conn) + ";";
  return std::string(conn);
}

std::string WithPassword(std::string_view text, std::string_view password) {
  return db::WithCredentials(text, std::nullopt, password, db::CredentialBraces::kAlways);
}

// The list of keys must not be empty, since its first entry names the appended pair.
// WithValue("SERVER=h", {"UID"}, "a}b") gives "SERVER=h;UID={a}}b};".
std::string WithValue(std::string_view text, const std::vector<std::string_view>& keys, std::string_view value) {
  std::string result;
  size_t copied = 0;
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    bool named = false;
    for (std::string_view key : keys) named = named || KeyIs(pair.key, key);
    if (!named) continue;
    // Copies the stretch since the last removed pair, which relies on the pairs coming in text
    // order.
    result.append(text.substr(copied, pair.pair_begin - copied));
    copied = pair.pair_end;
  }
  result.append(text.substr(copied));
  if (!result.empty() && result.back() != ';') result += ';';
  result += std::string(keys.front()) + "={";
  for (char c : value) {
    result += c;
    if (c == '}') result += '}';
  }
  result += "};";
  return result;
}

bool BlankPasswordsInPlace(char* argument) {
  if (argument == nullptr) return false;
  std::string_view text(argument, std::strlen(argument));
  bool blanked = false;
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    if (!IsPasswordKey(pair.key)) continue;
    size_t begin = pair.value_begin, end = pair.value_end;
    // Stepping inside the braces turns {abc} into {xxx}. The length never changes, so the
    // argument's terminator stays in place.
    if (begin < end && argument[begin] == '{') {
      ++begin;
      if (end > begin && argument[end - 1] == '}') --end;
    }
    for (size_t i = begin; i < end; ++i) {
      argument[i] = 'x';
      blanked = true;
    }
  }
  return blanked;
}

std::vector<ArgumentValue> ConnectionArguments(int argc, char** argv) {
  std::vector<ArgumentValue> values;
  static constexpr std::string_view kOptions[] = {"--source", "--destination"};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--") break;
    for (std::string_view option : kOptions) {
      if (arg == option) {
        if (i + 1 < argc) values.push_back({i + 1, 0});
        // Skipping the value keeps one that looks like an option, or is "--", from being read as
        // such.
        ++i;  // the value is not an option of its own
        break;
      } else if (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
                 arg[option.size()] == '=') {
        // For "--source=sales" the offset is 9. Requiring '=' right after the name keeps longer
        // options such as "--source-database=x" out.
        values.push_back({i, option.size() + 1});
      }
    }
  }
  return values;
}

}  // namespace qm::cli
