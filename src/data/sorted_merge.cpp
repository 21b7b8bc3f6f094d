#include "data/sorted_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "data/key_condition.h"
#include "data/statement_failure.h"
#include "data/value_literal.h"

namespace qm {
namespace {

constexpr int kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE
// Sample points aimed at: the finest cut of the pieces.
constexpr double kSamplePoints = 4096;
// What a row is taken to weigh until one has been measured; a table the
// server estimates at half the budget by this weight is read in one piece.
constexpr double kGuessedRowBytes = 512;
// Source rows matched at once (whole key groups).
constexpr std::size_t kBatchRows = 1024;

// One side's index columns, in index order, as STATISTICS lists them.
struct IndexColumns {
  std::string name;
  std::string type;
  std::vector<std::string> columns;
  std::vector<bool> prefix;
};

Status ReadIndexes(db::DbConnection* connection, const std::string& database, const std::string& table,
                   std::vector<IndexColumns>& indexes) {
  const std::string statement =
      "SELECT TABLE_NAME, INDEX_NAME, INDEX_TYPE, COLUMN_NAME, SUB_PART FROM information_schema.STATISTICS WHERE "
      "TABLE_SCHEMA = " + TextLiteral(database) + " AND TABLE_NAME = " + TextLiteral(table) +
      " ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX";
  if (!db::Query(connection, statement)) return db::LastFailure().WithStatement(statement);
  struct Row {
    std::string table, index, type, column;
    bool prefix;
  };
  std::vector<Row> found;
  while (db::NextRow(connection)) {
    Row row;
    row.table = db::ColumnText(connection, 0);
    row.index = db::ColumnText(connection, 1);
    row.type = db::ColumnText(connection, 2);
    row.column = db::ColumnText(connection, 3);
    row.prefix = db::ColumnValue(connection, 4).has_value();
    found.push_back(std::move(row));
  }
  const bool complete = db::RowsComplete(connection);
  db::FinishQuery(connection);
  if (!complete) return db::LastFailure().WithStatement(statement);
  // The lookup may ignore letter case: the exact name wins, as for the columns.
  std::string chosen = found.empty() ? std::string() : found.front().table;
  for (const Row& row : found) {
    if (row.table == table) chosen = row.table;
  }
  for (Row& row : found) {
    if (row.table != chosen) continue;
    if (indexes.empty() || indexes.back().name != row.index) indexes.push_back({row.index, row.type, {}, {}});
    indexes.back().columns.push_back(std::move(row.column));
    indexes.back().prefix.push_back(row.prefix);
  }
  return Status::Ok();
}

bool HasUsableIndex(const std::vector<IndexColumns>& indexes, const std::vector<std::string>& key) {
  for (const IndexColumns& index : indexes) {
    if (index.type != "BTREE" || index.columns.size() < key.size()) continue;
    bool leads = true;
    for (size_t k = 0; k < key.size() && leads; ++k) {
      leads = SameColumnName(index.columns[k], key[k]) && !index.prefix[k];
    }
    if (leads) return true;
  }
  return false;
}

std::string Sides(const MergeChoice& choice) {
  if (!choice.source_indexed && !choice.destination_indexed) return "on either side";
  return choice.source_indexed ? "on the destination" : "on the source";
}

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", value);
  return text;
}

class Merge {
 public:
  Merge(const MergeTable& table, const MergeChoice& choice, MergeWriter& writer)
      : t_(table),
        order_(choice.order),
        writer_(writer),
        keys_(table.keys->size()),
        sync_(table.rows == RowMode::Sync),
        source_indexed_(choice.source_indexed),
        destination_order_at_(sync_ ? keys_ : 0) {
    for (size_t k = 0; k < keys_; ++k) {
      const KeyColumn& key = (*t_.keys)[k];
      source_where_.push_back(key.source_where);
      source_order_.push_back(order_[k].source);
      destination_where_.push_back(key.destination);
      destination_order_.push_back(order_[k].destination);
      if (key.destination_nullable) destination_nullable_ = true;
      const TableColumn* column = FindColumn(*t_.source_columns, key.source_name);
      if (column != nullptr && column->Nullable) source_nullable_ = true;
    }
  }

  Status Run(bool& disagreed);

 private:
  // A source row to be written whole: an INSERT, or an UPDATE of the
  // destination row `destination` (-1 for none).
  struct Wanted {
    size_t source;
    long destination;
  };

