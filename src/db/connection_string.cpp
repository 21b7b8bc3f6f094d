/*
 * Splits ODBC connection strings into key and value pairs and rewrites or masks chosen pairs. The
 * parser yields offsets into the caller's text rather than copied values, and lookup, replacement,
 * credential and password masking all slice that same text with them. Rewriters that work by
 * splicing keep a `copied` mark, the end of the input already dealt with, so untouched pairs come
 * through byte for byte. Text that changes has to be parsed again, since earlier offsets no longer
 * fit.
 */
#include "db/connection_string.h"

namespace qm::db {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsUserKey(std::string_view key) {
  std::string trimmed = Trimmed(key);
  return EqualsIgnoringCase(trimmed, "UID") || EqualsIgnoringCase(trimmed, "USER");
}

void AppendCredential(std::string& out, std::string_view value, CredentialBraces braces) {
  // A bare ';' would end the value early and a leading '{' would start a braced one. With braces,
  // p;a}b is written {p;a}}b}, which ConnectionStringValue reads back as p;a}b.
  bool needs = braces == CredentialBraces::kAlways || value.find_first_of(";{}=") != std::string_view::npos ||
               (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) {
    out += value;
    return;
  }
  out += '{';
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
}

}  // namespace

// Offsets are half-open: in "UID=a;PWD={x;y};" the second pair spans 6 to 16 and its value 10 to
// 15, braces included. Only the key is trimmed; blanks around a value stay in its range.
std::vector<ConnectionStringPair> ParseConnectionString(std::string_view text) {
  std::vector<ConnectionStringPair> pairs;
  size_t pos = 0;
  while (pos < text.size()) {
    ConnectionStringPair pair;
    pair.pair_begin = pos;
    size_t equals = pos;
    while (equals < text.size() && text[equals] != '=' && text[equals] != ';') ++equals;
    pair.key = Trimmed(text.substr(pos, equals - pos));
    if (equals >= text.size() || text[equals] == ';') {
      // A key without a value (or an empty pair ";;").
      pair.value_begin = pair.value_end = equals;
      // Stepping past the ';' guarantees progress, even on ";;", where the pair is empty and
      // dropped.
      pair.pair_end = equals < text.size() ? equals + 1 : equals;
      if (!pair.key.empty()) pairs.push_back(pair);
      pos = pair.pair_end;
      continue;
    }
    size_t value = equals + 1;
    pair.value_begin = value;
    size_t end = value;
    if (end < text.size() && text[end] == '{') {
      ++end;
      while (end < text.size()) {
        if (text[end] == '}') {
          // A doubled brace is an escaped '}' and does not close the value. Without a closing
          // brace the value runs to the end of the text.
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;  // past the closing brace
          break;
        }
        ++end;
      }
      pair.value_end = end;
      // Anything between the closing brace and the next ';' belongs to the pair.
      while (end < text.size() && text[end] != ';') ++end;
    } else {
      while (end < text.size() && text[end] != ';') ++end;
      pair.value_end = end;
    }
    pair.pair_end = end < text.size() ? end + 1 : end;
    pairs.push_back(pair);
    pos = pair.pair_end;
  }
  return pairs;
}

bool IsPasswordKey(std::string_view key) {
  std::string trimmed = Trimmed(key);
  return EqualsIgnoringCase(trimmed, "PWD") || EqualsIgnoringCase(trimmed, "PASSWORD");
}

// The first matching pair wins. A missing key and an empty value both give the empty text.
std::string ConnectionStringValue(std::string_view text, std::string_view key) {
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    if (!EqualsIgnoringCase(pair.key, key)) continue;
    std::string_view value = text.substr(pair.value_begin, pair.value_end - pair.value_begin);
    if (value.empty() || value.front() != '{') return std::string(value);
    value.remove_prefix(1);
    if (!value.empty() && value.back() == '}') value.remove_suffix(1);
    std::string unbraced;
    for (size_t i = 0; i < value.size(); ++i) {
      unbraced += value[i];
      if (value[i] == '}' && i + 1 < value.size() && value[i + 1] == '}') ++i;
    }
    return unbraced;
  }
  return {};
}

// The first match gets the new value and later duplicates are removed: setting A to 9 in
// "A=1;B=2;A=3;" gives "A=9;B=2;". The value goes in as given, so the caller must brace it where
// needed.
std::string WithValue(std::string_view text, std::string_view key, std::string_view value) {
  std::string result;
  size_t copied = 0;
  bool written = false;
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    if (!EqualsIgnoringCase(pair.key, key)) continue;
    if (!written) {
      result.append(text.substr(copied, pair.value_begin - copied));
      result += value;
      // Whatever followed a braced value up to its ';' goes with the old value.
      size_t end = pair.pair_end;
      // Leaves the ';' to be copied with the following text, so the separator survives.
      if (end > pair.value_end && text[end - 1] == ';') --end;
      copied = end;
      written = true;
    } else {
      result.append(text.substr(copied, pair.pair_begin - copied));
      copied = pair.pair_end;
    }
  }
  result.append(text.substr(copied));
  if (!written) {
    if (!result.empty() && result.back() != ';') result += ';';
    result += key;
    result += '=';
    result += value;
    result += ';';
  }
  return result;
}

std::string SessionConnectionString(std::string_view text, unsigned long long option) {
  std::string full(text);
  while (!full.empty() && IsBlank(full.back())) full.pop_back();
  if (!full.empty() && full.back() != ';') full += ';';
  full += "CHARSET=utf8mb4;";
  return WithValue(full, "OPTION", std::to_string(option));
}

// A nullopt leaves the existing keys alone, while an empty value still replaces them. Both
// spellings of a replaced key are dropped, so no old USER remains beside the new UID.
std::string WithCredentials(std::string_view text, std::optional<std::string_view> user,
                            std::optional<std::string_view> password, CredentialBraces braces) {
  std::string out;
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    if ((user && IsUserKey(pair.key)) || (password && IsPasswordKey(pair.key))) continue;
    size_t end = pair.pair_end;
    if (end > pair.pair_begin && text[end - 1] == ';') --end;
    out.append(text.substr(pair.pair_begin, end - pair.pair_begin));
    out += ';';
  }
  if (user) {
    out += "UID=";
    AppendCredential(out, *user, braces);
    out += ';';
  }
  if (password) {
    out += "PWD=";
    AppendCredential(out, *password, braces);
    out += ';';
  }
  return out;
}

std::string MaskSecret(std::string_view text, std::string_view secret) {
  std::string result(text);
  if (secret.empty()) return result;
  // The search resumes after the three asterisks; otherwise a secret of "*" would match its own
  // mask forever.
  for (size_t at = result.find(secret); at != std::string::npos; at = result.find(secret, at + 3)) {
    result.replace(at, secret.size(), "***");
  }
  return result;
}

std::string MaskPassword(std::string_view text) {
  std::string result;
  size_t copied = 0;
  for (const ConnectionStringPair& pair : ParseConnectionString(text)) {
    if (!IsPasswordKey(pair.key) || pair.value_begin == pair.value_end) continue;
    result.append(text.substr(copied, pair.value_begin - copied));
    result += "***";
    copied = pair.value_end;
  }
  result.append(text.substr(copied));
  return result;
}

}  // namespace qm::db
