#include "data/unique_move_reads.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "data/key_condition.h"
#include "data/statement_failure.h"
#include "data/unique_moves.h"
#include "data/value_literal.h"
#include "db/quoting.h"
#include "script/script_item.h"

namespace qm {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool InKey(const std::vector<std::string>& key_columns, const std::string& name) {
  for (const std::string& k : key_columns) {
    if (SameColumnName(k, name)) return true;
  }
  return false;
}

// The fractional digits of a "datetime(3)"-like column type; 0 without.
std::string Precision(const std::string& column_type) {
  const std::size_t open = column_type.find('(');
  if (open == std::string::npos) return "0";
  std::string digits;
  for (std::size_t i = open + 1; i < column_type.size() && std::isdigit(static_cast<unsigned char>(column_type[i])); ++i) {
    digits += column_type[i];
  }
  return digits.empty() ? "0" : digits;
}

// `expression` (a value or the column itself) as the destination's column
// holds it, cut to the index's prefix, normalised as the index compares it:
// text in the column's character set and collation, dates and times at the
// column's precision, so that a value and the column's own reading agree.
std::string IndexedForm(const std::string& expression, const TableColumn& column, std::size_t prefix) {
  std::string value = expression;
  const std::string& type = column.DataType;
  if (!column.Charset.empty() && IsPlainName(column.Charset) && IsPlainName(column.Collation)) {
    value = "CONVERT(" + value + " USING " + column.Charset + ") COLLATE " + column.Collation;
  } else if (type == "datetime" || type == "timestamp") {
    value = "CAST(" + value + " AS DATETIME(" + Precision(column.ColumnType) + "))";
  } else if (type == "time") {
    value = "CAST(" + value + " AS TIME(" + Precision(column.ColumnType) + "))";
  } else if (type == "date") {
    value = "CAST(" + value + " AS DATE)";
  }
  if (prefix > 0) value = "LEFT(" + value + "," + std::to_string(prefix) + ")";
  return NormalizedKeyExpression(value, column);
}

// A source row's value (a generated column's as the source computed it) as
// a literal of the read that normalises the values the UPDATEs leave. The
// literals of one column are all of one form, so the rows they make up
// stand in one column of one type: text as hex in utf8mb4 (a quoted literal
// would bear the session's collation, and its hex form the character set's),
// BIT as its number (a hex string would stay a string there).
std::string AfterLiteral(const std::optional<std::string>& value, const TableColumn& column,
                         const std::vector<std::string>& key_columns) {
  if (!value) return "NULL";
  if (ReadAsOwnBytes(column, key_columns)) return "_" + column.Charset + " " + InsertValueLiteral(value, ValueKind::Binary);
  switch (column.Kind()) {
    case ValueKind::Text: return "_utf8mb4 " + InsertValueLiteral(value, ValueKind::Binary);
    case ValueKind::Bit: return KeyValueLiteral(*value, ValueKind::Bit);
    default: return InsertValueLiteral(value, column.Kind());
  }
}

// Cuts items 0..count into runs of at most `rows` items and about `bytes`
// bytes (`size(i)` each; an item larger than that goes alone) and calls
// `flush(begin, end)` with each, stopping at the first failure.
template <class Size, class Flush>
Status InBatches(std::size_t count, std::size_t rows, std::size_t bytes, const Size& size, const Flush& flush) {
  std::size_t begin = 0;
  std::size_t held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t grown = held + size(i);
    if (i > begin && (i - begin >= rows || grown > bytes)) {
      if (Status s = flush(begin, i); !s.ok()) return s;
      begin = i;
      held = 0;
    }
    held += size(i);
  }
  if (begin < count) return flush(begin, count);
  return Status::Ok();
}

}  // namespace