  // Compares the keys of two rows, each from its own position.
  int Compare(const FetchedRow& a, size_t at_a, const FetchedRow& b, size_t at_b) const {
    for (size_t k = 0; k < keys_; ++k) {
      const int c = CompareKeyValues(order_[k].kind, a[at_a + k].value_or(std::string()),
                                     b[at_b + k].value_or(std::string()));
      if (c != 0) return c;
    }
    return 0;
  }
  // The key's order values (and the digest under sync) from `at` on, as one
  // text that is equal for rows the merge matches.
  std::string Identity(const FetchedRow& row, size_t at) const {
    std::string out;
    for (size_t k = 0; k <= keys_; ++k) {
      if (k == keys_ && !sync_) break;
      const std::string& v = row[at + k] ? *row[at + k] : std::string();
      out += std::to_string(v.size());
      out += ':';
      out += v;
    }
    return out;
  }
  Status Sample(std::vector<FetchedRow>& boundaries, double& rows_per_point);
  std::string Range(bool source, const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper) const;
  Status ReadKeys(bool source, const std::string& where, std::vector<FetchedRow>& rows);
  Status Piece(const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper,
               std::vector<FetchedRow>& destination, const std::function<Status()>& destination_read,
               const std::function<void(double)>& keys_merged, bool& disagreed);
  void Flush(const std::vector<FetchedRow>& destination);
  Status WriteWanted(const std::optional<FetchedRow>& lower, const std::vector<FetchedRow>& source,
                     const std::vector<FetchedRow>& destination);
  Status ReadWhole(const std::string& where, const std::vector<FetchedRow>& source,
                   const std::vector<Wanted>& wanted, size_t from, size_t to,
                   const std::vector<FetchedRow>& destination);

  const MergeTable& t_;
  const std::vector<KeyOrderColumn>& order_;
  MergeWriter& writer_;
  const size_t keys_;
  const bool sync_;
  const bool source_indexed_;
  const size_t destination_order_at_;  // where a destination row's key order values start
  std::vector<std::string> source_where_, source_order_, destination_where_, destination_order_;
  bool source_nullable_ = false;
  bool destination_nullable_ = false;
  bool destination_missing_ = false;

