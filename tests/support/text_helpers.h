// Text helpers shared by the tests: looking for a part of a text, assertions
// that show the text they looked in (cut to a readable length), statements
// joined as one entry's CommandText, a script list as pairs, bytes as the
// server's HEX() prints them, and whole files and folders read and written.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/script_item.h"

namespace qm::test {

bool Contains(std::string_view text, std::string_view part);

// How often `part` occurs in `text`, without overlap.
size_t Count(std::string_view text, std::string_view part);

// For EXPECT_TRUE(ContainsText(text, part)) and EXPECT_FALSE(...): either way
// a failure names the part and shows the text (or the stretch around where
// the part was found), cut to about 2000 characters.
::testing::AssertionResult ContainsText(std::string_view text, std::string_view part);
// The same for a text that must begin with `prefix`.
::testing::AssertionResult StartsWithText(std::string_view text, std::string_view prefix);

// `text` as a failure message shows it: whole when short, otherwise its start
// and end around a note of how much was left out.
std::string Shortened(std::string_view text, size_t limit = 2000);

// The statements as one CommandText: joined by StatementSeparator.
std::string Join(const std::vector<std::string>& statements);

// The entries of a ScriptList as plain pairs, which an assertion prints.
using Entry = std::pair<std::string, std::string>;  // ObjectName, CommandText
std::vector<Entry> Entries(const ScriptList& scripts);

// The bytes as upper-case hex digits, as the server's HEX() prints them.
std::string Hex(std::string_view bytes);

// The whole file, byte for byte ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Replaces the file's content; fails the test when it cannot be written.
void WriteFile(const std::string& path, const std::string& text);
// The names of the entries of a folder ("." and ".." left out), in the order
// the folder lists them; none when it cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace qm::test
