/*
 * Builds and reshapes message text without keeping any state. ClosestName strips dashes and any
 * value from a mistyped option, then accepts a candidate by its edit distance or as an
 * abbreviation. ReasonFirst splits an engine message into lead, statement and reason for
 * ReasonThenStatement, which quotes the statement through CutStatement. Cutting and wrapping count
 * UTF-8 characters, while the name matching compares bytes.
 */
#include "cli/messages.h"

#include <algorithm>

namespace qm::cli {
namespace {

// A stray continuation byte (0x80 to 0xBF) counts as 1, so a walk over malformed text still moves
// forward.
size_t CharacterLength(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of a and the first j of b; row 0 and column
  // 0 are pure inserts and deletes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs 1 on top of the prefixes before both letters: "ab" to "ba" is d[0][0] + 1 =
      // 1, where two replacements would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "src" in "source": the letters in order, the first one first.
bool Abbreviates(std::string_view typed, std::string_view name) {
  if (typed.empty() || name.empty() || typed[0] != name[0]) return false;
  size_t at = 0;
  for (char c : typed) {
    at = name.find(c, at);
    if (at == std::string_view::npos) return false;
    // Stepping past the match makes a doubled letter need two occurrences in the name.
    ++at;
  }
  return true;
}

std::string_view WithoutDashes(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

}  // namespace

std::string Counted(std::uint64_t count, std::string_view singular, std::string_view plural) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text + std::string(singular);
  if (plural.empty()) return text + std::string(singular) + "s";
  return text + std::string(plural);
}

std::optional<std::string> ClosestName(std::string_view typed, const std::vector<std::string>& names) {
  // Without a '=' find gives npos and the whole text is kept; "--src=db" is compared as "src".
  const std::string_view word = WithoutDashes(typed.substr(0, typed.find('=')));
  if (word.empty()) return std::nullopt;
  std::optional<std::string> best;
  size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::string_view candidate = WithoutDashes(name);
    // "src" is 3 edits from "source", above the limit max(2, 6 / 4) = 2, so only the abbreviation
    // test admits it.
    const size_t distance = EditDistance(word, candidate);
    // A slip of a letter or two, or an abbreviation of the name.
    const bool close = distance <= std::max<size_t>(2, candidate.size() / 4) || Abbreviates(word, candidate);
    if (!close) continue;
    // Strictly less, so the earlier name wins a tie.
    if (!best || distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::string CutStatement(std::string_view statement, size_t limit) {
  size_t pos = 0, characters = 0;
  while (pos < statement.size() && characters < limit) {
    // The min keeps a sequence broken off at the end of the text from pushing pos past its size.
    pos += std::min(CharacterLength(static_cast<unsigned char>(statement[pos])), statement.size() - pos);
    ++characters;
  }
  // Its line ends as blanks: the message stays one line.
  std::string cut(statement.substr(0, pos));
  for (char& c : cut) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // The dots come on top of `limit`, so a cut text has up to limit + 3 characters.
  if (pos < statement.size()) cut += "...";
  return cut;
}

std::string ReasonThenStatement(std::string_view lead, std::string_view reason, std::string_view statement) {
  std::string text(lead);
  text += ": ";
  text += reason.empty() ? std::string_view("(no message from the server)") : reason;
  text += " (statement: ";
  text += CutStatement(statement);
  text += ")";
  return text;
}

std::string ReasonFirst(std::string_view message, std::string_view reason) {
  const size_t colon = message.find(": ");
  if (colon == std::string_view::npos) return std::string(message);
  const std::string_view lead = message.substr(0, colon), rest = message.substr(colon + 2);
  // The reason as given, when the message ends with it; else the driver's
  // message, which starts with its "[ma-...]" or "[unixODBC]" tag.
  size_t split = std::string_view::npos;
  // The known reason is tried first because the statement may itself contain " -- [", where the
  // search below would split too early.
  const std::string tail = " -- " + std::string(reason);
  if (!reason.empty() && rest.size() > tail.size() && rest.substr(rest.size() - tail.size()) == tail) {
    split = rest.size() - tail.size();
  } else {
    split = rest.find(" -- [");
  }
  // A split at 0 would leave no statement to quote, so the message stays as it is.
  if (split == std::string_view::npos || split == 0) return std::string(message);
  // The 4 skips " -- " and keeps a driver's "[": in "SELECT 1 -- gone" the split is 8 and the
  // reason starts at 12.
  return ReasonThenStatement(lead, rest.substr(split + 4), rest.substr(0, split));
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string Wrapped(std::string_view text, size_t width, size_t indent) {
  std::string out;
  size_t line_start = 0;
  // The <= gives a text ending in a line end one last empty round, which leaves through `last`.
  while (line_start <= text.size()) {
    size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    // Break the one line at blanks.
    size_t column = 0;
    bool first_word = true;
    size_t pos = 0;
    // Leading blanks of a line (an indented example) are kept as they are.
    while (pos < line.size() && line[pos] == ' ') {
      out += ' ';
      ++column;
      ++pos;
    }
    // Continuation lines repeat the line's own leading blanks after `indent`, so a wrapped example
    // stays aligned.
    const size_t lead = column;
    while (pos < line.size()) {
      size_t word_end = line.find(' ', pos);
      if (word_end == std::string_view::npos) word_end = line.size();
      const std::string_view word = line.substr(pos, word_end - pos);
      const size_t word_width = CharacterCount(word);
      // The 1 is the blank before the word: at width 10, "aaaa bbbb" fills 9, and "cc" would reach
      // 12, so it moves down. The first word is exempt, or an overlong one would leave an empty
      // line above it.
      if (!first_word && column + 1 + word_width > width) {
        out += '\n';
        out += std::string(indent + lead, ' ');
        column = indent + lead;
      } else if (!first_word) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word_width;
      first_word = false;
      pos = word_end;
      while (pos < line.size() && line[pos] == ' ') ++pos;
    }
    if (last) break;
    out += '\n';
    line_start = line_end + 1;
  }
  return out;
}

}  // namespace qm::cli
