/*
 * Stateless helpers for searching, shortening, joining and encoding text, and for reading and
 * writing files. The two assertions pass the searched text through Shortened, so a failure on a
 * long script stays readable. Reading something that cannot be opened gives an empty result,
 * whereas a failed write fails the test.
 */
#include "support/text_helpers.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "script/script_item.h"

namespace qm::test {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  // The search resumes after the whole match, so "aa" occurs twice in "aaaa", not three times. The
  // part must not be empty, since its length is the step that moves the search on.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string Shortened(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // With limit 5, half is 2: a text of 10 characters keeps its first 2 and last 2, and the note
  // reports 6 left out. The note's own length comes on top of the limit.
  const size_t half = limit / 2;
  return std::string(text.substr(0, half)) + "[... " + std::to_string(text.size() - 2 * half) + " characters ...]" +
         std::string(text.substr(text.size() - half));
}

::testing::AssertionResult ContainsText(std::string_view text, std::string_view part) {
  const size_t at = text.find(part);
  if (at == std::string_view::npos) {
    return ::testing::AssertionFailure() << "no \"" << Shortened(part, 500) << "\" in the " << text.size()
                                         << " characters of:\n"
                                         << Shortened(text);
  }
  // Found: for EXPECT_FALSE, the stretch around it.
  const size_t from = at > 500 ? at - 500 : 0;
  // A 10-character part at offset 1200 is shown from 700 over 1010 characters; substr cuts the
  // stretch at the end of the text.
  return ::testing::AssertionSuccess() << "\"" << Shortened(part, 500) << "\" at offset " << at << " of " << text.size()
                                       << ":\n"
                                       << Shortened(text.substr(from, at - from + part.size() + 500));
}

::testing::AssertionResult StartsWithText(std::string_view text, std::string_view prefix) {
  // For a text shorter than the prefix, substr returns what there is and the comparison is false.
  if (text.substr(0, prefix.size()) == prefix) {
    return ::testing::AssertionSuccess() << "it begins with \"" << prefix << "\":\n" << Shortened(text);
  }
  return ::testing::AssertionFailure() << "it does not begin with \"" << prefix << "\":\n" << Shortened(text);
}

std::string Join(const std::vector<std::string>& statements) {
  std::string text;
  for (size_t i = 0; i < statements.size(); ++i) {
    // Separators go only between statements, so an empty list gives "" and a single statement is
    // unchanged.
    if (i > 0) text += StatementSeparator;
    text += statements[i];
  }
  return text;
}

std::vector<Entry> Entries(const ScriptList& scripts) {
  std::vector<Entry> entries;
  for (const ScriptItem& item : scripts) entries.emplace_back(item.ObjectName, item.CommandText);
  return entries;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // char may be signed; without the cast a byte such as 0xE9 would be negative and index outside
    // digits.
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing first flushes the buffer, so the check also catches late write errors.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace qm::test
