/*
 * Turns a batch of single-row INSERTs into one parametrised statement plus column-wise arrays of
 * values. ReadRow parses each row into views over the caller's text, appended to one flat list in
 * which value c of row r sits at r * width + c. BatchParameters then walks that list by column:
 * first to settle which columns are DEFAULT, next to fix each column's type and slot width, last
 * to copy the bytes. Sizes are settled before any value is copied, so a batch over the limit is
 * turned down without building its arrays.
 */
#include "execute/row_parameters.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "execute/row_batches.h"

namespace qm {
namespace {

enum class Form : std::uint8_t { Null, Default, Quoted, HexText, HexBinary };

// One value as written: its form and the text between the quotes.
struct Written {
  // ReadRow's NULL branch relies on this default: it only moves past the word and leaves the form
  // unset.
  Form form = Form::Null;
  std::string_view inside;
  // The size once decoded: two hex digits make one byte, and NULL or DEFAULT gives 0 because
  // `inside` is empty.
  std::size_t Bytes() const { return form == Form::Quoted ? inside.size() : inside.size() / 2; }
};

// Returns -1 for a character that is no hex digit. ReadRow checks every digit with it, so
// BatchParameters can decode later without checking again.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The values of "(v,v,...)" appended to `out`; false for anything else.
bool ReadRow(std::string_view row, std::vector<Written>& out) {
  constexpr std::string_view kNull = "NULL";
  constexpr std::string_view kDefault = "DEFAULT";
  constexpr std::string_view kTextHex = "_utf8mb4 X'";
  constexpr std::string_view kHex = "X'";
  if (row.size() < 2 || row.front() != '(' || row.back() != ')') return false;
  std::size_t i = 1;
  while (true) {
    Written value;
    const std::string_view rest = row.substr(i);
    if (rest.starts_with(kNull)) {
      i += kNull.size();
    } else if (rest.starts_with(kDefault)) {
      value.form = Form::Default;
      i += kDefault.size();
    } else if (rest.starts_with('\'')) {
      // The comparison quotes a text only when it holds no quote and no
      // backslash: a quote ends it, and a backslash would mean another writer.
      const std::size_t end = row.find('\'', i + 1);
      // A doubled quote is not accepted either: in 'a''b' the value ends after a, and the next
      // character is then neither ',' nor ')', which fails the row.
      if (end == std::string_view::npos) return false;
      value.form = Form::Quoted;
      value.inside = row.substr(i + 1, end - i - 1);
      if (value.inside.find('\\') != std::string_view::npos) return false;
      i = end + 1;
    } else if (rest.starts_with(kTextHex) || rest.starts_with(kHex)) {
      const bool text = rest.starts_with(kTextHex);
      const std::size_t start = i + (text ? kTextHex : kHex).size();
      const std::size_t end = row.find('\'', start);
      if (end == std::string_view::npos || (end - start) % 2 != 0) return false;
      value.form = text ? Form::HexText : Form::HexBinary;
      value.inside = row.substr(start, end - start);
      for (char c : value.inside) {
        if (HexDigit(c) < 0) return false;
      }
      i = end + 1;
    } else {
      return false;
    }
    out.push_back(value);
    if (i >= row.size()) return false;
    // The closing parenthesis must be the last character, so text after the list fails the row
    // instead of being dropped.
    if (row[i] == ')') return i + 1 == row.size();
    if (row[i] != ',') return false;
    ++i;
  }
}

}  // namespace

// `statement` is written only on success, whereas `columns` may already be resized and partly set
// when a later check returns false; callers must ignore it then.
bool BatchParameters(const std::vector<std::string_view>& rows, std::size_t max_bytes, std::string& statement,
                     std::vector<db::ParameterColumn>& columns) {
  if (rows.empty()) return false;
  std::vector<Written> values;
  std::string_view head;
  std::size_t width = 0;  // values a row
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::optional<RowInsert> insert = SplitRowInsert(rows[r]);
    if (!insert) return false;
    if (r == 0) head = insert->head;
    if (insert->head != head || !ReadRow(insert->row, values)) return false;
    if (r == 0) width = values.size();
    // Checked after each row so that short and long rows cannot cancel out. With width 3, the
    // second row must bring the total to 6; a row of two values leaves 5 and fails.
    if (values.size() != width * (r + 1)) return false;
  }
  const std::size_t sets = rows.size();

  // A generated column is DEFAULT in every row: the statement says so
  // instead of taking a parameter.
  std::vector<bool> defaults(width, false);
  std::size_t parameters = 0;
  for (std::size_t c = 0; c < width; ++c) {
    std::size_t count = 0;
    for (std::size_t r = 0; r < sets; ++r) count += values[r * width + c].form == Form::Default ? 1 : 0;
    if (count != 0 && count != sets) return false;
    defaults[c] = count == sets;
    parameters += defaults[c] ? 0 : 1;
  }
  // An array needs a parameter to run once a set.
  if (parameters == 0) return false;

  // Elements left from an earlier batch are reused, so the loops below set width, binary, values
  // and lengths afresh for every column.
  columns.resize(parameters);
  std::size_t layout = 0;
  for (std::size_t c = 0, p = 0; c < width; ++c) {
    if (defaults[c]) continue;
    db::ParameterColumn& column = columns[p++];
    column.width = 0;
    // Stays unset while only NULLs are seen, since a NULL fits either type; a column of nothing
    // but NULLs ends up as text.
    std::optional<bool> binary;
    for (std::size_t r = 0; r < sets; ++r) {
      const Written& value = values[r * width + c];
      if (value.form == Form::Null) continue;
      const bool is_binary = value.form == Form::HexBinary;
      if (binary && *binary != is_binary) return false;
      binary = is_binary;
      column.width = std::max(column.width, value.Bytes());
    }
    column.binary = binary.value_or(false);
    column.width = std::max<std::size_t>(column.width, 1);  // a slot for NULLs and empty texts too
    // Every set takes the width of the column's longest value: 100 rows whose longest value is 5
    // bytes count as 500, however short the others are.
    layout += column.width * sets;
    if (layout > max_bytes) return false;
  }

  for (std::size_t c = 0, p = 0; c < width; ++c) {
    if (defaults[c]) continue;
    db::ParameterColumn& column = columns[p++];
    const std::size_t slot = column.width;
    column.values.assign(slot * sets, '\0');
    // -1 marks NULL and stays for the rows skipped below; an empty text gets length 0, which keeps
    // the two apart.
    column.lengths.assign(sets, -1);
    for (std::size_t r = 0; r < sets; ++r) {
      const Written& value = values[r * width + c];
      if (value.form == Form::Null) continue;
      char* to = column.values.data() + r * slot;
      if (value.form == Form::Quoted) {
        std::copy(value.inside.begin(), value.inside.end(), to);
      } else {
        // Two digits a byte: "41" gives 4 * 16 + 1 = 65, the letter A.
        for (std::size_t k = 0; k + 1 < value.inside.size(); k += 2) {
          *to++ = static_cast<char>(HexDigit(value.inside[k]) * 16 + HexDigit(value.inside[k + 1]));
        }
      }
      column.lengths[r] = static_cast<std::int64_t>(value.Bytes());
    }
  }

  // The first row's head serves for all, as the heads were found equal above. A middle generated
  // column gives `head(?,DEFAULT,?)`, its markers in the order of `columns`.
  statement.assign(head);
  statement += '(';
  for (std::size_t c = 0; c < width; ++c) {
    if (c > 0) statement += ',';
    statement += defaults[c] ? "DEFAULT" : "?";
  }
  statement += ')';
  return true;
}

}  // namespace qm