  // The batch being matched: source and destination rows by their place in
  // the piece, with their group's number as key.
  std::vector<size_t> batch_source_;
  std::vector<MatchedRow> matched_source_;
  std::vector<size_t> batch_destination_;
  std::vector<MatchedRow> matched_destination_;
  std::vector<Wanted> wanted_;  // of the piece
  std::uint64_t group_ = 0;
  std::uint64_t source_rows_ = 0;
  double whole_row_bytes_ = 0;  // what a whole source row weighed so far (0: not measured)
};

// Piece boundaries: the keys of a sample of the source's rows, in the source
// server's order, each once.
Status Merge::Sample(std::vector<FetchedRow>& boundaries, double& rows_per_point) {
  rows_per_point = 0;
  const double budget = static_cast<double>(std::max<std::size_t>(t_.piece_bytes, 1));
  if (static_cast<double>(t_.rows_estimate) * kGuessedRowBytes <= budget / 2) return Status::Ok();
  const double share = std::min(1.0, kSamplePoints / static_cast<double>(t_.rows_estimate));
  rows_per_point = 1.0 / share;
  std::string statement = "SELECT " + JoinedList(source_where_) + "," + JoinedList(source_order_) + " FROM " +
                          t_.source_table + " WHERE ";
  if (source_nullable_) statement += AllNotNull(source_where_) + " AND ";
  std::vector<std::string> server_order;
  for (const KeyColumn& key : *t_.keys) server_order.push_back(key.source_order);
  statement += "RAND(1) < " + Number(share) + " ORDER BY " + JoinedList(server_order);
  std::vector<FetchedRow> rows;
  if (!db::Query(t_.source, statement) || !FetchRows(t_.source, rows)) return StatementFailure("source", statement);
  for (FetchedRow& row : rows) {
    if (!boundaries.empty() && Compare(boundaries.back(), keys_, row, keys_) == 0) continue;
    boundaries.push_back(std::move(row));
  }
  return Status::Ok();
}

// "(key > lower) AND (key <= upper)" on one side, with the boundaries' values
// (a source row's key values first) as that side's literals; NULL keys left out.
std::string Merge::Range(bool source, const std::optional<FetchedRow>& lower,
                         const std::optional<FetchedRow>& upper) const {
  const std::vector<std::string>& expressions = source ? source_where_ : destination_where_;
  auto literals = [&](const FetchedRow& row) {
    std::vector<std::string> out;
    for (size_t k = 0; k < keys_; ++k) {
      const KeyColumn& key = (*t_.keys)[k];
      out.push_back(KeyValueLiteral(row[k].value_or(std::string()), source ? key.source_kind : key.destination_kind));
    }
    return out;
  };
  std::vector<std::string> parts;
  if (source ? source_nullable_ : destination_nullable_) parts.push_back(AllNotNull(expressions));
  if (lower) parts.push_back(KeyComparison(expressions, literals(*lower), KeyOrder::After));
  if (upper) parts.push_back(KeyComparison(expressions, literals(*upper), KeyOrder::AtOrBefore));
  std::string where;
  for (const std::string& p : parts) where += (where.empty() ? " WHERE " : " AND ") + p;
  return where;
}

// One side's keys of a range in key order: the source's as its key values,
// order values and (sync) digest; the destination's as its order values, or
// under sync as its own key columns' values, order values and digest.
Status Merge::ReadKeys(bool source, const std::string& where, std::vector<FetchedRow>& rows) {
  rows.clear();
  if (!source && destination_missing_) return Status::Ok();
  std::string list;
  if (source) {
    list = JoinedList(source_where_) + "," + JoinedList(source_order_);
    if (sync_) list += "," + t_.source_digest;
  } else {
    if (sync_) {
      for (const KeyColumn& key : *t_.keys) list += key.destination_column + ",";
    }
    list += JoinedList(destination_order_);
    if (sync_) list += "," + t_.destination_digest;
  }
  const std::string statement = "SELECT " + list + " FROM " + (source ? t_.source_table : t_.destination_table) +
                                where + " ORDER BY " + JoinedList(source ? source_order_ : destination_order_);
  db::DbConnection* connection = source ? t_.source : t_.destination;
  const char* side = source ? "source" : "destination";
  if (!db::Query(connection, statement)) {
    // A table the destination lacks yet has no rows there.
    const Status failure = db::LastFailure();
    if (!source && failure.native_error() == kNoSuchTable) {
      destination_missing_ = true;
      return Status::Ok();
    }
    return StatementFailure(side, statement, failure);
  }
  if (!FetchRows(connection, rows)) return StatementFailure(side, statement);
  return Status::Ok();
}

// The actions of the batch: DELETEs written now, the source rows to be
// written whole noted.
void Merge::Flush(const std::vector<FetchedRow>& destination) {
  if (matched_source_.empty() && matched_destination_.empty()) return;
  const RowActions actions = MatchRows(matched_source_, matched_destination_, t_.rows);
  for (const RowActions::Delete& d : actions.remove) {
    writer_.Delete(destination[batch_destination_[d.destination]],
                   d.by_digest ? &matched_destination_[d.destination].digest : nullptr);
  }
  for (const RowActions::Update& u : actions.update) {
    wanted_.push_back({batch_source_[u.source], static_cast<long>(batch_destination_[u.destination])});
  }
  for (size_t s : actions.insert) wanted_.push_back({batch_source_[s], -1});
  batch_source_.clear();
  matched_source_.clear();
  batch_destination_.clear();
  matched_destination_.clear();
}

// Reads the source rows wanted[from, to) whole where `where` holds (no
// order: each is found by its key and digest) and writes their statements in
// key order.
Status Merge::ReadWhole(const std::string& where, const std::vector<FetchedRow>& source,
                        const std::vector<Wanted>& wanted, size_t from, size_t to,
                        const std::vector<FetchedRow>& destination) {
  std::unordered_map<std::string, std::vector<size_t>> by_identity;
  for (size_t w = to; w-- > from;) by_identity[Identity(source[wanted[w].source], keys_)].push_back(w);
  std::vector<FetchedRow> rows(to - from);
  std::vector<bool> found(to - from, false);
  std::string statement = "SELECT " + t_.source_select + "," + JoinedList(source_order_);
  if (sync_) statement += "," + t_.source_digest;
  statement += " FROM " + t_.source_table + where;
  if (!db::Query(t_.source, statement)) return StatementFailure("source", statement);
  writer_.SourceResultOpen();
  const int n = db::ColumnCount(t_.source);
  const size_t at = t_.source_columns->size();  // where a whole row's order values start
  double bytes = 0;
  size_t read = 0;
  FetchedRow row;
  while (db::NextRow(t_.source)) {
    row.clear();
    for (int i = 0; i < n; ++i) row.push_back(db::ColumnValue(t_.source, i));
    auto match = by_identity.find(Identity(row, at));
    if (match == by_identity.end() || match->second.empty()) continue;
    const size_t w = match->second.back();
    match->second.pop_back();
    for (const auto& value : row) bytes += 32 + (value ? value->size() : 0);
    ++read;
    found[w - from] = true;
    rows[w - from] = std::move(row);
    row = FetchedRow();
  }
  if (!db::RowsComplete(t_.source)) {
    db::FinishQuery(t_.source);
    return StatementFailure("source", statement);
  }
  db::FinishQuery(t_.source);
  if (read > 0) {
    const double weight = bytes / static_cast<double>(read);
    whole_row_bytes_ = whole_row_bytes_ > 0 ? std::max(whole_row_bytes_, weight) : weight;
  }
  for (size_t w = from; w < to; ++w) {
    if (!found[w - from]) {
      return ReadFailure("source", ShownStatement(statement), "a row changed while the comparison read it; compare again");
    }
    if (wanted[w].destination < 0) {
      writer_.Insert(rows[w - from]);
    } else {
      writer_.Update(rows[w - from], destination[static_cast<size_t>(wanted[w].destination)]);
    }
  }
  return Status::Ok();
}

// The piece's wanted source rows, whole: by their keys (IN lists) when they
// are few or the source has an index, else by key ranges of the piece.
Status Merge::WriteWanted(const std::optional<FetchedRow>& lower, const std::vector<FetchedRow>& source,
                          const std::vector<FetchedRow>& destination) {
  std::sort(wanted_.begin(), wanted_.end(), [](const Wanted& a, const Wanted& b) { return a.source < b.source; });
  const std::vector<Wanted> wanted = std::move(wanted_);
  wanted_.clear();
  if (wanted.empty()) return Status::Ok();
  const double budget = static_cast<double>(std::max<std::size_t>(t_.piece_bytes, 1));
  const double row_bytes = whole_row_bytes_ > 0 ? whole_row_bytes_ : kGuessedRowBytes;
  const size_t batch = std::max<std::size_t>(t_.chunk_keys, 1);
  // Each statement scans the source's table when it has no index: by keys
  // costs a scan per batch of keys, by ranges a scan per budget of rows.
  const double key_scans = static_cast<double>((wanted.size() + batch - 1) / batch);
  const double range_scans = std::ceil(static_cast<double>(source.size()) * row_bytes / budget);
  if (source_indexed_ || key_scans <= range_scans) {
    size_t from = 0;
    while (from < wanted.size()) {
      std::vector<std::vector<std::string>> combinations;
      std::string last;
      size_t bytes = 0;
      size_t to = from;
      for (; to < wanted.size(); ++to) {
        const FetchedRow& row = source[wanted[to].source];
        const std::string identity = Identity(row, keys_);
        if (identity == last) continue;  // repeated keys are asked for once
        std::vector<std::string> literals;
        size_t length = 3;
        for (size_t k = 0; k < keys_; ++k) {
          literals.push_back(KeyValueLiteral(row[k].value_or(std::string()), (*t_.keys)[k].source_kind));
          length += literals.back().size() + 1;
        }
        if (!combinations.empty() && (combinations.size() >= batch || bytes + length > t_.chunk_bytes)) break;
        bytes += length;
        last = identity;
        combinations.push_back(std::move(literals));
      }
      if (Status read = ReadWhole(" WHERE " + KeyIn(source_where_, combinations), source, wanted, from, to, destination);
          !read.ok()) {
        return read;
      }
      from = to;
    }
    return Status::Ok();
  }
  // Ranges of whole key groups, each about a budget of whole rows.
  const size_t per_range = std::max<size_t>(1, static_cast<size_t>(budget / row_bytes));
  std::optional<FetchedRow> range_lower = lower;
  size_t from = 0;  // in `wanted`
  size_t position = 0;  // in `source`
  while (from < wanted.size()) {
    size_t end = std::min(source.size(), position + per_range);
    while (end < source.size() && Compare(source[end - 1], keys_, source[end], keys_) == 0) ++end;
    size_t to = from;
    while (to < wanted.size() && wanted[to].source < end) ++to;
    const FetchedRow& upper = source[end - 1];
    if (to > from) {
      const std::string where = Range(true, range_lower, upper);
      if (Status read = ReadWhole(where, source, wanted, from, to, destination); !read.ok()) return read;
    }
    range_lower = upper;
    from = to;
    position = end;
  }
  return Status::Ok();
}

// One piece: the source's keys are read while the destination's are
// (`destination_read` waits for them), both in key order, then merged; the
// source rows to be written are read whole afterwards.
Status Merge::Piece(const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper,
                    std::vector<FetchedRow>& destination, const std::function<Status()>& destination_read,
                    const std::function<void(double)>& keys_merged, bool& disagreed) {
  double bytes = 0;
  std::vector<FetchedRow> source;
  Status read = ReadKeys(true, Range(true, lower, upper), source);
  const Status destination_status = destination_read();
  if (!read.ok()) return read;
  if (!destination_status.ok()) return destination_status;
  source_rows_ += source.size();
  const size_t at = keys_;  // where a source key row's order values start
  const size_t dat = destination_order_at_;
  for (const auto* rows : {&source, &destination}) {
    const size_t from = rows == &source ? at : dat;
    for (size_t j = 1; j < rows->size(); ++j) {
      if (Compare((*rows)[j - 1], from, (*rows)[j], from) > 0) {
        disagreed = true;
        return Status::Ok();
      }
    }
    for (const FetchedRow& row : *rows) {
      bytes += 24;
      for (const auto& value : row) bytes += 32 + (value ? value->size() : 0);
    }
  }
  size_t i = 0, j = 0;
  while (i < source.size() || j < destination.size()) {
    const int c = i >= source.size() ? 1 : j >= destination.size() ? -1 : Compare(source[i], at, destination[j], dat);
    const std::string key = std::to_string(++group_);
    if (c >= 0) {
      const size_t first = j;
      for (; j < destination.size() && Compare(destination[j], dat, destination[first], dat) == 0; ++j) {
        if (!sync_ && j > first) continue;  // the key's presence is all that counts
        batch_destination_.push_back(j);
        matched_destination_.push_back({key, sync_ ? destination[j][dat + keys_].value_or("") : std::string()});
      }
    }
    if (c <= 0) {
      const size_t first = i;
      for (; i < source.size() && Compare(source[i], at, source[first], at) == 0; ++i) {
        batch_source_.push_back(i);
        matched_source_.push_back({key, sync_ ? source[i][at + keys_].value_or("") : std::string()});
      }
    }
    if (batch_source_.size() >= kBatchRows || batch_destination_.size() >= kBatchRows) Flush(destination);
  }
  Flush(destination);
  keys_merged(bytes);
  return WriteWanted(lower, source, destination);
}

Status Merge::Run(bool& disagreed) {
  disagreed = false;
  std::vector<FetchedRow> boundaries;
  double rows_per_point = 0;
  if (Status sampled = Sample(boundaries, rows_per_point); !sampled.ok()) return sampled;

  // Pieces of whole sample intervals, as many as the byte budget takes by
  // what the pieces read so far weighed (a guess for the first).
  const double budget = static_cast<double>(std::max<std::size_t>(t_.piece_bytes, 1));
  double measured_bytes = 0;
  double measured_points = 0;
  size_t next = 0;
  auto upper_after = [&]() -> std::optional<FetchedRow> {
    if (next >= boundaries.size()) {
      if (!boundaries.empty()) measured_points += 1;
      return std::nullopt;
    }
    const double point_bytes =
        measured_points > 0 ? measured_bytes / measured_points : 4 * kGuessedRowBytes * rows_per_point;
    const size_t points = static_cast<size_t>(std::max(1.0, budget / std::max(point_bytes, 1.0)));
    const size_t last = std::min(boundaries.size() - 1, next + points - 1);
    measured_points += static_cast<double>(last + 1 - next);
    next = last + 1;
    return boundaries[last];
  };

  // The destination's keys of a piece are read on a thread of their own: with
  // the source's keys of the same piece, and while the source's rows of the
  // piece before are read whole. One connection serving both sides reads them
  // in turn.
  struct DestinationPiece {
    std::vector<FetchedRow> rows;
    std::future<Status> pending;
    Status status;
  };
  const bool shared = t_.source == t_.destination;
  auto start = [&](DestinationPiece& piece, const std::optional<FetchedRow>& lower,
                   const std::optional<FetchedRow>& upper) {
    const std::string where = Range(false, lower, upper);
    auto read = [this, where, &piece] { return ReadKeys(false, where, piece.rows); };
    if (!shared) {
      try {
        piece.pending = std::async(std::launch::async, read);
        return;
      } catch (const std::system_error&) {
        // No thread to be had: read it now instead.
      }
    }
    piece.status = read();
  };
  auto wait = [](DestinationPiece& piece) { return piece.pending.valid() ? piece.pending.get() : piece.status; };

  std::optional<FetchedRow> lower;
  std::optional<FetchedRow> upper = upper_after();
  auto current = std::make_unique<DestinationPiece>();
  start(*current, lower, upper);
  while (true) {
    auto following = std::make_unique<DestinationPiece>();
    std::optional<FetchedRow> following_upper;
    const bool last = !upper;
    const Status merged = Piece(
        lower, upper, current->rows, [&] { return wait(*current); },
        [&](double bytes) {
          measured_bytes += bytes;
          if (last) return;
          following_upper = upper_after();
          if (!shared) start(*following, upper, following_upper);
        },
        disagreed);
    if (!merged.ok() || disagreed) return merged;  // a reader still at work is waited for
    writer_.Progress(source_rows_);
    if (last) break;
    if (shared) start(*following, upper, following_upper);
    lower = std::move(upper);
    upper = std::move(following_upper);
    current = std::move(following);
  }
  return Status::Ok();
}

}  // namespace

