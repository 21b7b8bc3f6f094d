#include "cli/data_option.h"

namespace qm::cli {
namespace {

// Reads one name starting at `pos`, up to (not including) a terminator in
// `stops` or the end. Advances `pos` past the name.
bool ReadName(std::string_view text, size_t& pos, std::string_view stops, std::string& name,
              std::string& error) {
  name.clear();
  if (pos < text.size() && text[pos] == '`') {
    ++pos;
    while (true) {
      if (pos >= text.size()) {
        error = "a back-quoted name is not closed";
        return false;
      }
      if (text[pos] == '`') {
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
    if (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) {
      error = "unexpected text after the back-quoted name `" + name + "`";
      return false;
    }
    return true;
  }
  while (pos < text.size() && stops.find(text[pos]) == std::string_view::npos) name += text[pos++];
  return true;
}

}  // namespace

Status ParseDataOption(std::string_view value, DataOption& parsed) {
  std::string error;
  auto refused = [&error] { return Status::Error(error); };
  DataOption option;
  size_t pos = 0;
  if (!ReadName(value, pos, ":", option.table, error)) return refused();
  if (pos >= value.size()) {
    error = "expected TABLE:COL1,COL2 (a table, a colon and its key columns)";
    return refused();
  }
  if (option.table.empty()) {
    error = "no table is named";
    return refused();
  }
  ++pos;  // the colon
  if (pos >= value.size()) {
    error = "no key column is named for table " + option.table;
    return refused();
  }
  while (true) {
    std::string column;
    if (!ReadName(value, pos, ",", column, error)) return refused();
    if (column.empty()) {
      error = "an empty column name in the key columns of table " + option.table;
      return refused();
    }
    for (const std::string& earlier : option.columns) {
      if (earlier == column) {
        error = "column " + column + " is named twice for table " + option.table;
        return refused();
      }
    }
    option.columns.push_back(std::move(column));
    if (pos >= value.size()) break;
    ++pos;  // the comma
    if (pos >= value.size()) {
      error = "an empty column name in the key columns of table " + option.table;
      return refused();
    }
  }
  parsed = std::move(option);
  return Status::Ok();
}

}  // namespace qm::cli
