// The texts of quillmere-cli's messages that a person reads: counts with the
// right plural, the closest option name to a mistyped one, a reason put ahead
// of the (cut) statement it is about, and text wrapped to the terminal's 80
// columns.
//
// Pure functions over texts; any thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

// "1 difference", "2 differences", "0 differences"; `plural` defaults to
// `singular` + "s".
std::string Counted(std::uint64_t count, std::string_view singular, std::string_view plural = {});

// Of `names` (option names such as "--source"), the one a person most likely
// meant by `typed` ("--src" gives "--source", "--destiantion" gives
// "--destination"); nullopt when none is close.
std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& names);

// The longest statement a message quotes, in characters; a longer one is cut
// on a character boundary and ends in "...". Line ends become blanks.
inline constexpr size_t kQuotedStatementLimit = 200;
std::string CutStatement(std::string_view statement, size_t limit = kQuotedStatementLimit);

// "`lead`: `reason`", then the statement, cut to the limit; on one line, as
// every message of the command line is:
//   Choosing the source database failed: Unknown database 'x' (statement: USE `x`)
std::string ReasonThenStatement(std::string_view lead, std::string_view reason, std::string_view statement);

// A message of the engine in the form "LEAD: STATEMENT -- REASON" (what
// ReadFailure makes) put as ReasonThenStatement puts it. REASON is `reason`
// when the message ends with it, else what follows the first " -- [" (the
// driver's messages start with a bracketed tag); any other text unchanged.
std::string ReasonFirst(std::string_view message, std::string_view reason);

// `text` with its lines broken at blanks so that none is wider than `width`
// characters (a word longer than that stands alone); each continuation line
// starts with `indent` blanks. Existing line ends are kept.
std::string Wrapped(std::string_view text, size_t width, size_t indent = 0);

// The number of characters (not bytes) of UTF-8 text.
size_t CharacterCount(std::string_view text);

}  // namespace qm::cli