Status ChooseSortedMerge(const MergeTable& table, MergeChoice& choice) {
  choice = MergeChoice();
  std::vector<IndexColumns> source_indexes;
  if (Status read = ReadIndexes(table.source, table.source_db, table.table, source_indexes); !read.ok()) {
    return StatementFailure("source", read);
  }
  std::vector<std::string> source_key, destination_key;
  bool source_plain = true, destination_plain = true;
  for (const KeyColumn& key : *table.keys) {
    source_key.push_back(key.source_name);
    source_plain = source_plain && key.source_order == key.source_where;
    const TableColumn* column = FindColumn(*table.destination_columns, key.source_name);
    destination_key.push_back(column != nullptr ? column->Name : key.source_name);
    destination_plain = destination_plain && key.destination == key.destination_column;
  }
  choice.source_indexed = source_plain && HasUsableIndex(source_indexes, source_key);
  // A table the destination does not list has nothing to read there.
  if (!table.destination_columns->empty()) {
    std::vector<IndexColumns> destination_indexes;
    if (Status read = ReadIndexes(table.destination, table.destination_db, table.table, destination_indexes);
        !read.ok()) {
      return StatementFailure("destination", read);
    }
    choice.destination_indexed = destination_plain && HasUsableIndex(destination_indexes, destination_key);
  }
  if (choice.source_indexed && choice.destination_indexed) return Status::Ok();

  std::string why;
  choice.ordered = true;
  for (const KeyColumn& key : *table.keys) {
    const TableColumn* source = FindColumn(*table.source_columns, key.source_name);
    const TableColumn* destination = FindColumn(*table.destination_columns, key.source_name);
    KeyOrderColumn order;
    if (source == nullptr || !PlanKeyOrder(key, *source, destination, order, why)) {
      choice.ordered = false;
      break;
    }
    choice.order.push_back(std::move(order));
  }
  if (choice.ordered) {
    choice.note = "the key has no index " + Sides(choice) + ": both sides read in key order and merged";
  } else {
    choice.order.clear();
    choice.note = "the key has no index " + Sides(choice) + ", and the program cannot order " + why +
                  ": compared range by range";
  }
  return Status::Ok();
}

Status RunSortedMerge(const MergeTable& table, const MergeChoice& choice, MergeWriter& writer, bool& disagreed) {
  Merge merge(table, choice, writer);
  return merge.Run(disagreed);
}

std::string OrderDisagreedNote(const MergeChoice& choice) {
  return "the key has no index " + Sides(choice) +
         ", and a server sorted its values otherwise than the program: compared range by range";
}

}  // namespace qm