Status UniqueMoveList::Plan(db::DbConnection* destination, const std::string& destination_db, const std::string& table,
                            const std::vector<std::vector<std::string>>& source_indexes,
                            const std::vector<TableColumn>& source_columns,
                            const std::vector<TableColumn>& destination_columns,
                            const std::vector<std::string>& key_columns) {
  parts_.clear();
  indexes_.clear();
  updates_.clear();
  key_columns_ = key_columns;
  source_width_ = source_columns.size();
  if (destination_columns.empty()) return Status::Ok();  // no table there: nothing is updated
  std::vector<std::vector<std::pair<std::string, std::size_t>>> indexes;
  for (const auto& index : source_indexes) {
    indexes.emplace_back();
    for (const std::string& column : index) indexes.back().emplace_back(column, 0);
  }
  std::vector<TableIndex> own;
  if (Status read = ReadIndexes(destination, destination_db, table, own); !read.ok()) {
    return StatementFailure("destination", read);
  }
  for (const TableIndex& index : own) {
    if (!index.Unique) continue;
    indexes.emplace_back();
    for (std::size_t c = 0; c < index.Columns.size(); ++c) {
      indexes.back().emplace_back(index.Columns[c], index.Prefix[c]);
    }
  }

  for (const auto& index : indexes) {
    std::vector<std::size_t> positions;
    bool usable = true;
    bool beyond_key = false;
    for (const auto& [name, prefix] : index) {
      const TableColumn* column = FindColumn(destination_columns, name);
      if (column == nullptr) {
        // A system-versioned table's implicit row_end (or row_start): the
        // current rows share it, so the index's other columns decide.
        if (SameColumnName(name, "row_end") || SameColumnName(name, "row_start")) continue;
        usable = false;  // a column the destination lacks: no such index there
        break;
      }
      if (column->RowPeriod) continue;
      Part part;
      part.destination = column;
      part.prefix = prefix;
      if (!InKey(key_columns, column->Name)) {
        beyond_key = true;
        const TableColumn* source = FindColumn(source_columns, column->Name);
        if (source != nullptr) {
          part.source = source;
          part.source_at = static_cast<std::size_t>(source - source_columns.data());
        }
      }
      std::size_t at = 0;
      while (at < parts_.size() && !(parts_[at] == part)) ++at;
      if (at == parts_.size()) parts_.push_back(part);
      positions.push_back(at);
    }
    if (!usable || !beyond_key || positions.empty()) continue;
    bool known = false;
    for (const auto& other : indexes_) known = known || other == positions;
    if (!known) indexes_.push_back(std::move(positions));
  }
  if (indexes_.empty()) parts_.clear();
  return Status::Ok();
}

void UniqueMoveList::Record(std::size_t offset, const FetchedRow& destination_key, const FetchedRow& source_row) {
  const auto end = source_row.begin() + static_cast<long>(std::min(source_width_, source_row.size()));
  updates_.push_back({offset, destination_key, FetchedRow(source_row.begin(), end)});
}

