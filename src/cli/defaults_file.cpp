/*
 * Turns the text of an option file into driver key and value pairs. ReadDefaultsFile loads the
 * whole file and hands it to ParseDefaultsText, which walks it once, line by line, tracking
 * whether the current group counts. Each option line that counts is stripped of its comment, split
 * at '=', brought to a standard spelling and looked up in kKnownKeys, whose index also addresses
 * the collected values. The caller's settings are replaced after the last line has parsed, so a
 * failure leaves them as they were.
 */
#include "cli/defaults_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace qm::cli {
namespace {

// The option names the connection uses, with their driver keys, in the order
// the settings are returned.
struct KnownKey {
  // Must be spelt as NormalKey leaves a key, in lower case with '-', because the lookup compares
  // exactly.
  std::string_view option;
  std::string_view driver_key;
};
constexpr KnownKey kKnownKeys[] = {
    {"host", "SERVER"},     {"port", "PORT"},       {"user", "UID"},       {"password", "PWD"},
    {"socket", "SOCKET"},   {"database", "DATABASE"}, {"ssl-ca", "SSLCA"}, {"ssl-cert", "SSLCERT"},
    {"ssl-key", "SSLKEY"},  {"ssl-verify-server-cert", "SSLVERIFY"},
};
constexpr std::string_view kVerifyOption = "ssl-verify-server-cert";

// A line feed is not here because lines are already split at it; '\r' is, so files with CRLF line
// ends read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An option name as the client compares it: '_' read as '-' (and any letter
// case accepted).
std::string NormalKey(std::string_view key) {
  std::string normal;
  for (char c : key) normal += c == '_' ? '-' : Lower(c);
  return normal;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The line up to a '#' that is outside quotes, as the client cuts it.
std::string_view WithoutEndComment(std::string_view line) {
  // The quote character that is open, or 0 outside quotes. In "a#b" # x the first '#' is inside
  // quotes and stays, the second ends the line.
  char quote = 0;
  bool escape = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '\'' || c == '"') && !escape) {
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
      }
    }
    if (quote == 0 && c == '#') return line.substr(0, i);
    // A backslash escapes only inside quotes, and one that is itself escaped does not escape the
    // next character, so a quote after two backslashes still closes.
    escape = quote != 0 && c == '\\' && !escape;
  }
  return line;
}

// A value with its quotes taken off and its escapes read.
std::string ValueText(std::string_view value) {
  // Quotes come off only as a matching pair; the size test keeps a lone quote, which is its own
  // front and back, from counting as two.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.front() == value.back()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 >= value.size()) {
      text += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 'b': text += '\b'; break;
      case 't': text += '\t'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 's': text += ' '; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case '\'': text += '\''; break;
      default:  // not an escape: both characters stay
        text += '\\';
        text += next;
    }
  }
  return text;
}

std::optional<std::string> BooleanValue(std::string_view value) {
  static constexpr std::string_view kTrue[] = {"1", "on", "true", "yes"};
  static constexpr std::string_view kFalse[] = {"0", "off", "false", "no"};
  for (std::string_view t : kTrue) {
    if (EqualsIgnoringCase(value, t)) return "1";
  }
  for (std::string_view f : kFalse) {
    if (EqualsIgnoringCase(value, f)) return "0";
  }
  return std::nullopt;
}

}  // namespace

Status ParseDefaultsText(std::string_view text, std::string_view name, std::string_view group,
                         ConnectionSettings& settings) {
  // Both arrays run parallel to kKnownKeys. present tells a setting given as empty (password=)
  // from one not given, which values alone cannot.
  std::string values[std::size(kKnownKeys)];
  bool present[std::size(kKnownKeys)] = {};
  bool in_group = false, seen_group = false;
  size_t line_number = 0;
  auto fail = [&](const std::string& message) {
    return Status::Error(std::string(name) + " line " + std::to_string(line_number) + ": " + message);
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trimmed(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      if (end == text.size()) break;
      continue;
    }
    // Looked at before the group is, so an include is refused even inside a group that would be
    // skipped.
    if (line.front() == '!') {
      if (StartsWith(line, "!include")) {
        return fail("'" + std::string(line.substr(0, line.find_first_of(" \t"))) +
                    "' is not read by quillmere-cli: put the settings it needs into this file");
      }
      return fail("'" + std::string(line) + "' is not an option file directive");
    }
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) return fail("a group line without its ']'");
      const std::string_view group_name = Trimmed(line.substr(1, close - 1));
      // The test for an empty group keeps a line [] from matching when no extra group was asked
      // for.
      in_group = EqualsIgnoringCase(group_name, "client") || (!group.empty() && EqualsIgnoringCase(group_name, group));
      seen_group = true;
      if (end == text.size()) break;
      continue;
    }
    if (!seen_group) return fail("an option before the first [group] line");
    if (!in_group) {
      if (end == text.size()) break;
      continue;
    }
    // The comment goes before '=' is searched for, so an '=' inside it cannot turn a bare option
    // into one with a value.
    line = Trimmed(WithoutEndComment(line));
    const size_t equals = line.find('=');
    std::string key = NormalKey(Trimmed(line.substr(0, equals)));
    std::optional<std::string> value;
    // Blanks are dropped before the quotes are, so those inside quotes survive.
    if (equals != std::string_view::npos) value = ValueText(Trimmed(line.substr(equals + 1)));
    // Done before the skip-, disable- and enable- forms are tested, so
    // loose-skip-ssl-verify-server-cert works too.
    if (StartsWith(key, "loose-")) key = key.substr(6);
    // The boolean one may be written as the client's flags are.
    for (std::string_view off : {"skip-", "disable-"}) {
      if (key.size() == off.size() + kVerifyOption.size() && StartsWith(key, off) &&
          key.substr(off.size()) == kVerifyOption) {
        if (value) return fail("'" + key + "' takes no value");
        key = std::string(kVerifyOption);
        value = "0";
      }
    }
    // Only the name changes: a value, if given, still decides, and enable-ssl-verify-server-cert=0
    // ends as 0.
    if (key == std::string("enable-") + std::string(kVerifyOption)) key = std::string(kVerifyOption);
    for (size_t k = 0; k < std::size(kKnownKeys); ++k) {
      if (key != kKnownKeys[k].option) continue;
      if (key == kVerifyOption) {
        if (!value) {
          value = "1";
        } else {
          std::optional<std::string> flag = BooleanValue(*value);
          if (!flag) return fail(key + " is 0 or 1 (off or on), not '" + *value + "'");
          value = flag;
        }
      } else if (!value) {
        // A bare "password" is how the client is told to ask; the file then
        // gives none (--ask-pass asks).
        if (key == "password") break;
        return fail(key + " needs a value (" + key + "=...)");
      }
      // Overwrites what an earlier line gave; a bare password line has left the loop before this
      // and keeps the earlier one.
      values[k] = *value;
      present[k] = true;
      break;
    }
    if (end == text.size()) break;
  }
  settings.clear();
  for (size_t k = 0; k < std::size(kKnownKeys); ++k) {
    if (present[k]) settings.emplace_back(std::string(kKnownKeys[k].driver_key), values[k]);
  }
  return Status::Ok();
}

Status ReadDefaultsFile(const std::string& path, std::string_view group, ConnectionSettings& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("Cannot read the defaults file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file gives empty text, which parses to no settings and success.
  text << in.rdbuf();
  if (in.bad()) return Status::Error("Cannot read the defaults file " + path + ": " + std::strerror(errno));
  return ParseDefaultsText(text.str(), path, group, settings);
}

}  // namespace qm::cli
