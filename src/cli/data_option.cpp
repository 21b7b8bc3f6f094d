/*
 * Parses a table name and its key columns from one option value in a single left-to-right pass.
 * One helper reads each name and leaves the position on the separator or at the end of the text,
 * and the caller steps over the separator and decides whether another name must follow. The first
 * error ends the parse.
 */
#include "cli/data_option.h"

namespace qm::cli {
namespace {

// Reads one name starting at `pos`, up to (not including) a terminator in
// `stops` or the end. Advances `pos` past the name.
Status ReadName(std::string_view text, size_t& pos, std::string_view stops, std::string& name) {
  name.clear();
  if (pos < text.size() && text[pos] == '`') {
    ++pos;
    while (true) {
      if (pos >= text.size()) return Status::Error("a back-quoted name is not closed");
      if (text[pos] == '`') {
        // A doubled back quote is one literal quote, so it must be tested before the closing one:
        // `a``b` reads as a`b.
        if (pos + 1 < text.size() && text[pos + 1] == '`') {
          name += '`';
          pos += 2;
          continue;
        }
        ++pos;
        break;
      }
      name += text[pos++];
    }
    // After the closing quote only a separator or the end may come, so `a`b is refused.
    if (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) {
      return Status::Error("unexpected text after the back-quoted name `" + name + "`");
    }
    return Status::Ok();
  }
  while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) name += text[pos++];
  return Status::Ok();
}

}  // namespace

// The result is built in a local and moved out at the end, so a failed parse leaves the caller's
// value untouched. Quoting lets a table name hold a colon, as in `a:b`:id.
Status ParseDataOption(std::string_view value, DataOption& parsed) {
  DataOption option;
  size_t pos = 0;
  if (Status s = ReadName(value, pos, ":", option.table); !s.ok()) return s;
  // The name ended without meeting a colon, which also covers an empty value.
  if (pos >= value.size()) {
    return Status::Error("expected TABLE:COL1,COL2 (a table, a colon and its key columns)");
  }
  if (option.table.empty()) {
    return Status::Error("no table is named");
  }
  ++pos;  // the colon
  if (pos >= value.size()) {
    return Status::Error("no key column is named for table " + option.table);
  }
  while (true) {
    std::string column;
    if (Status s = ReadName(value, pos, ",", column); !s.ok()) return s;
    if (column.empty()) {
      return Status::Error("an empty column name in the key columns of table " + option.table);
    }
    for (const std::string& earlier : option.columns) {
      if (earlier == column) {
        return Status::Error("column " + column + " is named twice for table " + option.table);
      }
    }
    option.columns.push_back(std::move(column));
    // The text may end only straight after a column name, so "t:a,b" passes while "t:a," is
    // refused.
    if (pos >= value.size()) break;
    ++pos;  // the comma
    if (pos >= value.size()) {
      return Status::Error("an empty column name in the key columns of table " + option.table);
    }
  }
  parsed = std::move(option);
  return Status::Ok();
}

}  // namespace qm::cli
