/*
 * Finds row statements too large for the destination's packet limit and words the error for the
 * first of them. CheckRowSizes reads the limit, scans the statements of the row entries, and keeps
 * a copy of the first oversize one while counting the rest. Only when there is one does KeyText
 * query the source, if need be, and pair column names with the values cut out by RowValueTexts.
 * The key is a help to the reader: when it cannot be worked out, the message goes without it.
 */
#include "execute/row_sizes.h"

#include <optional>
#include <vector>

#include "db/catalogue.h"
#include "db/quoting.h"
#include "execute/row_batches.h"
#include "execute/run_summary.h"
#include "script/entry_statements.h"

namespace qm {
namespace {

// A failed query, no row, or a text that does not start with a digit gives 0, which CheckRowSizes
// takes as unknown. The query is finished on every path, so the connection can be used for the
// next one.
std::size_t PacketLimit(db::DbConnection* destination) {
  std::size_t packet = 0;
  if (db::Query(destination, "SELECT @@max_allowed_packet") && db::NextRow(destination)) {
    for (char c : db::ColumnText(destination, 0)) {
      if (c < '0' || c > '9') break;
      packet = packet * 10 + static_cast<std::size_t>(c - '0');
    }
  }
  db::FinishQuery(destination);
  return packet;
}

// The names of a head's column list "INSERT INTO `d`.`t` (`a`,`b`) VALUES";
// empty when it has none.
std::vector<std::string> ListedColumns(std::string_view head) {
  // Commas split names only outside back-quotes, and a doubled back-quote inside a name stands for
  // one: `a``b`,`c` gives a`b and c.
  std::vector<std::string> names;
  const size_t open = head.rfind(" (");
  const size_t close = head.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return names;
  std::string name;
  bool quoted = false;
  for (size_t i = open + 2; i < close; ++i) {
    const char c = head[i];
    if (c == '`') {
      if (quoted && i + 1 < close && head[i + 1] == '`') {
        name += '`';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (quoted) {
      name += c;
    } else if (c == ',') {
      names.push_back(std::move(name));
      name.clear();
    }
  }
  // The last name has no comma after it, so it is added here.
  names.push_back(std::move(name));
  return names;
}

// A text written as hex (X'...', with or without a character set
// introducer) shown as the quoted text it holds, when that is printable
// UTF-8; anything else as written.
std::string Readable(const std::string& value) {
  // `at` is where the X must stand: 0, or just past the space that follows an introducer such as
  // _utf8mb4.
  size_t at = 0;
  if (!value.empty() && value[0] == '_') {
    at = value.find(' ');
    if (at == std::string::npos) return value;
    ++at;
  }
  if (value.size() < at + 3 || value[at] != 'X' || value[at + 1] != '\'' || value.back() != '\'') return value;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  // Takes off X' and the closing quote: X'4142' has 7 characters, which leaves 4 digits and in the
  // end shows 'AB'.
  const std::string digits = value.substr(at + 2, value.size() - at - 3);
  if (digits.size() % 2 != 0) return value;
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int high = digit(digits[i]), low = digit(digits[i + 1]);
    if (high < 0 || low < 0) return value;
    bytes += static_cast<char>(high * 16 + low);
  }
  std::string quoted = "'";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7f) return value;
    if (c >= 0x80) {
      // The lead byte gives the character's length; 0x80 to 0xC1 cannot start one, so such a value
      // stays as hex. The size check keeps the loop below within `bytes`.
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      if (length == 0 || i + length > bytes.size()) return value;
      for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return value;
      }
      quoted.append(bytes, i, length);
      i += length - 1;
      continue;
    }
    if (c == '\'') quoted += '\'';
    quoted += static_cast<char>(c);
  }
  return quoted + "'";
}

// A value for a message: at most 64 bytes of it, cut on a character boundary.
std::string ShortValue(std::string value) {
  // Made readable before it is measured, so the limit counts the text's own bytes rather than two
  // hex digits for each.
  value = Readable(value);
  constexpr size_t kMost = 64;
  if (value.size() <= kMost) return value;
  // `end` moves back while it points at a continuation byte: if a two-byte character starts at 63,
  // the cut falls at 63 and the character is left out whole. The dots come on top of the limit.
  size_t end = kMost;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end) + "...";
}