Status UniqueMoveList::Order(db::DbConnection* destination, const std::string& destination_table,
                             const std::vector<KeyColumn>& keys, std::size_t batch_rows, std::size_t batch_bytes,
                             const Writers& writers, std::string& deletes, std::string& updates) const {
  // One UPDATE alone takes no value from another.
  if (updates_.size() < 2 || indexes_.empty()) return Status::Ok();
  batch_rows = std::max<std::size_t>(batch_rows, 1);
  const std::size_t n = updates_.size();

  // The destination's current values, by the rows' keys as read.
  std::vector<std::string> key_columns;
  std::vector<std::string> read_list;
  for (const KeyColumn& k : keys) {
    key_columns.push_back(k.destination_column);
    read_list.push_back(k.destination_column);
  }
  for (const Part& part : parts_) {
    read_list.push_back(IndexedForm(db::BackQuoted(part.destination->Name), *part.destination, part.prefix));
  }
  // And as they are, for the columns an UPDATE sets: where the UPDATE writes
  // the same, the normal form stays.
  for (const Part& part : parts_) {
    if (part.source_at != kNone) read_list.push_back(db::BackQuoted(part.destination->Name));
  }
  const std::string read_head = "SELECT " + JoinedList(read_list) + " FROM " + destination_table + " WHERE ";
  auto has_null = [](const FetchedRow& key) {
    for (const auto& v : key) {
      if (!v) return true;
    }
    return false;
  };
  auto key_literals = [&keys](const FetchedRow& key) {
    std::vector<std::string> literals;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      literals.push_back(KeyValueLiteral(key[k].value_or(std::string()), keys[k].destination_column_kind));
    }
    return literals;
  };
  std::map<FetchedRow, std::vector<std::optional<std::string>>> before;
  Status read = InBatches(
      n, batch_rows, batch_bytes,
      [&](std::size_t i) {
        std::size_t size = 8;
        for (const auto& v : updates_[i].key) size += v ? v->size() + 4 : 4;
        return size;
      },
      [&](std::size_t begin, std::size_t end) -> Status {
        // A key holding NULL is found by <=>, the others by one IN list.
        std::vector<std::vector<std::string>> listed;
        std::string where;
        for (std::size_t i = begin; i < end; ++i) {
          if (has_null(updates_[i].key)) {
            where += (where.empty() ? "(" : " OR (") + writers.key_match(updates_[i].key) + ")";
          } else {
            listed.push_back(key_literals(updates_[i].key));
          }
        }
        if (!listed.empty()) where = KeyIn(key_columns, listed) + (where.empty() ? "" : " OR " + where);
        const std::string statement = read_head + where;
        std::vector<FetchedRow> rows;
        if (!db::Query(destination, statement) || !FetchRows(destination, rows)) {
          return StatementFailure("destination", statement);
        }
        for (FetchedRow& row : rows) {
          FetchedRow key(row.begin(), row.begin() + static_cast<long>(keys.size()));
          before[std::move(key)] = FetchedRow(row.begin() + static_cast<long>(keys.size()), row.end());
        }
        return Status::Ok();
      });
  if (!read.ok()) return read;

  // What each row holds after its UPDATE: what it holds now where the
  // UPDATE writes the same text (or leaves the column alone), else to be
  // normalised.
  std::vector<const FetchedRow*> held(n, nullptr);
  std::vector<std::vector<std::optional<std::string>>> left(n, std::vector<std::optional<std::string>>(parts_.size()));
  std::vector<std::size_t> changed;  // the rows with a value to normalise
  for (std::size_t i = 0; i < n; ++i) {
    auto found = before.find(updates_[i].key);
    if (found != before.end()) held[i] = &found->second;
    bool same = held[i] != nullptr;
    std::size_t raw = parts_.size();
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      if (held[i] != nullptr) left[i][p] = held[i]->at(p);
      if (parts_[p].source_at == kNone) continue;
      same = same && held[i]->at(raw++) == updates_[i].values.at(parts_[p].source_at);
    }
    if (!same) changed.push_back(i);
  }

  // The values the UPDATEs leave, normalised by the same server: one row per
  // UPDATE, led by its number, in a derived table of plain literals (so the
  // server parses the normalising expressions once per statement, not once
  // per row).
  std::string outer = "SELECT n";
  std::vector<std::string> names;
  for (const Part& part : parts_) {
    if (part.source_at == kNone) continue;
    names.push_back("c" + std::to_string(names.size()));
    outer += "," + IndexedForm(names.back(), *part.destination, part.prefix);
  }
  auto literals = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const Part& part : parts_) {
      if (part.source_at != kNone) out.push_back(AfterLiteral(updates_[i].values.at(part.source_at), *part.source, key_columns_));
    }
    return out;
  };
  read = InBatches(
      changed.size(), batch_rows, batch_bytes,
      [&](std::size_t c) {
        std::size_t size = 24;
        for (const Part& part : parts_) {
          if (part.source_at == kNone) continue;
          const std::optional<std::string>& v = updates_[changed[c]].values.at(part.source_at);
          size += 2 * (v ? v->size() : 0) + 24;
        }
        return size;
      },
      [&](std::size_t begin, std::size_t end) -> Status {
        std::string statement = outer + " FROM (";
        for (std::size_t c = begin; c < end; ++c) {
          // The first row names the columns.
          const bool first = c == begin;
          statement += (first ? "SELECT " : " UNION ALL SELECT ") + std::to_string(changed[c]) + (first ? " AS n" : "");
          const std::vector<std::string> values = literals(changed[c]);
          for (std::size_t v = 0; v < names.size(); ++v) {
            statement += "," + values[v] + (first ? " AS " + names[v] : std::string());
          }
        }
        statement += ") AS moved";
        std::vector<FetchedRow> rows;
        if (!db::Query(destination, statement) || !FetchRows(destination, rows)) {
          return StatementFailure("destination", statement);
        }
        for (const FetchedRow& row : rows) {
          std::size_t i = 0;
          for (char c : row.at(0).value_or("")) i = i * 10 + static_cast<std::size_t>(c - '0');
          if (i >= n) continue;
          std::size_t next = 1;
          for (std::size_t p = 0; p < parts_.size(); ++p) {
            if (parts_[p].source_at != kNone) left[i][p] = next < row.size() ? row[next++] : std::nullopt;
          }
        }
        return Status::Ok();
      });
  if (!read.ok()) return read;

  // Each index's tuple before and after; 'N' is a NULL's normal form, which
  // no other value's is (NormalizedKeyExpression).
  auto tuple = [](const std::vector<std::size_t>& index, const auto& values) -> std::optional<std::string> {
    std::string text;
    for (std::size_t p : index) {
      const std::optional<std::string>& v = values.at(p);
      if (!v || *v == "N") return std::nullopt;
      text += *v;
      text += '\x1f';
    }
    return text;
  };
  std::vector<UniqueMove> moves(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& index : indexes_) {
      moves[i].before.push_back(held[i] == nullptr ? std::nullopt : tuple(index, *held[i]));
      moves[i].after.push_back(tuple(index, left[i]));
    }
  }
  const UniqueMoveOrder order = OrderUniqueMoves(moves);
  if (order.Unchanged()) return Status::Ok();

  auto statement_of = [&](std::size_t i) {
    const std::size_t begin = updates_[i].offset;
    const std::size_t end = i + 1 < n ? updates_[i + 1].offset : updates.size();
    return std::string_view(updates).substr(begin, end - begin);
  };
  std::string ordered;
  ordered.reserve(updates.size());
  for (std::size_t i : order.updates) ordered += statement_of(i);
  for (std::size_t i : order.replaced) {
    const std::string alias(kReplacedRowAlias);
    deletes += "DELETE " + alias + " FROM " + destination_table + " AS " + alias + " WHERE " +
               writers.key_match(updates_[i].key) + ";";
    deletes += StatementSeparator;
    writers.insert(updates_[i].values, ordered);
  }
  updates = std::move(ordered);
  return Status::Ok();
}

}  // namespace qm
