/*
 * Takes single-row INSERT statements apart as text and joins their rows into one multi-row INSERT.
 * SplitRowInsert cuts a statement just before the row's opening parenthesis, HeadTable reads the
 * database and table names from the first part, and BatchStatement writes one head followed by the
 * rows. Heads are not compared here, so the statements passed together must share the same table
 * and column list.
 */
#include "execute/row_batches.h"

namespace qm {

namespace row_batch_detail {
// The result is a view into the caller's text, so that text must outlive it. A piece of nothing
// but blanks gives an empty view.
std::string_view Trimmed(std::string_view piece) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!piece.empty() && space(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && space(piece.back())) piece.remove_suffix(1);
  return piece;
}
}  // namespace row_batch_detail

namespace {

// The position after the back-quoted name starting at `at` (a '`'), or npos
// when it is not closed.
std::size_t AfterQuotedName(std::string_view text, std::size_t at) {
  // For `a``b` starting at 0, the pair at 2 and 3 is skipped, the quote at 5 closes the name, and
  // the result is 6.
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '`') continue;
    if (i + 1 < text.size() && text[i + 1] == '`') {
      ++i;  // a doubled back-quote stays inside
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t BatchBytesFor(std::size_t max_allowed_packet) {
  constexpr std::size_t kUnknown = 1 << 20;
  // A limit of 16,777,216 gives 4,194,304 bytes. Values under 4,096, zero included, are treated as
  // not known and give 1,048,576.
  return max_allowed_packet >= 4096 ? max_allowed_packet / 4 : kUnknown;
}

std::optional<RowInsert> SplitRowInsert(std::string_view statement) {
  constexpr std::string_view kInsert = "INSERT INTO ";
  constexpr std::string_view kValues = "VALUES";
  if (!statement.starts_with(kInsert) || !statement.ends_with(");")) return std::nullopt;
  std::size_t i = kInsert.size();
  bool columns_seen = false;
  while (i < statement.size()) {
    const char c = statement[i];
    if (c == '`') {
      // A quoted name is jumped over whole, so a parenthesis or the word VALUES inside it is not
      // taken for syntax.
      i = AfterQuotedName(statement, i);
      if (i == std::string_view::npos) return std::nullopt;
    } else if (c == ' ' || c == '.') {
      ++i;
    } else if (c == '(' && !columns_seen) {
      // The column list: back-quoted names, commas and spaces only.
      columns_seen = true;
      ++i;
      while (i < statement.size() && statement[i] != ')') {
        if (statement[i] == '`') {
          i = AfterQuotedName(statement, i);
          if (i == std::string_view::npos) return std::nullopt;
        } else if (statement[i] == ',' || statement[i] == ' ') {
          ++i;
        } else {
          return std::nullopt;
        }
      }
      if (i == statement.size()) return std::nullopt;
      ++i;
    } else if (statement.substr(i, kValues.size()) == kValues) {
      i += kValues.size();
      while (i < statement.size() && statement[i] == ' ') ++i;
      if (i == statement.size() || statement[i] != '(') return std::nullopt;
      RowInsert insert;
      insert.head = statement.substr(0, i);
      // The length leaves out the final semicolon: INSERT INTO `t` VALUES (1,2); gives the row
      // (1,2). The values themselves are not parsed.
      insert.row = statement.substr(i, statement.size() - 1 - i);
      return insert;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool HeadTable(std::string_view head, std::string& database, std::string& table) {
  constexpr std::string_view kInsert = "INSERT INTO ";
  if (!head.starts_with(kInsert)) return false;
  std::vector<std::string> names;
  std::size_t i = kInsert.size();
  while (names.size() < 2 && i < head.size() && head[i] == '`') {
    const std::size_t end = AfterQuotedName(head, i);
    if (end == std::string_view::npos) return false;
    std::string name;
    // Since end lies one past the closing quote, the loop stops before that quote. A doubled quote
    // is copied once and its second half skipped.
    for (std::size_t k = i + 1; k + 1 < end; ++k) {
      name += head[k];
      if (head[k] == '`') ++k;
    }
    names.push_back(std::move(name));
    i = end;
    if (i < head.size() && head[i] == '.') ++i;
    else break;
  }
  // A head naming only a table is refused, and both output strings are left untouched.
  if (names.size() != 2) return false;
  database = std::move(names[0]);
  table = std::move(names[1]);
  return true;
}

std::string BatchStatement(const std::vector<std::string_view>& rows) {
  // A lone row goes out unchanged, without being split.
  if (rows.size() == 1) return std::string(rows.front());
  std::string statement;
  std::size_t bytes = 0;
  // Counting every head makes this an upper bound, so appending does not reallocate.
  for (std::string_view row : rows) bytes += row.size();
  statement.reserve(bytes);
  bool first = true;
  for (std::string_view row : rows) {
    const std::optional<RowInsert> insert = SplitRowInsert(row);
    if (!insert) continue;  // ForEachBatch never puts one here
    if (first) {
      statement += insert->head;
    } else {
      statement += ',';
    }
    statement += insert->row;
    first = false;
  }
  statement += ';';
  return statement;
}

}  // namespace qm
