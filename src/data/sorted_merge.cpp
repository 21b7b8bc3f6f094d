#include "data/sorted_merge.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "data/key_condition.h"
#include "data/range_checksum.h"
#include "data/statement_failure.h"
#include "data/value_literal.h"

namespace qm {
namespace {

constexpr int kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE
// Sample points aimed at: the finest cut of the pieces.
constexpr double kSamplePoints = 4096;
// What a whole row is taken to weigh until one has been measured.
constexpr double kGuessedRowBytes = 512;
// What a row's keys are taken to weigh in memory until a piece has been
// measured; a table the server estimates at half the budget by this weight
// is read in one piece, unsampled.
constexpr double kGuessedKeyBytes = 128;
// Source rows matched at once (whole key groups).
constexpr std::size_t kBatchRows = 1024;

bool HasUsableIndex(const std::vector<TableIndex>& indexes, const std::vector<std::string>& key) {
  for (const TableIndex& index : indexes) {
    if (index.Type != "BTREE" || index.Columns.size() < key.size()) continue;
    bool leads = true;
    for (size_t k = 0; k < key.size() && leads; ++k) {
      leads = SameColumnName(index.Columns[k], key[k]) && index.Prefix[k] == 0;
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

constexpr size_t kNoColumn = static_cast<size_t>(-1);

// The rows of one side's key read, packed: every value in one text, so that a
// piece's keys take little more memory than their bytes. The row hash's
// column (`hash_column`) holds the hash's 8 bytes, most significant first,
// instead of its decimal digits: equal exactly when the digits are, in less
// than half their room.
class PackedRows {
 public:
  explicit PackedRows(size_t width, size_t hash_column = kNoColumn) : width_(width), hash_column_(hash_column) {}
  size_t size() const { return width_ == 0 ? 0 : ends_.size() / width_; }
  // NULL reads as "".
  std::string_view at(size_t row, size_t column) const {
    const size_t i = row * width_ + column;
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1] & kEnd;
    return std::string_view(data_).substr(begin, (ends_[i] & kEnd) - begin);
  }
  bool null(size_t row, size_t column) const { return (ends_[row * width_ + column] & kNull) != 0; }
  std::optional<std::string> value(size_t row, size_t column) const {
    if (null(row, column)) return std::nullopt;
    return std::string(at(row, column));
  }
  // Appends the connection's current row (`width` values).
  void Add(db::DbConnection* connection) {
    for (size_t c = 0; c < width_; ++c) {
      const std::optional<std::string> v = db::ColumnValue(connection, static_cast<int>(c));
      if (v && c == hash_column_ && !v->empty()) {
        std::uint64_t hash = 0;
        for (char digit : *v) hash = hash * 10 + static_cast<std::uint64_t>(digit - '0');
        for (int shift = 56; shift >= 0; shift -= 8) data_ += static_cast<char>((hash >> shift) & 0xff);
      } else if (v) {
        data_ += *v;
      }
      ends_.push_back(static_cast<std::uint32_t>(data_.size()) | (v ? 0 : kNull));
    }
  }
  // Room for about `rows` rows of `bytes`, taken at once: growing by copies
  // would hold the old text beside the new one (room not yet written takes
  // no memory).
  void Reserve(size_t rows, size_t bytes) {
    data_.reserve(bytes);
    ends_.reserve(rows * width_);
  }
  size_t data_bytes() const { return data_.size(); }
  void DropLast() {
    ends_.resize(ends_.size() - width_);
    data_.resize(ends_.empty() ? 0 : ends_.back() & kEnd);
  }
  // What the rows take in memory, and took in the driver's buffer as well.
  double bytes() const { return 2.0 * static_cast<double>(data_.size() + ends_.size() * 4) + 40.0 * size(); }

 private:
  static constexpr std::uint32_t kNull = 0x80000000u;
  static constexpr std::uint32_t kEnd = 0x7fffffffu;
  size_t width_;
  size_t hash_column_;
  std::string data_;
  std::vector<std::uint32_t> ends_;
};

// A row's values beyond the key as the 64-bit hash the range checksums sum,
// taken over those values alone: within a group of equal keys (the merge's
// comparison decides that) only they tell rows apart, as the digest's did.
// Rows with no such values all hash alike, to "".
std::string ValuesHash(const std::string& values) {
  return values == "''" ? values : RowHashExpression({}, values);
}

// The values as one text (each led by its length), equal exactly when the
// values are (NULL as "").
std::string Joined(const FetchedRow& values) {
  std::string out;
  for (const std::optional<std::string>& v : values) {
    out += std::to_string(v ? v->size() : 0);
    out += ':';
    if (v) out += *v;
  }
  return out;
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
        destination_indexed_(choice.destination_indexed) {
    // Each side's key read: the order values first, then the key columns'
    // own values where they differ from them and are needed, then (sync) the
    // row hash. The destination's own key values are not read under
    // missing: its keys only tell which source rows it lacks.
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
    source_list_ = source_order_;
    destination_list_ = destination_order_;
    for (size_t k = 0; k < keys_; ++k) {
      const KeyColumn& key = (*t_.keys)[k];
      source_raw_.push_back(Place(source_list_, k, key.source_where));
      destination_raw_.push_back(sync_ ? Place(destination_list_, k, key.destination_column) : kNoColumn);
    }
    if (sync_) {
      source_hash_ = ValuesHash(t_.source_values);
      source_list_.push_back(source_hash_);
      destination_hash_ = ValuesHash(t_.destination_values);
      destination_list_.push_back(destination_hash_);
    }
  }

  Status Run(bool& disagreed);

 private:
  // A source row to be written whole: an INSERT, or an UPDATE of the
  // destination row whose key values `destination` holds.
  struct Wanted {
    std::string key;  // its order values (see Identity): rows asked for once per key
    // Its key repeats among the source's rows under sync, so that only the
    // row hash tells which of them it is.
    bool by_digest = false;
    std::string identity;  // the key, and the row hash when by_digest
    std::vector<std::string> literals;  // its key values, for the source's IN list
    std::optional<FetchedRow> destination;
  };

  // The column of `list` that holds `expression`, the order value's own
  // column `k` when they are the same.
  static size_t Place(std::vector<std::string>& list, size_t k, const std::string& expression) {
    if (list[k] == expression) return k;
    list.push_back(expression);
    return list.size() - 1;
  }
  int Compare(const PackedRows& a, size_t i, const PackedRows& b, size_t j) const {
    for (size_t k = 0; k < keys_; ++k) {
      const int c = CompareKeyValues(order_[k].kind, a.at(i, k), b.at(j, k));
      if (c != 0) return c;
    }
    return 0;
  }
  int CompareSampled(const FetchedRow& a, const FetchedRow& b) const {
    for (size_t k = 0; k < keys_; ++k) {
      const int c = CompareKeyValues(order_[k].kind, a[keys_ + k].value_or(""), b[keys_ + k].value_or(""));
      if (c != 0) return c;
    }
    return 0;
  }
  // Order values (then the row hash, under sync) as one text, equal for the
  // rows the merge matches.
  template <typename Value>
  std::string Identity(const Value& value, bool with_digest) const {
    std::string out;
    const size_t n = keys_ + (with_digest && sync_ ? 1 : 0);
    for (size_t k = 0; k < n; ++k) {
      const std::string_view v = value(k < keys_ ? k : static_cast<size_t>(-1));
      out += std::to_string(v.size());
      out += ':';
      out += v;
    }
    return out;
  }
  // A piece's room on one side: half as much again as the piece before's.
  void Reserve(bool source, PackedRows& rows) const {
    const auto& [n, bytes] = last_piece_[source ? 0 : 1];
    rows.Reserve(n + n / 2, bytes + bytes / 2);
  }
  // An empty read of one side's keys (see the constructor).
  PackedRows KeyRows(bool source) const {
    const std::vector<std::string>& list = source ? source_list_ : destination_list_;
    return PackedRows(list.size(), sync_ ? list.size() - 1 : kNoColumn);
  }
  Status Sample(std::vector<FetchedRow>& boundaries, double& rows_per_point);
  std::string Range(bool source, const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper) const;
  Status ReadKeys(bool source, const std::string& where, PackedRows& rows);
  Status Piece(const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper,
               PackedRows& destination, const std::function<Status()>& destination_read,
               const std::function<void(double)>& keys_merged, bool& disagreed);
  void Flush(const PackedRows& destination);
  // Writes the DELETEs held back, first reading the digests of the rows they
  // name by it; when not `all`, only once those make a full key list.
  Status WriteDeletes(bool all);
  // `digests`: by the row's key values and hash (Joined, then the hash).
  void WriteHeldDeletes(const std::unordered_map<std::string, std::string>& digests);
  // Reads and writes the wanted rows in batches; the last one, when not
  // full, only when `all`.
  Status WriteWanted(bool all);
  Status ReadWhole(size_t to);

  const MergeTable& t_;
  const std::vector<KeyOrderColumn>& order_;
  MergeWriter& writer_;
  const size_t keys_;
  const bool sync_;
  const bool source_indexed_;
  const bool destination_indexed_;
  std::vector<std::string> source_where_, source_order_, destination_where_, destination_order_;
  std::vector<std::string> source_list_, destination_list_;  // what each side's key read selects
  // Where the key columns' values are (destination: kNoColumn, not read).
  std::vector<size_t> source_raw_, destination_raw_;
  std::string source_hash_, destination_hash_;  // each side's row hash (sync)
  bool source_nullable_ = false;
  bool destination_nullable_ = false;
  bool destination_missing_ = false;

  // The batch being matched: source and destination rows by their place in
  // the piece, with their group's number as key.
  std::vector<size_t> batch_source_;
  std::vector<MatchedRow> matched_source_;
  std::vector<size_t> batch_destination_;
  std::vector<MatchedRow> matched_destination_;
  std::vector<std::pair<size_t, long>> actions_;  // the piece's source rows to write, with the row to update
  std::deque<Wanted> wanted_;                     // of this piece and those before, in key order
  // DELETEs in the order written, held back while one of them names its row
  // by the digest (its key repeats there), which the key read did not fetch.
  struct HeldDelete {
    FetchedRow key;    // the destination row's own key values
    bool by_digest;
    std::string hash;  // its row hash, when by_digest
  };
  std::vector<HeldDelete> deletes_;
  size_t named_deletes_ = 0;        // of deletes_, by digest
  size_t held_delete_bytes_ = 0;    // of deletes_' key lists
  std::uint64_t group_ = 0;
  std::uint64_t source_rows_ = 0;
  double whole_row_bytes_ = 0;    // what a whole source row weighed so far (0: not measured)
  double sampled_row_bytes_ = 0;  // what a row's keys on both sides weigh by the sample (0: not measured)
  // Each side's rows and bytes of the piece before (source, destination), the
  // room the next one reserves.
  std::pair<size_t, size_t> last_piece_[2] = {{0, 0}, {0, 0}};
  double written_bytes_ = 0;      // of the whole rows written so far
};

// Piece boundaries: the keys of a sample of the source's rows, in the source
// server's order, each once.
Status Merge::Sample(std::vector<FetchedRow>& boundaries, double& rows_per_point) {
  rows_per_point = 0;
  const double budget = static_cast<double>(std::max<std::size_t>(t_.piece_bytes, 1));
  if (static_cast<double>(t_.rows_estimate) * kGuessedKeyBytes <= budget / 2) return Status::Ok();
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
  // What a row's keys will weigh on both sides by PackedRows' measure, from
  // the sample's values: the first piece is cut by it.
  double sampled = 0;
  for (const FetchedRow& row : rows) {
    for (size_t k = 0; k < keys_; ++k) {
      const double order = static_cast<double>(row[keys_ + k].value_or("").size());
      const double raw = static_cast<double>(row[k].value_or("").size());
      const bool source_raw = source_raw_[k] != k;
      const bool destination_raw = destination_raw_[k] != kNoColumn && destination_raw_[k] != k;
      sampled += 2 * order + (source_raw ? raw + 4 : 0) + (destination_raw ? raw + 4 : 0) + 8;
    }
  }
  if (!rows.empty()) {
    const double hash = sync_ ? 2 * (8 + 4) : 0;
    sampled_row_bytes_ = 2 * (sampled / static_cast<double>(rows.size()) + hash) + 2 * 40;
  }
  for (FetchedRow& row : rows) {
    if (!boundaries.empty() && CompareSampled(boundaries.back(), row) == 0) continue;
    boundaries.push_back(std::move(row));
  }
  return Status::Ok();
}

// "(key > lower) AND (key <= upper)" on one side, with the boundaries' values
// (a sampled row's key values first) as that side's literals; NULL keys left out.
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
  // Keys the source's character set cannot hold match none of its keys.
  if (const std::string lossless = LosslessKeys(*t_.keys); !source && !lossless.empty()) parts.push_back(lossless);
  if (lower) parts.push_back(KeyComparison(expressions, literals(*lower), KeyOrder::After));
  if (upper) parts.push_back(KeyComparison(expressions, literals(*upper), KeyOrder::AtOrBefore));
  std::string where;
  for (const std::string& p : parts) where += (where.empty() ? " WHERE " : " AND ") + p;
  return where;
}

// One side's keys of a range in key order (see the constructor).
Status Merge::ReadKeys(bool source, const std::string& where, PackedRows& rows) {
  if (!source && destination_missing_) return Status::Ok();
  const std::string statement = "SELECT " + JoinedList(source ? source_list_ : destination_list_) + " FROM " +
                                (source ? t_.source_table : t_.destination_table) + where + " ORDER BY " +
                                JoinedList(source ? source_order_ : destination_order_);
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
  while (db::NextRow(connection)) rows.Add(connection);
  const bool complete = db::RowsComplete(connection);
  db::FinishQuery(connection);
  if (!complete) return StatementFailure(side, statement);
  return Status::Ok();
}

// The actions of the batch: DELETEs written now, the source rows to be
// written whole noted.
void Merge::Flush(const PackedRows& destination) {
  if (matched_source_.empty() && matched_destination_.empty()) return;
  const RowActions actions = MatchRows(matched_source_, matched_destination_, t_.rows);
  for (const RowActions::Delete& d : actions.remove) {
    const size_t j = batch_destination_[d.destination];
    HeldDelete held{FetchedRow(), d.by_digest, d.by_digest ? matched_destination_[d.destination].digest : std::string()};
    for (size_t k = 0; k < keys_; ++k) {
      held.key.push_back(destination.value(j, destination_raw_[k]));
      held_delete_bytes_ += held.key.back().value_or(std::string()).size() + 3;
    }
    named_deletes_ += d.by_digest ? 1 : 0;
    deletes_.push_back(std::move(held));
  }
  if (named_deletes_ == 0) WriteHeldDeletes({});
  for (const RowActions::Update& u : actions.update) {
    actions_.emplace_back(batch_source_[u.source], static_cast<long>(batch_destination_[u.destination]));
  }
  for (size_t s : actions.insert) actions_.emplace_back(batch_source_[s], -1);
  batch_source_.clear();
  matched_source_.clear();
  batch_destination_.clear();
  matched_destination_.clear();
}

Status Merge::WriteDeletes(bool all) {
  if (named_deletes_ == 0 || (!all && held_delete_bytes_ < t_.chunk_bytes)) return Status::Ok();
  std::unordered_map<std::string, std::string> digests;
  // Without values beyond the key every row's digest is "".
  if (t_.destination_digest == "''") {
    for (const HeldDelete& d : deletes_) digests[Joined(d.key) + d.hash];
    WriteHeldDeletes(digests);
    return Status::Ok();
  }
  // The rows of those keys, by key lists as long as the destination takes
  // in one statement (a chunk's when it has an index, since then no list
  // scans its table).
  std::vector<std::string> columns;
  for (const KeyColumn& key : *t_.keys) columns.push_back(key.destination_column);
  const size_t most_keys = destination_indexed_ ? std::max<std::size_t>(t_.chunk_keys, 1) : kNoColumn;
  std::vector<std::vector<std::string>> lists;
  std::unordered_set<std::string> asked;  // Joined keys
  size_t bytes = 0;
  std::string statement;
  auto ask = [&]() -> Status {
    statement = "SELECT " + JoinedList(columns) + "," + destination_hash_ + "," + t_.destination_digest + " FROM " +
                t_.destination_table + " WHERE " + KeyIn(columns, lists);
    lists.clear();
    bytes = 0;
    if (!db::Query(t_.destination, statement)) return StatementFailure("destination", statement);
    PackedRows rows(keys_ + 2, keys_);
    while (db::NextRow(t_.destination)) rows.Add(t_.destination);
    const bool complete = db::RowsComplete(t_.destination);
    db::FinishQuery(t_.destination);
    if (!complete) return StatementFailure("destination", statement);
    FetchedRow key;
    for (size_t r = 0; r < rows.size(); ++r) {
      key.clear();
      for (size_t k = 0; k < keys_; ++k) key.push_back(rows.value(r, k));
      digests[Joined(key) + std::string(rows.at(r, keys_))] = std::string(rows.at(r, keys_ + 1));
    }
    return Status::Ok();
  };
  for (const HeldDelete& d : deletes_) {
    if (!d.by_digest || !asked.insert(Joined(d.key)).second) continue;
    std::vector<std::string> literals;
    size_t length = 3;
    for (size_t k = 0; k < keys_; ++k) {
      literals.push_back(KeyValueLiteral(d.key[k].value_or(std::string()), (*t_.keys)[k].destination_column_kind));
      length += literals.back().size() + 1;
    }
    if (!lists.empty() && (lists.size() >= most_keys || bytes + length > t_.chunk_bytes)) {
      if (Status read = ask(); !read.ok()) return read;
    }
    lists.push_back(std::move(literals));
    bytes += length;
  }
  if (!lists.empty()) {
    if (Status read = ask(); !read.ok()) return read;
  }
  for (const HeldDelete& d : deletes_) {
    if (d.by_digest && digests.find(Joined(d.key) + d.hash) == digests.end()) {
      return ReadFailure("destination", ShownStatement(statement),
                         "a row changed while the comparison read it; compare again");
    }
  }
  WriteHeldDeletes(digests);
  return Status::Ok();
}

void Merge::WriteHeldDeletes(const std::unordered_map<std::string, std::string>& digests) {
  for (const HeldDelete& d : deletes_) {
    writer_.Delete(d.key, d.by_digest ? &digests.at(Joined(d.key) + d.hash) : nullptr);
  }
  deletes_.clear();
  named_deletes_ = 0;
  held_delete_bytes_ = 0;
}

// Reads wanted_[0, to) whole by their keys (no order: each is found by its
// key, and its digest where the key repeats), writes their statements in key
// order and drops them.
Status Merge::ReadWhole(size_t to) {
  std::vector<std::vector<std::string>> combinations;
  std::unordered_map<std::string, std::vector<size_t>> by_identity;
  bool digests = false;
  for (size_t w = to; w-- > 0;) {
    by_identity[wanted_[w].identity].push_back(w);
    digests = digests || wanted_[w].by_digest;
  }
  for (size_t w = 0; w < to; ++w) {
    if (w == 0 || wanted_[w].key != wanted_[w - 1].key) combinations.push_back(wanted_[w].literals);
  }
  std::string statement = "SELECT " + t_.source_select + "," + JoinedList(source_order_);
  if (digests) statement += "," + source_hash_;
  statement += " FROM " + t_.source_table + " WHERE ";
  if (!source_indexed_) {
    // The table is scanned whole: the rows before the first key asked for
    // and after the last are passed over before the key list is searched.
    statement += KeyComparison(source_where_, wanted_[0].literals, KeyOrder::AtOrAfter) + " AND " +
                 KeyComparison(source_where_, wanted_[to - 1].literals, KeyOrder::AtOrBefore) + " AND ";
  }
  statement += KeyIn(source_where_, combinations);
  if (!db::Query(t_.source, statement)) return StatementFailure("source", statement);
  writer_.SourceResultOpen();
  const size_t n = static_cast<size_t>(db::ColumnCount(t_.source));
  const size_t at = t_.source_columns->size();  // where a whole row's order values start
  PackedRows rows(n, digests ? at + keys_ : kNoColumn);
  std::vector<long> row_of(to, -1);
  while (db::NextRow(t_.source)) {
    rows.Add(t_.source);
    const size_t r = rows.size() - 1;
    auto value = [&](size_t k) { return rows.at(r, k < keys_ ? at + k : at + keys_); };
    auto match = by_identity.find(Identity(value, false));
    if (match == by_identity.end() && digests) match = by_identity.find(Identity(value, true));
    if (match == by_identity.end() || match->second.empty()) {
      rows.DropLast();
      continue;
    }
    row_of[match->second.back()] = static_cast<long>(r);
    match->second.pop_back();
  }
  if (!db::RowsComplete(t_.source)) {
    db::FinishQuery(t_.source);
    return StatementFailure("source", statement);
  }
  db::FinishQuery(t_.source);
  if (rows.size() > 0) {
    whole_row_bytes_ = std::max(whole_row_bytes_, rows.bytes() / static_cast<double>(rows.size()));
    written_bytes_ += rows.bytes();
  }
  for (size_t w = 0; w < to; ++w) {
    if (row_of[w] < 0) {
      return ReadFailure("source", ShownStatement(statement), "a row changed while the comparison read it; compare again");
    }
  }
  FetchedRow row;
  for (size_t w = 0; w < to; ++w) {
    row.clear();
    for (size_t c = 0; c < at; ++c) row.push_back(rows.value(static_cast<size_t>(row_of[w]), c));
    Wanted& wanted = wanted_.front();
    if (wanted.destination) {
      writer_.Update(row, *wanted.destination);
    } else {
      writer_.Insert(row);
    }
    wanted_.pop_front();
  }
  return Status::Ok();
}

// The wanted rows go in batches of one IN list each: as many keys as the
// source takes in a statement (a chunk's when it has an index, since then no
// batch scans its table), and as many rows as half the budget holds whole
// (or, when more, an eighth of what was read whole so far: the script holds
// about as much already). Without an index on the source every batch scans
// its table, and the destination's next piece waits for the batches (see
// Run): they take three quarters of the budget. (All of it would do by the
// measure of a row, but whole rows held weigh more than that: at a million
// rows bench/data/unindexed.sh then peaked above 1.5 times the script plus
// 100 MB.)
Status Merge::WriteWanted(bool all) {
  const double share = source_indexed_ ? 0.5 : 0.75;
  while (!wanted_.empty()) {
    const double budget =
        std::max(static_cast<double>(std::max<std::size_t>(t_.piece_bytes, 1)) * share, written_bytes_ / 8);
    const double row_bytes = whole_row_bytes_ > 0 ? whole_row_bytes_ : kGuessedRowBytes;
    const size_t most_rows = std::max<size_t>(1, static_cast<size_t>(budget / row_bytes));
    const size_t most_keys = source_indexed_ ? std::max<std::size_t>(t_.chunk_keys, 1) : static_cast<size_t>(-1);
    size_t bytes = 0, keys = 0, to = 0;
    bool full = false;
    for (; to < wanted_.size(); ++to) {
      const bool new_key = to == 0 || wanted_[to].key != wanted_[to - 1].key;
      size_t length = 0;
      if (new_key) {
        length = 3;
        for (const std::string& l : wanted_[to].literals) length += l.size() + 1;
      }
      if (to > 0 && new_key && (keys >= most_keys || bytes + length > t_.chunk_bytes || to >= most_rows)) {
        full = true;
        break;
      }
      bytes += length;
      keys += new_key ? 1 : 0;
    }
    if (!full && !all) return Status::Ok();
    if (Status read = ReadWhole(to); !read.ok()) return read;
  }
  return Status::Ok();
}

// One piece: the source's keys are read while the destination's are
// (`destination_read` waits for them), both in key order, then merged; the
// source rows to be written join the wanted ones.
Status Merge::Piece(const std::optional<FetchedRow>& lower, const std::optional<FetchedRow>& upper,
                    PackedRows& destination, const std::function<Status()>& destination_read,
                    const std::function<void(double)>& keys_merged, bool& disagreed) {
  PackedRows source = KeyRows(true);
  Reserve(true, source);
  const Status read = ReadKeys(true, Range(true, lower, upper), source);
  const Status destination_status = destination_read();
  if (!read.ok()) return read;
  if (!destination_status.ok()) return destination_status;
  source_rows_ += source.size();
  for (const PackedRows* rows : {&source, &destination}) {
    for (size_t j = 1; j < rows->size(); ++j) {
      if (Compare(*rows, j - 1, *rows, j) > 0) {
        disagreed = true;
        return Status::Ok();
      }
    }
  }
  const size_t digest_at = keys_ == 0 ? 0 : source_list_.size() - 1;
  const size_t destination_digest_at = destination_list_.size() - 1;
  std::vector<size_t> repeated;  // [from, to) of the source's repeated keys
  size_t i = 0, j = 0;
  while (i < source.size() || j < destination.size()) {
    const int c = i >= source.size() ? 1 : j >= destination.size() ? -1 : Compare(source, i, destination, j);
    const std::string key = std::to_string(++group_);
    if (c >= 0) {
      const size_t first = j;
      for (; j < destination.size() && Compare(destination, j, destination, first) == 0; ++j) {
        if (!sync_ && j > first) continue;  // the key's presence is all that counts
        batch_destination_.push_back(j);
        matched_destination_.push_back(
            {key, sync_ ? std::string(destination.at(j, destination_digest_at)) : std::string()});
      }
    }
    if (c <= 0) {
      const size_t first = i;
      for (; i < source.size() && Compare(source, i, source, first) == 0; ++i) {
        batch_source_.push_back(i);
        matched_source_.push_back({key, sync_ ? std::string(source.at(i, digest_at)) : std::string()});
      }
      if (i - first > 1) repeated.insert(repeated.end(), {first, i});
    }
    if (batch_source_.size() >= kBatchRows || batch_destination_.size() >= kBatchRows) Flush(destination);
  }
  Flush(destination);
  if (Status written = WriteDeletes(false); !written.ok()) return written;
  const double merged_bytes = source.bytes() + destination.bytes();
  last_piece_[0] = {source.size(), source.data_bytes()};
  last_piece_[1] = {destination.size(), destination.data_bytes()};

  // In key order (MatchRows lists updates by their groups).
  std::sort(actions_.begin(), actions_.end());
  size_t run = 0;  // in `repeated`
  for (const auto& [s, d] : actions_) {
    Wanted w;
    while (run < repeated.size() && repeated[run + 1] <= s) run += 2;
    w.by_digest = sync_ && run < repeated.size() && repeated[run] <= s;
    w.key = Identity([&](size_t k) { return k < keys_ ? source.at(s, k) : std::string_view(); }, false);
    w.identity = w.by_digest
                     ? Identity([&](size_t k) { return k < keys_ ? source.at(s, k) : source.at(s, digest_at); }, true)
                     : w.key;
    for (size_t k = 0; k < keys_; ++k) {
      w.literals.push_back(KeyValueLiteral(source.at(s, source_raw_[k]), (*t_.keys)[k].source_kind));
    }
    if (d >= 0) {
      FetchedRow key;
      for (size_t k = 0; k < keys_; ++k) key.push_back(destination.value(static_cast<size_t>(d), destination_raw_[k]));
      w.destination = std::move(key);
    }
    wanted_.push_back(std::move(w));
  }
  actions_.clear();
  // The piece's keys are let go before the next piece is read.
  source = KeyRows(true);
  destination = KeyRows(false);
  keys_merged(merged_bytes);
  return Status::Ok();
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
    const double row_bytes = sampled_row_bytes_ > 0 ? sampled_row_bytes_ : 2 * kGuessedKeyBytes;
    const double point_bytes = measured_points > 0 ? measured_bytes / measured_points : row_bytes * rows_per_point;
    const size_t points = static_cast<size_t>(std::max(1.0, budget / std::max(point_bytes, 1.0)));
    const size_t last = next + points - 1;
    if (last + points / 2 >= boundaries.size()) {
      // What is left after this piece would make a small one: take it too.
      measured_points += static_cast<double>(boundaries.size() + 1 - next);
      next = boundaries.size();
      return std::nullopt;
    }
    measured_points += static_cast<double>(last + 1 - next);
    next = last + 1;
    return boundaries[last];
  };

  // The destination's keys of a piece are read on a thread of their own: with
  // the source's keys of the same piece, and while the source's rows of the
  // piece before are read whole. One connection serving both sides reads them
  // in turn. Without an index on the source, the destination's next piece is
  // read only once the rows to be written are, so those batches can hold more
  // of the budget (WriteWanted): each scans the source's table, and fewer of
  // them save more than the overlap with the destination's read gave (the
  // source's sorted read of its piece, which scans the table too, still has
  // it).
  struct DestinationPiece {
    explicit DestinationPiece(PackedRows empty) : rows(std::move(empty)) {}
    PackedRows rows;
    std::future<Status> pending;
    Status status;
  };
  const bool shared = t_.source == t_.destination;
  const bool early = !shared && source_indexed_;  // started before the rows are read whole
  auto start = [&](DestinationPiece& piece, const std::optional<FetchedRow>& lower,
                   const std::optional<FetchedRow>& upper) {
    const std::string where = Range(false, lower, upper);
    Reserve(false, piece.rows);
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
  auto current = std::make_unique<DestinationPiece>(KeyRows(false));
  start(*current, lower, upper);
  while (true) {
    auto following = std::make_unique<DestinationPiece>(KeyRows(false));
    std::optional<FetchedRow> following_upper;
    const bool last = !upper;
    const Status merged = Piece(
        lower, upper, current->rows, [&] { return wait(*current); },
        [&](double bytes) {
          measured_bytes += bytes;
          if (last) return;
          following_upper = upper_after();
          if (early) start(*following, upper, following_upper);
        },
        disagreed);
    if (!merged.ok() || disagreed) return merged;  // a reader still at work is waited for
    current.reset();
    if (Status written = WriteWanted(last); !written.ok()) return written;
    writer_.Progress(source_rows_);
    if (last) break;
    if (!early) start(*following, upper, following_upper);
    lower = std::move(upper);
    upper = std::move(following_upper);
    current = std::move(following);
  }
  return WriteDeletes(true);
}

}  // namespace

Status ChooseSortedMerge(const MergeTable& table, MergeChoice& choice) {
  choice = MergeChoice();
  std::vector<TableIndex> source_indexes;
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
    std::vector<TableIndex> destination_indexes;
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