// " (key `id` = 42)", or "" when the key values cannot be found.
std::string KeyText(db::DbConnection* source, const DataTableSelection& selection, const std::string& table,
                    std::string_view statement) {
  const std::optional<RowInsert> insert = SplitRowInsert(statement);
  if (!insert) return {};
  const DataTableEntry* entry = nullptr;
  for (const DataTableEntry& e : selection) {
    if (e.TableName == table) entry = &e;
  }
  if (entry == nullptr || entry->KeyColumns.empty()) return {};
  std::vector<std::string> columns = ListedColumns(insert->head);
  // The source is asked for its column order only when the statement lists no columns itself.
  if (columns.empty() && !db::ReadColumnNames(source, table, columns).ok()) return {};
  const std::vector<std::string> values = RowValueTexts(insert->row);
  // Names and values are paired by position, so with different counts a key could be shown with
  // another column's value.
  if (values.size() != columns.size()) return {};
  std::string names, shown;
  for (const std::string& key : entry->KeyColumns) {
    size_t at = 0;
    while (at < columns.size() && columns[at] != key) ++at;
    if (at == columns.size()) return {};
    names += (names.empty() ? "" : ", ") + db::BackQuoted(key);
    shown += (shown.empty() ? "" : ", ") + ShortValue(values[at]);
  }
  // A key of several columns is shown as (key (`a`, `b`) = (1, 'x')).
  if (entry->KeyColumns.size() > 1) {
    names = "(" + names + ")";
    shown = "(" + shown + ")";
  }
  return " (key " + names + " = " + shown + ")";
}

}  // namespace

// Splits at commas outside quotes and keeps quotes and escapes in the values. "()" yields one
// empty value, whereas a text without the outer parentheses yields none.
std::vector<std::string> RowValueTexts(std::string_view row) {
  std::vector<std::string> values;
  if (row.size() < 2 || row.front() != '(' || row.back() != ')') return values;
  row = row.substr(1, row.size() - 2);
  std::string value;
  char quote = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quote != 0) {
      value += c;
      // Handled before the closing quote, so that a quote after a backslash does not end the
      // value.
      if (c == '\\' && i + 1 < row.size()) {
        value += row[++i];
      } else if (c == quote) {
        // A doubled quote is part of the text: 'it''s' stays one value.
        if (i + 1 < row.size() && row[i + 1] == quote) {
          value += row[++i];
        } else {
          quote = 0;
        }
      }
    } else if (c == ',') {
      values.push_back(std::move(value));
      value.clear();
    } else {
      if (c == '\'' || c == '"') quote = c;
      value += c;
    }
  }
  values.push_back(std::move(value));
  return values;
}

Status CheckRowSizes(db::DbConnection* source, db::DbConnection* destination, const DataTableSelection& selection,
                     const ScriptList& scripts) {
  // Without row entries the destination is not queried at all.
  bool any_rows = false;
  for (const ScriptItem& item : scripts) any_rows = any_rows || item.Kind == EntryKind::Rows;
  if (!any_rows) return Status::Ok();
  const std::size_t packet = PacketLimit(destination);
  if (packet == 0) return Status::Ok();
  // With a limit of 1000 this is 998: a statement of 998 bytes passes and one of 999 is reported.
  const std::size_t largest = LargestStatementFor(packet);

  const ScriptItem* first_item = nullptr;
  std::string first_statement;  // a copy: a kept entry's statements are read back a block at a time
  size_t first_row = 0;
  size_t oversize = 0;
  for (const ScriptItem& item : scripts) {
    if (item.Kind != EntryKind::Rows) continue;
    // Starts again for each entry and skips empty pieces, so the number reported is the row's
    // place within its own entry.
    size_t row = 0;
    const Status read = ForEachEntryStatement(item, [&](std::string_view piece) {
      const std::string_view statement = row_batch_detail::Trimmed(piece);
      if (statement.empty()) return true;
      ++row;
      if (statement.size() <= largest) return true;
      // The scan goes on after the first hit, because the message also says how many more rows are
      // too large.
      if (oversize++ == 0) {
        first_item = &item;
        first_statement = statement;
        first_row = row;
      }
      return true;
    });
    // A failed read ends the check with that error, even when an oversize row was already found,
    // since the count would be incomplete.
    if (!read.ok()) return read;
  }
  if (oversize == 0) return Status::Ok();

  std::string message = "Row " + CountText(first_row) + " of table " + db::BackQuoted(first_item->ObjectName) +
                        KeyText(source, selection, first_item->ObjectName, first_statement) +
                        " needs a statement of " + CountText(first_statement.size()) +
                        " bytes; the destination's max_allowed_packet is " + CountText(packet) +
                        " bytes, and the server would refuse the statement and drop the connection";
  // The first row is already named, so only the others are counted: 2 gives "1 more row is", 3
  // gives "2 more rows are".
  if (oversize > 1) {
    message += " (" + CountText(oversize - 1) + (oversize == 2 ? " more row is" : " more rows are") + " as large)";
  }
  message += ". Nothing was run: raise max_allowed_packet on the destination, or leave the table out of the data "
             "comparison";
  return Status::Error(std::move(message));
}

}  // namespace qm
