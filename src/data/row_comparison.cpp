#include "data/row_comparison.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "data/destination_keys.h"
#include "data/key_condition.h"
#include "data/key_plan.h"
#include "data/range_checksum.h"
#include "data/row_match.h"
#include "data/session_guard.h"
#include "data/sorted_merge.h"
#include "data/statement_failure.h"
#include "data/statement_lane.h"
#include "data/table_columns.h"
#include "data/table_statements.h"
#include "data/unique_move_reads.h"
#include "data/value_literal.h"
#include "db/catalogue.h"
#include "db/quoting.h"

namespace qm {
namespace {

// The two servers' queues of statements while the sync mode's ranges are
// compared: one lane per session to each (LaneSessions), the first of each
// side on the comparison's own session. The destination's keys are read on
// its first lane; a chunk's first level goes to the next lanes in turn, so
// every lane has a chunk to work on, and what the program waits for (a
// chunk's finer levels and its rows) to whichever lane has least to do, ahead
// of the chunks asked in advance.
struct SyncLanes {
  std::vector<StatementLane*> source;
  std::vector<StatementLane*> destination;

  // With lanes of its own beside it, the destination's first lane reads the
  // keys (and what the program waits for) only.
  std::size_t KeyLanes() const { return destination.size() > 1 ? 1 : 0; }
  // How many chunks the lanes work on at once.
  std::size_t Turns() const { return std::max(source.size(), destination.size() - KeyLanes()); }
  // The lanes of the first level of the chunk of turn `turn`.
  StatementLane* Source(std::size_t turn) const { return source[turn % source.size()]; }
  StatementLane* Destination(std::size_t turn) const {
    return destination[KeyLanes() + turn % (destination.size() - KeyLanes())];
  }
};

// One chunk of destination keys on its way down the levels of its plan.
struct SyncDescent {
  // A run of the chunk's keys [begin, end): the range (key before begin, or
  // the chunk's lower bound; key end - 1].
  struct Span {
    std::size_t begin;
    std::size_t end;
  };
  // A statement in flight and the ranges its answer covers.
  struct Asked {
    std::future<LaneAnswer> answer;
    std::size_t first;
    std::size_t count;
    std::string statement;  // for a failure's message
  };
  std::optional<std::vector<std::string>> lower;
  std::vector<std::vector<std::string>> keys;  // the chunk's distinct keys, as the source's literals
  std::size_t rows = 0;                        // destination rows it holds
  std::vector<std::size_t> plan;               // PlanDescent
  std::size_t level = 0;                       // the plan's level asked; plan.size(): the rows are asked
  std::vector<Span> spans;                     // the ranges asked
  std::size_t lane = 0;                        // SyncLanes' lanes of the first level
  std::vector<Asked> source;
  std::vector<Asked> destination;

  KeyRange RangeOf(const Span& span) const {
    return {span.begin == 0 ? lower : std::optional<std::vector<std::string>>(keys[span.begin - 1]),
            keys[span.end - 1]};
  }
  std::vector<KeyRange> Ranges() const {
    std::vector<KeyRange> out;
    out.reserve(spans.size());
    for (const Span& span : spans) out.push_back(RangeOf(span));
    return out;
  }
};

class TableDataComparison : private MergeWriter {
 public:
  TableDataComparison(db::DbConnection* source, db::DbConnection* destination, const std::string& source_db,
                      const std::string& destination_db, const DataTableEntry& entry,
                      const DataComparisonOptions& options, std::size_t chunk_bytes, const DataProgress& progress,
                      LaneSessions& sessions)
      : source_(source),
        destination_(destination),
        entry_(entry),
        options_(options),
        chunk_bytes_(chunk_bytes),
        progress_(progress),
        source_table_(db::BackQuoted(source_db) + "." + db::BackQuoted(entry.TableName)),
        destination_table_(db::BackQuoted(destination_db) + "." + db::BackQuoted(entry.TableName)),
        source_db_(source_db),
        destination_db_(destination_db),
        sessions_(sessions) {}

  // The table's statements (DELETEs, UPDATEs, INSERTs): without a sink
  // appended to `statements`, each followed by StatementSeparator; with one
  // handed to it, `spooled` and `first` then telling the entry's
  // (TableStatements::Finish).
  Status Run(std::string& statements, std::shared_ptr<const EntryStatements>& spooled, std::string& first);

 private:
  Status Plan();
  // The rows whose key holds a NULL, then the statements in their order.
  Status Finish(std::string& statements, std::shared_ptr<const EntryStatements>& spooled, std::string& first);
  // When the key has no usable index on a side: the merge of both sides'
  // sorted reads (sorted_merge.h) instead of the ranges. False when the
  // ranges are to be compared after all; `status` tells a failure.
  bool Merged(Status& status);
  void SourceResultOpen() override {
    if (!described_) Describe();
  }
  void Insert(const FetchedRow& row) override {
    AppendInsert(FetchedRow(row.begin(), row.begin() + static_cast<long>(source_columns_.size())));
  }
  void Update(const FetchedRow& source_row, const FetchedRow& destination_row) override {
    AppendUpdate(source_row, destination_row);
  }
  void Delete(const FetchedRow& destination_row, const std::string* digest) override {
    AppendDelete(destination_row, digest);
  }
  void Progress(std::uint64_t source_rows_read) override {
    keys_read_ = source_rows_read;
    Report();
  }
  Status ServerRefusal(const std::string& statement, const std::string& otherwise);
  // Source rows in (lower, upper] that are not among `not_in`; absent bounds
  // are open. Read in pages when a range holds many.
  Status ReadSourceRange(const std::optional<std::vector<std::string>>& lower,
                         const std::optional<std::vector<std::string>>& upper, const std::string& not_in);
  // Runs the source query and appends an INSERT statement per row; `rows` is
  // their number, `last_key` the last row's key as literals.
  // `kept`: the rows are not taken back afterwards (they may go on to the
  // sink as they are read).
  Status ReadSourceRows(const std::string& where, std::size_t limit, std::size_t& rows,
                        std::vector<std::string>& last_key, bool kept);
  // Rows of both sides matched by the program (row_match.h): the source's
  // rows where `source_where` holds, the destination's where
  // `destination_where` holds.
  // `given`: the destination's rows of the range, already read (each its raw
  // key, normalised key and digest), instead of reading them here.
  Status MatchRange(const std::string& source_where, const std::string& destination_where, bool by_key,
                    std::vector<FetchedRow>* given = nullptr);
  // Reads the rows of a statement from the source (appending them to `rows`)
  // and describes its columns when that has not been done yet.
  using SourceRead = std::function<Status(const std::string& statement, std::vector<FetchedRow>& rows)>;
  // How rows matched by the program are laid out and completed.
  struct MatchPlan {
    // Where a row holds its raw key values (the source's: when read by key),
    // its normalised key values and its digest (or other row hash).
    struct Columns {
      std::size_t key = 0;
      std::size_t normal = 0;
      std::size_t hash = 0;
    };
    Columns source;
    Columns destination;
    // The source rows hold their key only: the rows to be written are read
    // whole by `whole_head` + a key list (every column, the normalised keys
    // and the same hash as the first read).
    bool by_key = true;
    std::string whole_head;
    // When the destination's rows hold another hash than their digest: the
    // digests of rows[named[i]] (`matched` holds their normalised keys and
    // hashes), for the DELETEs that name a row by it.
    std::function<Status(const std::vector<FetchedRow>& rows, const std::vector<MatchedRow>& matched,
                         const std::vector<size_t>& named, std::vector<std::string>& digests)>
        destination_digests;
  };
  // The statements for rows matched by the program; the source rows to be
  // written are read whole through `read_source` when `plan.by_key`.
  Status WriteMatched(std::vector<FetchedRow>& source_rows, std::vector<FetchedRow>& destination_rows,
                      const MatchPlan& plan, const SourceRead& read_source);
  std::string SourceMatchSelect(bool by_key) const;
  std::string SourceMatchTail() const;
  // Sync mode: the key ranges up to the destination's last key, compared by
  // checksums and looked into only where they differ (range_checksum.h);
  // `previous_high` ends as that last key, unset when the destination has
  // none (or no table).
  Status SyncKeyRanges(std::optional<std::vector<std::string>>& previous_high);
  std::vector<std::size_t> ChoosePlan(const SyncDescent& descent) const;
  // `first`: the chunk's first level, asked ahead on the chunk's own lanes;
  // otherwise the program waits for the answers.
  void AskChecksums(SyncLanes& lanes, SyncDescent& descent, bool first);
  void AskRows(SyncLanes& lanes, SyncDescent& descent, bool first);
  Status FinishDescent(SyncLanes& lanes, SyncDescent& descent);
  std::string DestinationRowColumns() const;
  Status MatchRowsWithNullKey();
  // Sync mode: a DELETE for each destination row whose key the source's
  // character set cannot hold (KeyColumn::destination_lossless), surplus as
  // it matches no source row.
  Status DeleteUnmatchable();
  void AppendValue(std::string& out, std::size_t at, const std::optional<std::string>& value) const;
  void ReserveForRows(std::string& out, std::size_t bytes, std::size_t rows);
  void AppendInsert(const std::vector<std::optional<std::string>>& values, std::string* to = nullptr);
  // The statements for a destination row (its key values first): an UPDATE to
  // the source row's values, a DELETE (naming its digest when the key repeats).
  // `key_at`: where the destination row's key values begin.
  void AppendUpdate(const FetchedRow& source_row, const FetchedRow& destination_row, std::size_t key_at = 0);
  void AppendDelete(const FetchedRow& destination_row, const std::string* digest, std::size_t key_at = 0);
  std::string DestinationKeyMatch(const std::vector<std::optional<std::string>>& raw_key) const;
  // How the columns of the source's open result (or of `result`, the
  // columns of one read on another thread) are written.
  void Describe() { Describe(source_->DescribeColumns()); }
  void Describe(const std::vector<db::ResultColumn>& result);
  void Report();

  std::vector<std::string> SourceWhere() const;
  std::vector<std::string> SourceOrder() const;
  std::vector<std::string> DestinationExpressions() const;
  bool Sync() const { return options_.rows == RowMode::Sync; }

  db::DbConnection* source_;
  db::DbConnection* destination_;
  const DataTableEntry& entry_;
  const DataComparisonOptions& options_;
  const std::size_t chunk_bytes_;
  const DataProgress& progress_;
  const std::string source_table_;
  const std::string destination_table_;
  const std::string source_db_;
  const std::string destination_db_;
  LaneSessions& sessions_;

  std::vector<TableColumn> source_columns_;
  std::vector<TableColumn> destination_columns_;
  std::vector<std::string> key_names_;  // the chosen key columns less a period's
  std::vector<KeyColumn> keys_;
  bool destination_key_nullable_ = false;
  // The source's key values, read as they are, make literals that find their
  // rows again (not so for FLOAT, which prints to six digits).
  bool keys_read_back_ = true;
  std::string source_digest_;
  std::string destination_digest_;
  bool source_key_unique_ = false;
  bool source_key_nullable_ = false;
  bool paging_ = false;
  SourceSelect select_;  // the SELECT list, the INSERT head, the introducers

  // Per result column of the source's SELECT *: how its INSERT value is written.
  bool described_ = false;
  std::vector<ValueKind> value_kinds_;
  std::vector<bool> value_generated_;
  // "_cp932 " and the like for a column read as its own bytes, else empty.
  std::vector<std::string> value_introducer_;
  std::vector<int> value_key_;  // the key column a result column holds, or -1

  TableStatements out_{options_.sink, options_.rows == RowMode::Sync};
  std::string* inserts_ = &out_.Text(TableStatements::kInserts);
  std::string& deletes_ = out_.Text(TableStatements::kDeletes);
  std::string& updates_ = out_.Text(TableStatements::kUpdates);
  std::uint64_t keys_read_ = 0;
  std::uint64_t ranges_done_ = 0;
  std::uint64_t ranges_differing_ = 0;
  // Differing rows per destination key lately, which decides how finely the
  // next chunk is cut (PlanDescent).
  double difference_rate_ = 0.01;
  ChecksumSide source_side_;
  ChecksumSide destination_side_;
  bool normal_is_value_ = false;  // every key column's normalised form is its value as read
  DescentCosts descent_costs_;
  std::uint64_t rows_missing_ = 0;
  std::uint64_t rows_estimate_ = 0;
  TableFigures figures_;  // the source table's, read by Plan
  bool reserved_ = false;
  std::string note_;  // the progress line's remark
  UniqueMoveList unique_moves_;  // Sync: UPDATEs that may move unique values between rows
};

std::vector<std::string> TableDataComparison::SourceWhere() const {
  std::vector<std::string> out;
  for (const KeyColumn& k : keys_) out.push_back(k.source_where);
  return out;
}

std::vector<std::string> TableDataComparison::DestinationExpressions() const {
  std::vector<std::string> out;
  for (const KeyColumn& k : keys_) out.push_back(k.destination);
  return out;
}

std::vector<std::string> TableDataComparison::SourceOrder() const {
  std::vector<std::string> out;
  for (const KeyColumn& k : keys_) out.push_back(k.source_order);
  return out;
}

// The server's own message for a statement expected to fail; `otherwise` when
// it unexpectedly succeeds.
Status TableDataComparison::ServerRefusal(const std::string& statement, const std::string& otherwise) {
  if (!db::Query(source_, statement)) return StatementFailure("source", statement);
  db::FinishQuery(source_);
  return ReadFailure("source", statement, otherwise);
}

Status TableDataComparison::Plan() {
  if (const Status read = ReadTableColumns(source_, source_db_, entry_.TableName, source_columns_); !read.ok()) {
    return StatementFailure("source", read);
  }
  if (source_columns_.empty()) {
    return ServerRefusal("SELECT * FROM " + source_table_ + " LIMIT 0",
                         "information_schema lists no columns for this table");
  }
  if (entry_.KeyColumns.empty()) {
    return Status::Error("Comparing the rows of " + entry_.TableName + " failed: no key columns are chosen");
  }

  if (const Status read = ReadTableColumns(destination_, destination_db_, entry_.TableName, destination_columns_);
      !read.ok()) {
    return StatementFailure("destination", read);
  }
  std::vector<std::vector<std::string>> unique_indexes;
  if (const Status read = ReadUniqueIndexes(source_, source_db_, entry_.TableName, unique_indexes); !read.ok()) {
    return StatementFailure("source", read);
  }

  // A system-versioned table's primary key holds its row_end, which only
  // tells a row's history apart: the current rows (all that SELECT shows) are
  // compared by the rest of the key. The implicit row_start and row_end are
  // not listed in information_schema at all.
  figures_ = ReadTableFigures(source_, source_db_, entry_.TableName);
  const bool versioned = figures_.system_versioned;
  auto period = [&](const std::string& name) {
    const TableColumn* c = FindColumn(source_columns_, name);
    if (c != nullptr) return c->RowPeriod;
    return versioned && (SameColumnName(name, "row_start") || SameColumnName(name, "row_end"));
  };
  for (const std::string& name : entry_.KeyColumns) {
    if (!period(name)) key_names_.push_back(name);
  }
  if (key_names_.empty()) {
    return Status::Error("Comparing the rows of " + entry_.TableName +
                         " failed: its key columns are the system-versioning period's only");
  }
  for (auto& index : unique_indexes) {
    index.erase(std::remove_if(index.begin(), index.end(), period), index.end());
  }

  for (const std::string& name : key_names_) {
    const TableColumn* source = FindColumn(source_columns_, name);
    if (source == nullptr) {
      return ServerRefusal("SELECT " + db::BackQuoted(name) + " FROM " + source_table_ + " LIMIT 0",
                           "the table has no column " + name);
    }
    const TableColumn* destination = FindColumn(destination_columns_, name);
    if (destination == nullptr && !destination_columns_.empty()) {
      return Status::Error("Comparing the rows of " + entry_.TableName + " failed: the destination's table " +
                           db::BackQuoted(destination_db_) + "." + db::BackQuoted(entry_.TableName) +
                           " has no key column " + db::BackQuoted(name));
    }
    KeyColumn key;
    Status planned = PlanKeyColumn(entry_.TableName, name, *source, destination, key);
    if (!planned.ok()) return planned;
    if (source->Nullable) source_key_nullable_ = true;
    if (source->DataType == "float") keys_read_back_ = false;
    if (key.destination_nullable) destination_key_nullable_ = true;
    keys_.push_back(std::move(key));
  }
  // Paging a range by "key after the last row read" is exact only when no two
  // rows share a key.
  source_key_unique_ = KeyIsUnique(unique_indexes, key_names_);
  // Values go by name when the destination's columns are another list:
  // by position they would land in the wrong columns.
  select_ = PlanSourceSelect(source_columns_, key_names_, destination_table_,
                             ColumnsDiffer(source_columns_, destination_columns_));
  source_digest_ = RowDigestExpression(source_columns_, key_names_);
  destination_digest_ = RowDigestExpression(source_columns_, key_names_, &destination_columns_);
  if (Sync()) {
    return unique_moves_.Plan(destination_, destination_db_, entry_.TableName, unique_indexes, source_columns_,
                              destination_columns_, key_names_);
  }
  return Status::Ok();
}

void TableDataComparison::Report() {
  if (!progress_) return;
  DataProgressReport report;
  report.table = entry_.TableName;
  report.rows_done = keys_read_ + rows_missing_;
  report.rows_total = std::max(report.rows_done, rows_estimate_);
  report.note = note_;
  report.ranges_done = ranges_done_;
  report.ranges_differing = ranges_differing_;
  progress_(report);
}

void TableDataComparison::Describe(const std::vector<db::ResultColumn>& result) {
  described_ = true;
  for (const db::ResultColumn& column : result) {
    const TableColumn* known = FindColumn(source_columns_, column.name);
    if (known != nullptr) {
      value_kinds_.push_back(known->Kind());
      value_generated_.push_back(known->Generated);
      const size_t index = static_cast<size_t>(known - source_columns_.data());
      value_introducer_.push_back(index < select_.raw_introducer.size() ? select_.raw_introducer[index] : std::string());
    } else {
      constexpr int kSqlBit = -7;
      value_kinds_.push_back(column.IsBinary() || column.sql_type == kSqlBit ? ValueKind::Binary : ValueKind::Text);
      value_generated_.push_back(false);
      value_introducer_.emplace_back();
    }
  }
  // Paging needs every key value of a row; a hidden key column has none.
  paging_ = options_.page_rows > 0;
  value_key_.assign(result.size(), -1);
  for (size_t k = 0; k < keys_.size(); ++k) {
    for (size_t i = 0; i < result.size() && keys_[k].result_index < 0; ++i) {
      if (result[i].name == keys_[k].source_name) {
        keys_[k].result_index = static_cast<int>(i);
        value_key_[i] = static_cast<int>(k);
      }
    }
    if (keys_[k].result_index < 0) paging_ = false;
  }
}

Status TableDataComparison::ReadSourceRows(const std::string& where, std::size_t limit, std::size_t& rows,
                                           std::vector<std::string>& last_key, bool kept) {
  std::string statement = "SELECT " + select_.select_list + " FROM " + source_table_;
  if (!where.empty()) statement += " WHERE " + where;
  statement += " ORDER BY " + JoinedList(SourceOrder());
  if (limit > 0) statement += " LIMIT " + std::to_string(limit);
  if (!db::Query(source_, statement)) return StatementFailure("source", statement);
  if (!described_) Describe();

  // Each row goes straight into its INSERT statement; only the key values of
  // the last row are kept, for paging.
  std::string& out = *inserts_;
  const std::string& head = select_.insert_head;
  const int n = db::ColumnCount(source_);
  std::vector<std::optional<std::string>> key(keys_.size());
  rows = 0;
  const std::size_t written_before = out.size();
  // Only a page that ReadSourceRange may take back waits in memory whole.
  kept = kept || source_key_unique_ || !paging_;
  while (db::NextRow(source_)) {
    out += head;
    for (int i = 0; i < n; ++i) {
      const size_t at = static_cast<size_t>(i);
      const int key_position = at < value_key_.size() ? value_key_[at] : -1;
      const bool generated = at < value_generated_.size() && value_generated_[at];
      if (i > 0) out += ',';
      if (generated && key_position < 0) {
        // The server computes generated columns and refuses a value for them.
        out += "DEFAULT";
        continue;
      }
      std::optional<std::string> value = db::ColumnValue(source_, i);
      AppendValue(out, at, value);
      if (key_position >= 0) key[static_cast<size_t>(key_position)] = std::move(value);
    }
    out += ");";
    out += StatementSeparator;
    ++rows;
    if (rows == 16) ReserveForRows(out, out.size() - written_before, rows);
    if (kept) out_.Spill(TableStatements::kInserts);
  }
  if (!db::RowsComplete(source_)) {
    db::FinishQuery(source_);
    return StatementFailure("source", statement);
  }
  db::FinishQuery(source_);
  ReserveForRows(out, out.size() - written_before, rows);
  rows_missing_ += rows;
  last_key.clear();
  if (rows > 0) {
    for (size_t k = 0; k < keys_.size(); ++k) {
      last_key.push_back(KeyValueLiteral(key[k].value_or(std::string()), keys_[k].source_kind));
    }
  }
  return Status::Ok();
}

// Once the first rows are written, room for as many statements as the table
// has rows is reserved: address space only, the pages are taken as they are
// written, and the script never doubles and copies itself as it grows (which
// held the old and the new copy at once).
void TableDataComparison::ReserveForRows(std::string& out, std::size_t bytes, std::size_t rows) {
  // Statements that go on to a sink take a block at a time.
  if (reserved_ || rows == 0 || bytes == 0 || out_.Streaming()) return;
  reserved_ = true;
  const std::uint64_t per_row = bytes / rows + 1;
  const std::uint64_t wanted = out.size() + per_row * (rows_estimate_ + rows_estimate_ / 4);
  constexpr std::uint64_t kMostReserved = std::uint64_t{16} << 30;
  if (wanted > out.capacity() && wanted < kMostReserved) out.reserve(static_cast<std::size_t>(wanted));
}

void TableDataComparison::AppendValue(std::string& out, std::size_t at,
                                      const std::optional<std::string>& value) const {
  const bool generated = at < value_generated_.size() && value_generated_[at];
  if (generated) {
    out += "DEFAULT";
  } else if (value && at < value_introducer_.size() && !value_introducer_[at].empty()) {
    out += value_introducer_[at];
    AppendInsertValueLiteral(out, value, ValueKind::Binary);
  } else {
    AppendInsertValueLiteral(out, value, at < value_kinds_.size() ? value_kinds_[at] : ValueKind::Text);
  }
}

void TableDataComparison::AppendInsert(const std::vector<std::optional<std::string>>& values, std::string* to) {
  std::string& out = to != nullptr ? *to : *inserts_;
  out += select_.insert_head;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    AppendValue(out, i, values[i]);
  }
  out += ");";
  out += StatementSeparator;
  out_.Spill(TableStatements::kInserts);
}

void TableDataComparison::AppendDelete(const FetchedRow& destination_row, const std::string* digest,
                                       std::size_t key_at) {
  const auto from = destination_row.begin() + static_cast<long>(key_at);
  const FetchedRow key(from, from + static_cast<long>(keys_.size()));
  deletes_ += "DELETE FROM " + destination_table_ + " WHERE " + DestinationKeyMatch(key);
  if (digest != nullptr) deletes_ += " AND " + destination_digest_ + " = " + TextLiteral(*digest) + " LIMIT 1";
  deletes_ += ";";
  deletes_ += StatementSeparator;
  out_.Spill(TableStatements::kDeletes);
}

void TableDataComparison::AppendUpdate(const FetchedRow& source_row, const FetchedRow& destination_row,
                                       std::size_t key_at) {
  const auto from = destination_row.begin() + static_cast<long>(key_at);
  const FetchedRow key(from, from + static_cast<long>(keys_.size()));
  const std::vector<const TableColumn*> updated = UpdatedColumns(source_columns_, key_names_);
  if (unique_moves_.Active()) unique_moves_.Record(updates_.size(), key, source_row);
  updates_ += "UPDATE " + destination_table_ + " SET ";
  for (size_t i = 0; i < updated.size(); ++i) {
    if (i > 0) updates_ += ',';
    const size_t at = static_cast<size_t>(updated[i] - source_columns_.data());
    updates_ += db::BackQuoted(updated[i]->Name) + "=";
    AppendValue(updates_, at, source_row.at(at));
  }
  updates_ += " WHERE " + DestinationKeyMatch(key) + ";";
  updates_ += StatementSeparator;
  // UPDATEs that may move unique values are put in order when the table is
  // done: they stay in memory until then.
  if (!unique_moves_.Active()) out_.Spill(TableStatements::kUpdates);
}

// " AND CAST(`k` AS BINARY) = CAST(CONVERT('a' USING cs) AS BINARY)" where
// the destination's collation may call other rows equal to `value`; "" where
// `<=>` names the row alone.
std::string ExactKeyMatch(const KeyColumn& key, const std::string& value) {
  if (key.destination_exact.empty()) return std::string();
  return " AND CAST(" + key.destination_column + " AS BINARY) = CAST(CONVERT(" +
         KeyValueLiteral(value, key.destination_column_kind) + " USING " + key.destination_exact + ") AS BINARY)";
}

// "`k1` <=> 1 AND `k2` <=> NULL": the destination row by its own key values.
std::string TableDataComparison::DestinationKeyMatch(const std::vector<std::optional<std::string>>& raw_key) const {
  std::string text;
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (k > 0) text += " AND ";
    text += keys_[k].destination_column + " <=> ";
    const std::optional<std::string>& value = k < raw_key.size() ? raw_key[k] : std::nullopt;
    text += value ? KeyValueLiteral(*value, keys_[k].destination_column_kind) : std::string("NULL");
    if (value) text += ExactKeyMatch(keys_[k], *value);
  }
  return text;
}

// ",`k`,<normalised k>,<digest>": what the destination reads of each row
// to be matched.
std::string TableDataComparison::DestinationRowColumns() const {
  std::string raw, normal;
  for (const KeyColumn& k : keys_) {
    raw += "," + k.destination_column;
    normal += "," + k.destination_normal;
  }
  return raw + normal + "," + destination_digest_;
}

Status TableDataComparison::MatchRange(const std::string& source_where, const std::string& destination_where,
                                       bool by_key, std::vector<FetchedRow>* given) {
  // By key (the range's keys hold no NULL and read back exactly): the first
  // read of the source carries each row's key and digest only, and the rows
  // to be written are read whole afterwards, so only differing rows travel.
  by_key = by_key && keys_read_back_;
  const std::string statement = SourceMatchSelect(by_key) + source_where + " ORDER BY " + JoinedList(SourceOrder());

  // The destination's rows are read on a thread of their own meanwhile: both
  // servers work at once.
  const std::string destination_statement =
      "SELECT " + DestinationRowColumns().substr(1) + " FROM " + destination_table_ + " WHERE " + destination_where;
  std::vector<FetchedRow> destination_rows;
  if (given != nullptr) destination_rows = std::move(*given);
  auto read_destination = [this, &destination_statement, &destination_rows, given]() -> Status {
    if (destination_columns_.empty() || given != nullptr) return Status::Ok();
    if (!db::Query(destination_, destination_statement)) return StatementFailure("destination", destination_statement);
    if (!FetchRows(destination_, destination_rows)) return StatementFailure("destination", destination_statement);
    return Status::Ok();
  };
  std::future<Status> destination_read;
  if (source_ != destination_ && given == nullptr) {
    try {
      destination_read = std::async(std::launch::async, read_destination);
    } catch (const std::system_error&) {
      // No thread: read after the source.
    }
  }
  std::vector<FetchedRow> source_rows;
  Status source_read = Status::Ok();
  if (!db::Query(source_, statement)) {
    source_read = StatementFailure("source", statement);
  } else {
    if (!described_ && !by_key) Describe();
    if (!FetchRows(source_, source_rows)) source_read = StatementFailure("source", statement);
  }
  Status destination_status = destination_read.valid() ? destination_read.get() : read_destination();
  if (!source_read.ok()) return source_read;
  if (!destination_status.ok()) return destination_status;
  MatchPlan plan;
  const size_t keys = keys_.size();
  const size_t first = by_key ? keys : source_columns_.size();
  plan.source = {0, first, first + keys};
  plan.destination = {0, keys, 2 * keys};
  plan.by_key = by_key;
  plan.whole_head = "SELECT " + select_.select_list + SourceMatchTail();
  return WriteMatched(source_rows, destination_rows, plan,
                      [this](const std::string& whole, std::vector<FetchedRow>& rows) -> Status {
                        if (!db::Query(source_, whole)) return StatementFailure("source", whole);
                        if (!described_) Describe();
                        if (!FetchRows(source_, rows)) return StatementFailure("source", whole);
                        return Status::Ok();
                      });
}

// "SELECT <key columns or every column>,<normalised keys>,<digest> FROM
// db.t WHERE ": the source's rows as they are matched.
std::string TableDataComparison::SourceMatchSelect(bool by_key) const {
  return "SELECT " + (by_key ? JoinedList(SourceWhere()) : select_.select_list) + SourceMatchTail();
}

std::string TableDataComparison::SourceMatchTail() const {
  std::string normal;
  for (const KeyColumn& k : keys_) normal += "," + k.source_normal;
  return normal + "," + source_digest_ + " FROM " + source_table_ + " WHERE ";
}

Status TableDataComparison::WriteMatched(std::vector<FetchedRow>& source_rows,
                                         std::vector<FetchedRow>& destination_rows, const MatchPlan& plan,
                                         const SourceRead& read_source) {
  const size_t columns = source_columns_.size();
  // Normalised key values joined by a byte none of them holds. The hash is
  // taken out of the rows, which keep what the statements need.
  auto matched = [](std::vector<FetchedRow>& rows, size_t normal, size_t hash, size_t keys) {
    std::vector<MatchedRow> out;
    out.reserve(rows.size());
    for (FetchedRow& row : rows) {
      MatchedRow m;
      if (keys == 1) {
        m.key = row.at(normal).value_or("N");
      } else {
        for (size_t k = 0; k < keys; ++k) {
          if (k > 0) m.key += '\x1f';
          m.key += row.at(normal + k).value_or("N");
        }
      }
      m.digest = std::move(row.at(hash)).value_or("");
      out.push_back(std::move(m));
    }
    return out;
  };
  const std::vector<MatchedRow> source_matched =
      matched(source_rows, plan.source.normal, plan.source.hash, keys_.size());
  const std::vector<MatchedRow> destination_matched =
      matched(destination_rows, plan.destination.normal, plan.destination.hash, keys_.size());
  const RowActions actions = MatchRows(source_matched, destination_matched, options_.rows);

  // Each source row's values: the row itself, or the whole row read again.
  std::vector<const FetchedRow*> values(source_rows.size(), nullptr);
  std::vector<FetchedRow> whole;
  std::string statement;
  if (!plan.by_key) {
    for (size_t i = 0; i < source_rows.size(); ++i) values[i] = &source_rows[i];
  } else if (!actions.insert.empty() || !actions.update.empty()) {
    std::vector<size_t> needed = actions.insert;
    for (const RowActions::Update& u : actions.update) needed.push_back(u.source);
    std::vector<std::vector<std::string>> combinations;
    std::set<std::string> asked;
    for (size_t i : needed) {
      if (!asked.insert(source_matched[i].key).second) continue;
      std::vector<std::string> literals;
      for (size_t k = 0; k < keys_.size(); ++k) {
        literals.push_back(
            KeyValueLiteral(source_rows[i].at(plan.source.key + k).value_or(std::string()), keys_[k].source_kind));
      }
      combinations.push_back(std::move(literals));
    }
    // In batches of a chunk's size, so each statement stays bounded.
    const size_t batch = std::max<std::size_t>(options_.chunk_keys, 1);
    for (size_t from = 0; from < combinations.size(); from += batch) {
      const std::vector<std::vector<std::string>> part(
          combinations.begin() + static_cast<long>(from),
          combinations.begin() + static_cast<long>(std::min(combinations.size(), from + batch)));
      statement = plan.whole_head + KeyIn(SourceWhere(), part);
      Status read = read_source(statement, whole);
      if (!read.ok()) return read;
    }
    // Rows sharing a key are told apart by their digests.
    std::multimap<std::string, size_t> by_digest;
    const std::vector<MatchedRow> whole_matched = matched(whole, columns, columns + keys_.size(), keys_.size());
    for (size_t j = 0; j < whole.size(); ++j) {
      by_digest.emplace(whole_matched[j].key + '\x1e' + whole_matched[j].digest, j);
    }
    for (size_t i : needed) {
      auto found = by_digest.find(source_matched[i].key + '\x1e' + source_matched[i].digest);
      if (found == by_digest.end()) {
        return ReadFailure("source", statement, "a row changed while the comparison read it; compare again");
      }
      values[i] = &whole[found->second];
      by_digest.erase(found);
    }
  }
  // A destination row whose key repeats is named by its digest as well; rows
  // matched by another hash have theirs read now.
  std::vector<size_t> named;
  for (const RowActions::Delete& d : actions.remove) {
    if (d.by_digest) named.push_back(d.destination);
  }
  std::vector<std::string> digests;
  if (!named.empty() && plan.destination_digests) {
    Status read = plan.destination_digests(destination_rows, destination_matched, named, digests);
    if (!read.ok()) return read;
  }
  size_t next_named = 0;
  for (const RowActions::Delete& d : actions.remove) {
    const std::string* digest = nullptr;
    if (d.by_digest) {
      digest = plan.destination_digests ? &digests.at(next_named++) : &destination_matched[d.destination].digest;
    }
    AppendDelete(destination_rows[d.destination], digest, plan.destination.key);
  }
  for (const RowActions::Update& u : actions.update) {
    AppendUpdate(*values[u.source], destination_rows[u.destination], plan.destination.key);
  }
  for (size_t s : actions.insert) {
    AppendInsert(FetchedRow(values[s]->begin(), values[s]->begin() + static_cast<long>(columns)));
  }
  rows_missing_ += actions.insert.size() + actions.update.size() + actions.remove.size();
  return Status::Ok();
}

Status TableDataComparison::ReadSourceRange(const std::optional<std::vector<std::string>>& lower,
                                            const std::optional<std::vector<std::string>>& upper,
                                            const std::string& not_in) {
  // Whether a range can be read in pages is known once the source's columns
  // are described: that is done before the first read, so that it too (the
  // whole table, when the destination has no rows) comes a page at a time
  // rather than as one result the driver holds whole.
  if (!described_ && options_.page_rows > 0) {
    const std::string statement = "SELECT " + select_.select_list + " FROM " + source_table_ + " LIMIT 0";
    if (!db::Query(source_, statement)) return StatementFailure("source", statement);
    Describe();
    db::FinishQuery(source_);
  }
  const std::vector<std::string> where_keys = SourceWhere();
  std::vector<std::string> conditions;
  if (lower) conditions.push_back(KeyComparison(where_keys, *lower, KeyOrder::After));
  if (upper) conditions.push_back(KeyComparison(where_keys, *upper, KeyOrder::AtOrBefore));
  // Rows whose key holds a NULL are read on their own. A range leaves them
  // out only where the NULL column decides: (1, NULL) lies "before (2, 'y')".
  if (source_key_nullable_) conditions.push_back(AllNotNull(where_keys));
  if (!not_in.empty()) conditions.push_back(not_in);

  std::optional<std::vector<std::string>> after;  // paging position: the last key read
  std::vector<std::string> last_key;
  while (true) {
    std::vector<std::string> parts = conditions;
    if (after) parts.push_back(KeyComparison(where_keys, *after, KeyOrder::After));
    std::string where;
    for (const std::string& p : parts) where += (where.empty() ? "" : " AND ") + p;

    const std::size_t page = options_.page_rows;
    const std::size_t script_mark = inserts_->size();
    const std::uint64_t missing_mark = rows_missing_;
    std::size_t rows = 0;
    Status read = ReadSourceRows(where, paging_ ? page + 1 : 0, rows, last_key, false);
    if (!read.ok()) return read;
    if (!paging_ || rows <= page) {
      out_.Spill(TableStatements::kInserts);
      return Status::Ok();
    }
    // More than a page: go on after the last row's key. With a unique key
    // every row read lies at or before it; otherwise rows sharing that key may
    // lie beyond the page, so the page is taken back and the rows before it
    // and those equal to it are read on their own.
    std::vector<std::string> split = last_key;
    if (!source_key_unique_) {
      inserts_->resize(script_mark);
      rows_missing_ = missing_mark;
      // A range without bounds (an empty destination) has no condition yet.
      const std::string and_where = where.empty() ? std::string() : where + " AND ";
      read = ReadSourceRows(and_where + KeyComparison(where_keys, split, KeyOrder::Before), 0, rows, last_key, true);
      if (!read.ok()) return read;
      read = ReadSourceRows(and_where + KeyComparison(where_keys, split, KeyOrder::Equal), 0, rows, last_key, true);
      if (!read.ok()) return read;
    }
    out_.Spill(TableStatements::kInserts);
    after = std::move(split);
    Report();
  }
}

Status TableDataComparison::MatchRowsWithNullKey() {
  const std::string lossless = LosslessKeys(keys_);
  return MatchRange(AnyNull(SourceWhere()),
                    AnyNull(DestinationExpressions()) + (lossless.empty() ? "" : " AND " + lossless), false);
}

Status TableDataComparison::DeleteUnmatchable() {
  const std::string lossless = LosslessKeys(keys_);
  if (lossless.empty() || destination_columns_.empty()) return Status::Ok();
  std::vector<std::string> columns;
  for (const KeyColumn& k : keys_) columns.push_back(k.destination_column);
  const std::string statement =
      "SELECT " + JoinedList(columns) + " FROM " + destination_table_ + " WHERE NOT (" + lossless + ")";
  if (!db::Query(destination_, statement)) return StatementFailure("destination", statement);
  FetchedRow key(keys_.size());
  while (db::NextRow(destination_)) {
    for (size_t k = 0; k < keys_.size(); ++k) key[k] = db::ColumnValue(destination_, static_cast<int>(k));
    // Each row by its own key value, and the text the source cannot hold by
    // its bytes as well: under the destination's collation it may equal a key
    // the source does hold ('a' and 'a' with a zero-width space under
    // utf8mb4_unicode_ci). A row of the same bytes there is surplus too.
    deletes_ += "DELETE FROM " + destination_table_ + " WHERE " + DestinationKeyMatch(key);
    for (size_t k = 0; k < keys_.size(); ++k) {
      // (DestinationKeyMatch names the bytes already where collations differ.)
      if (keys_[k].destination_lossless.empty() || !keys_[k].destination_exact.empty() || !key[k]) continue;
      const std::string literal = KeyValueLiteral(*key[k], keys_[k].destination_column_kind);
      const TableColumn* own = FindColumn(destination_columns_, keys_[k].source_name);
      const std::string charset = own != nullptr ? own->Charset : std::string();
      deletes_ += " AND CAST(" + keys_[k].destination_column + " AS BINARY) = " +
                  (charset.empty() ? literal : "CAST(CONVERT(" + literal + " USING " + charset + ") AS BINARY)");
    }
    deletes_ += ";";
    deletes_ += StatementSeparator;
    out_.Spill(TableStatements::kDeletes);
    ++rows_missing_;
  }
  const bool complete = db::RowsComplete(destination_);
  db::FinishQuery(destination_);
  if (!complete) return StatementFailure("destination", statement);
  return Status::Ok();
}

// Asks for what `make` writes for ranges [first, first + count) of
// `ranges`, in as many statements as keep each within `limit` bytes: of
// `lane` when given, otherwise (the program waiting for the answers) of the
// least busy of `lanes`, urgently.
template <class Make>
void AskInParts(const std::vector<StatementLane*>& lanes, StatementLane* lane, const std::vector<KeyRange>& ranges,
                std::size_t first, std::size_t count, std::size_t limit, bool describe, const Make& make,
                std::vector<SyncDescent::Asked>& out) {
  const std::vector<KeyRange> part(ranges.begin() + static_cast<long>(first),
                                   ranges.begin() + static_cast<long>(first + count));
  std::string statement = make(part);
  if (statement.size() > limit && count > 1) {
    const std::size_t half = count / 2;
    AskInParts(lanes, lane, ranges, first, half, limit, describe, make, out);
    AskInParts(lanes, lane, ranges, first + half, count - half, limit, false, make, out);
    return;
  }
  StatementLane& to = lane != nullptr ? *lane : LeastBusy(lanes);
  out.push_back({to.Query(statement, describe, lane == nullptr), first, count, std::move(statement)});
}

// Asks both sides for what `source` and `destination` write for the
// descent's ranges, each in statements within `limit` bytes: on the chunk's
// own lanes when it is `first` asked, otherwise (the program waiting for the
// answers) on the least busy lanes, urgently.
template <class MakeSource, class MakeDestination>
void AskBothSides(SyncLanes& lanes, SyncDescent& descent, bool first, std::size_t limit, bool describe_source,
                  const MakeSource& source, const MakeDestination& destination) {
  const std::vector<KeyRange> ranges = descent.Ranges();
  descent.source.clear();
  descent.destination.clear();
  StatementLane* source_lane = first ? lanes.Source(descent.lane) : nullptr;
  StatementLane* destination_lane = first ? lanes.Destination(descent.lane) : nullptr;
  AskInParts(lanes.source, source_lane, ranges, 0, ranges.size(), limit, describe_source, source, descent.source);
  AskInParts(lanes.destination, destination_lane, ranges, 0, ranges.size(), limit, false, destination,
             descent.destination);
}

// Cuts each span into runs of `size` keys.
std::vector<SyncDescent::Span> Split(const std::vector<SyncDescent::Span>& spans, std::size_t size) {
  std::vector<SyncDescent::Span> out;
  for (const auto& span : spans) {
    for (std::size_t at = span.begin; at < span.end; at += size) out.push_back({at, std::min(at + size, span.end)});
  }
  return out;
}

void TableDataComparison::AskChecksums(SyncLanes& lanes, SyncDescent& descent, bool first) {
  AskBothSides(
      lanes, descent, first, 2 * chunk_bytes_, false,
      [this](const std::vector<KeyRange>& part) { return ChecksumStatement(source_side_, part); },
      [this](const std::vector<KeyRange>& part) { return ChecksumStatement(destination_side_, part); });
}

void TableDataComparison::AskRows(SyncLanes& lanes, SyncDescent& descent, bool first) {
  descent.level = descent.plan.size();
  // Each side's rows in key order, so the statements come in that order;
  // each with its row hash (the checksums' own), and its normalised key
  // where that is not its key as read.
  AskBothSides(
      lanes, descent, first, 2 * chunk_bytes_, !keys_read_back_ && !described_,
      [this](const std::vector<KeyRange>& part) {
        std::string statement = "SELECT " + (keys_read_back_ ? JoinedList(SourceWhere()) : select_.select_list);
        if (!keys_read_back_ || !normal_is_value_) {
          for (const KeyColumn& k : keys_) statement += "," + k.source_normal;
        }
        statement +=
            "," + source_side_.row_hash + " FROM " + source_table_ + " WHERE " + RangesCondition(source_side_, part);
        if (!source_side_.not_null.empty()) statement += " AND " + source_side_.not_null;
        return statement + " ORDER BY " + JoinedList(SourceOrder());
      },
      [this](const std::vector<KeyRange>& part) {
        std::string statement = "SELECT ";
        for (size_t k = 0; k < keys_.size(); ++k) statement += (k > 0 ? "," : "") + keys_[k].destination_column;
        if (!normal_is_value_) {
          for (const KeyColumn& k : keys_) statement += "," + k.destination_normal;
        }
        statement += "," + destination_side_.row_hash + " FROM " + destination_table_ + " WHERE " +
                     RangesCondition(destination_side_, part);
        if (!destination_side_.not_null.empty()) statement += " AND " + destination_side_.not_null;
        return statement + " ORDER BY " + JoinedList(DestinationExpressions());
      });
}

Status TableDataComparison::FinishDescent(SyncLanes& lanes, SyncDescent& descent) {
  auto take_checksums = [&descent](std::vector<SyncDescent::Asked>& asked, const char* side,
                                   std::vector<RangeChecksum>& sums) -> Status {
    sums.assign(descent.spans.size(), RangeChecksum{});
    for (SyncDescent::Asked& a : asked) {
      LaneAnswer answer = a.answer.get();
      if (!answer.status.ok()) return answer.status;
      std::vector<RangeChecksum> part;
      if (!ReadChecksums(answer.rows, a.count, part)) {
        return ReadFailure(side, ShownStatement(a.statement),
                           "the key ranges' checksums did not read as numbers of the ranges asked for");
      }
      std::copy(part.begin(), part.end(), sums.begin() + static_cast<long>(a.first));
    }
    return Status::Ok();
  };
  while (descent.level < descent.plan.size()) {
    std::vector<RangeChecksum> source_sums, destination_sums;
    Status taken = take_checksums(descent.source, "source", source_sums);
    Status taken_there = take_checksums(descent.destination, "destination", destination_sums);
    if (!taken.ok()) return taken;
    if (!taken_there.ok()) return taken_there;
    std::vector<SyncDescent::Span> differing;
    for (std::size_t i = 0; i < descent.spans.size(); ++i) {
      if (source_sums[i] != destination_sums[i]) differing.push_back(descent.spans[i]);
    }
    ranges_done_ += descent.spans.size();
    ranges_differing_ += differing.size();
    if (differing.empty()) return Status::Ok();
    if (++descent.level < descent.plan.size()) {
      descent.spans = Split(differing, descent.plan[descent.level]);
      AskChecksums(lanes, descent, false);
    } else {
      descent.spans = std::move(differing);
      AskRows(lanes, descent, false);
    }
  }

  // The rows of the differing ranges: matched, and the source rows to be
  // written read whole by key (through the source's queue, after what it
  // already has to do).
  std::vector<FetchedRow> source_rows, destination_rows;
  Status status = Status::Ok();
  for (auto* asked : {&descent.source, &descent.destination}) {
    std::vector<FetchedRow>& rows = asked == &descent.source ? source_rows : destination_rows;
    for (SyncDescent::Asked& a : *asked) {
      LaneAnswer answer = a.answer.get();
      if (status.ok() && !answer.status.ok()) status = answer.status;
      if (asked == &descent.source && !described_ && !answer.columns.empty()) Describe(answer.columns);
      rows.insert(rows.end(), std::make_move_iterator(answer.rows.begin()), std::make_move_iterator(answer.rows.end()));
    }
  }
  if (!status.ok()) return status;

  MatchPlan plan;
  const size_t keys = keys_.size();
  const size_t columns = source_columns_.size();
  plan.by_key = keys_read_back_;
  const size_t source_first = plan.by_key ? keys : columns;
  const bool source_normal = !plan.by_key || !normal_is_value_;
  plan.source = {0, source_normal ? source_first : 0, source_first + (source_normal ? keys : 0)};
  plan.destination = {0, normal_is_value_ ? 0 : keys, normal_is_value_ ? keys : 2 * keys};
  std::string normals;
  for (const KeyColumn& k : keys_) normals += "," + k.source_normal;
  plan.whole_head =
      "SELECT " + select_.select_list + normals + "," + source_side_.row_hash + " FROM " + source_table_ + " WHERE ";
  plan.destination_digests = [this, &lanes](const std::vector<FetchedRow>& rows, const std::vector<MatchedRow>& matched,
                                            const std::vector<size_t>& named,
                                            std::vector<std::string>& digests) -> Status {
    // The rows' keys as the destination's own columns read them, and each
    // row's digest by its key and hash.
    std::vector<std::string> columns;
    for (const KeyColumn& k : keys_) columns.push_back(k.destination_column);
    auto joined = [this](const FetchedRow& row) {
      std::string text;
      for (size_t k = 0; k < keys_.size(); ++k) text += row.at(k).value_or("N") + '\x1f';
      return text;
    };
    std::vector<std::vector<std::string>> combinations;
    std::set<std::string> asked;
    for (size_t i : named) {
      if (!asked.insert(joined(rows[i])).second) continue;
      std::vector<std::string> literals;
      for (size_t k = 0; k < keys_.size(); ++k) {
        literals.push_back(KeyValueLiteral(rows[i].at(k).value_or(std::string()), keys_[k].destination_column_kind));
      }
      combinations.push_back(std::move(literals));
    }
    std::map<std::string, std::string> found;
    std::string statement;
    const size_t batch = std::max<std::size_t>(options_.chunk_keys, 1);
    for (size_t from = 0; from < combinations.size(); from += batch) {
      const std::vector<std::vector<std::string>> part(
          combinations.begin() + static_cast<long>(from),
          combinations.begin() + static_cast<long>(std::min(combinations.size(), from + batch)));
      statement = "SELECT " + JoinedList(columns) + "," + destination_side_.row_hash + "," + destination_digest_ +
                  " FROM " + destination_table_ + " WHERE " + KeyIn(columns, part);
      LaneAnswer answer = LeastBusy(lanes.destination).Query(statement, false, true).get();
      if (!answer.status.ok()) return answer.status;
      for (const FetchedRow& row : answer.rows) {
        found[joined(row) + row.at(keys_.size()).value_or("")] = row.at(keys_.size() + 1).value_or("");
      }
    }
    for (size_t i : named) {
      auto at = found.find(joined(rows[i]) + matched[i].digest);
      if (at == found.end()) {
        return ReadFailure("destination", statement, "a row changed while the comparison read it; compare again");
      }
      digests.push_back(at->second);
    }
    return Status::Ok();
  };
  return WriteMatched(source_rows, destination_rows, plan,
                      [this, &lanes](const std::string& whole, std::vector<FetchedRow>& rows) -> Status {
                        LaneAnswer answer = LeastBusy(lanes.source).Query(whole, !described_, true).get();
                        if (!answer.status.ok()) return answer.status;
                        if (!described_) Describe(answer.columns);
                        rows.insert(rows.end(), std::make_move_iterator(answer.rows.begin()),
                                    std::make_move_iterator(answer.rows.end()));
                        return Status::Ok();
                      });
}

std::vector<std::size_t> TableDataComparison::ChoosePlan(const SyncDescent& descent) const {
  const std::size_t keys = descent.keys.size();
  if (!options_.descent) {
    DescentCosts costs = descent_costs_;
    std::size_t bytes = 0;
    for (const auto& key : descent.keys) {
      for (const std::string& literal : key) bytes += literal.size() + 1;
    }
    costs.key_bytes = static_cast<double>(bytes) / static_cast<double>(std::max<std::size_t>(keys, 1));
    return PlanDescent(difference_rate_, keys, costs);
  }
  // As asked, each level finer than the one before and none finer than a key.
  std::vector<std::size_t> plan;
  for (std::size_t size : *options_.descent) {
    size = std::min(std::max<std::size_t>(size, 1), keys);
    if (plan.empty() || size < plan.back()) plan.push_back(size);
  }
  return plan;
}

Status TableDataComparison::SyncKeyRanges(std::optional<std::vector<std::string>>& previous_high) {
  auto normals = [this](bool source) {
    std::vector<std::string> out;
    for (const KeyColumn& k : keys_) out.push_back(source ? k.source_normal : k.destination_normal);
    return out;
  };
  normal_is_value_ = std::all_of(keys_.begin(), keys_.end(), [](const KeyColumn& k) { return k.normal_is_value; });
  // Whole numbers on both sides: "k > 5" is "k >= 6" (range_checksum.h).
  const bool numeric = keys_.size() == 1 && keys_[0].normal_is_value;
  descent_costs_.numeric_key = numeric;
  if (figures_.row_length > 0) descent_costs_.row_bytes = static_cast<double>(figures_.row_length);
  const std::string source_values = RowChecksumText(source_columns_, key_names_);
  source_side_ = {source_table_, SourceWhere(), RowHashExpression(normals(true), source_values),
                  source_key_nullable_ ? AllNotNull(SourceWhere()) : std::string(), numeric};
  std::vector<std::string> nullable;
  for (const KeyColumn& k : keys_) {
    if (k.destination_nullable) nullable.push_back(k.destination);
  }
  const std::string destination_values = RowChecksumText(source_columns_, key_names_, &destination_columns_);
  // Keys the source's character set cannot hold are left out as NULL keys
  // are: they match nothing (Unmatchable).
  std::string destination_matchable = nullable.empty() ? std::string() : AllNotNull(nullable);
  if (const std::string lossless = LosslessKeys(keys_); !lossless.empty()) {
    destination_matchable += (destination_matchable.empty() ? "" : " AND ") + lossless;
  }
  destination_side_ = {destination_table_, DestinationExpressions(),
                       RowHashExpression(normals(false), destination_values), destination_matchable, numeric};

  const DestinationKeyReader reader(destination_, destination_table_, keys_, options_.chunk_keys, chunk_bytes_);
  // One connection serving both sides cannot be shared between threads.
  const bool threaded = source_ != destination_;
  // Declared after what their work uses, so they are gone (their threads
  // joined) before it is.
  std::deque<StatementLane> lane_store;
  SyncLanes lanes;
  if (threaded) {
    for (db::DbConnection* c : sessions_.Source()) lanes.source.push_back(&lane_store.emplace_back(c, "source", true));
    for (db::DbConnection* c : sessions_.Destination()) {
      lanes.destination.push_back(&lane_store.emplace_back(c, "destination", true));
    }
  } else {
    lanes.source.push_back(&lane_store.emplace_back(source_, "source", false));
    lanes.destination.push_back(&lane_store.emplace_back(destination_, "destination", false));
  }
  StatementLane& destination_lane = *lanes.destination[0];
  const std::size_t turns = lanes.Turns();
  std::size_t turn = 0;

  // The destination's keys come a chunk at a time; a chunk's first level is
  // asked of both servers as soon as its keys are there, and the next chunk's
  // keys right after, so the servers work on the next chunks (as many as
  // there are lanes) while the program takes the answers of the one before
  // and goes down its levels.
  auto read_keys = [&reader, &destination_lane](std::optional<std::vector<std::string>> after) {
    return destination_lane.Submit<DestinationChunk>(
        [&reader, after = std::move(after)] { return reader.Read(after); }, true);
  };
  std::future<DestinationChunk> next_keys = read_keys(std::nullopt);
  std::deque<SyncDescent> in_flight;
  bool more = true;
  while (more || !in_flight.empty()) {
    if (more) {
      DestinationChunk chunk = next_keys.get();
      if (!chunk.status.ok()) return chunk.status;
      if (chunk.table_missing || chunk.used == 0) {
        more = false;
      } else {
        keys_read_ += chunk.used;
        if (!chunk.keys.empty()) {
          SyncDescent& descent = in_flight.emplace_back();
          descent.lower = previous_high;
          descent.rows = chunk.used;
          // Keys repeat when the key is not unique; a range ends after the
          // last of them.
          for (std::vector<std::string>& key : chunk.keys) {
            if (descent.keys.empty() || key != descent.keys.back()) descent.keys.push_back(std::move(key));
          }
          previous_high = descent.keys.back();
          descent.plan = ChoosePlan(descent);
          descent.spans = {{0, descent.keys.size()}};
          descent.lane = turn++;
          if (descent.plan.empty()) {
            AskRows(lanes, descent, true);
          } else {
            descent.spans = Split(descent.spans, descent.plan[0]);
            AskChecksums(lanes, descent, true);
          }
        }
        if (chunk.last) {
          more = false;
        } else {
          next_keys = read_keys(chunk.after);
        }
      }
    }
    // A chunk a lane stays asked ahead while the one before them is
    // finished, in key order, so the statements come in that order.
    if (in_flight.size() > turns || (!more && !in_flight.empty())) {
      SyncDescent& descent = in_flight.front();
      const std::uint64_t before = rows_missing_;
      Status finished = FinishDescent(lanes, descent);
      if (!finished.ok()) return finished;
      const double observed =
          static_cast<double>(rows_missing_ - before) / static_cast<double>(std::max<std::size_t>(descent.rows, 1));
      difference_rate_ = (difference_rate_ + observed) / 2;
      in_flight.pop_front();
      Report();
      if (!out_.status().ok()) return out_.status();
    }
  }
  return Status::Ok();
}

Status TableDataComparison::Run(std::string& statements, std::shared_ptr<const EntryStatements>& spooled,
                                std::string& first) {
  Status planned = Plan();
  if (!planned.ok()) return planned;
  rows_estimate_ = figures_.rows;
  if (Status merged = Status::Ok(); Merged(merged)) {
    return merged.ok() ? Finish(statements, spooled, first) : merged;
  }
  Report();

  // While the source looks for one chunk's missing rows, the next chunk of
  // destination keys is read on a thread of its own: the two servers work at
  // the same time. Only that thread touches the destination connection until
  // its result has been taken.
  std::optional<std::vector<std::string>> previous_high;   // last key of the previous chunk
  if (Sync()) {
    Status synced = SyncKeyRanges(previous_high);
    if (!synced.ok()) return synced;
  }
  const DestinationKeyReader destination_keys(destination_, destination_table_, keys_, options_.chunk_keys,
                                              chunk_bytes_);
  // Under sync the ranges are done by now.
  DestinationChunk chunk = Sync() ? DestinationChunk() : destination_keys.Read(std::nullopt);
  while (true) {
    if (!chunk.status.ok()) return chunk.status;
    if (chunk.table_missing || chunk.used == 0) break;
    std::future<DestinationChunk> next;
    // One connection serving both sides cannot be shared between threads.
    if (!chunk.last && source_ != destination_) {
      try {
        next = std::async(std::launch::async,
                          [&destination_keys, after = chunk.after] { return destination_keys.Read(after); });
      } catch (const std::system_error&) {
        // No thread to be had: the next page is read afterwards instead.
      }
    }
    keys_read_ += chunk.used;
    if (!chunk.keys.empty()) {
      std::vector<std::string> high = chunk.keys.back();
      Status read = ReadSourceRange(previous_high, high, KeyNotIn(SourceWhere(), chunk.keys));
      if (!read.ok()) return read;  // `next` finishes its read before it goes
      previous_high = std::move(high);
    }
    Report();
    if (!out_.status().ok()) return out_.status();
    if (chunk.last) break;
    chunk = next.valid() ? next.get() : destination_keys.Read(chunk.after);
  }

  // Everything after the last destination key (all of it when there was none),
  // then the rows whose key holds a NULL.
  Status read = ReadSourceRange(previous_high, std::nullopt, std::string());
  if (!read.ok()) return read;
  return Finish(statements, spooled, first);
}

bool TableDataComparison::Merged(Status& status) {
  MergeTable table;
  table.source = source_;
  table.destination = destination_;
  table.table = entry_.TableName;
  table.source_db = source_db_;
  table.destination_db = destination_db_;
  table.source_table = source_table_;
  table.destination_table = destination_table_;
  table.source_columns = &source_columns_;
  table.destination_columns = &destination_columns_;
  table.keys = &keys_;
  table.source_select = select_.select_list;
  table.source_values = RowChecksumText(source_columns_, key_names_);
  table.destination_values = RowChecksumText(source_columns_, key_names_, &destination_columns_);
  table.destination_digest = destination_digest_;
  table.rows = options_.rows;
  table.rows_estimate = rows_estimate_;
  table.piece_bytes = options_.sorted_piece_bytes;
  table.chunk_keys = options_.chunk_keys;
  table.chunk_bytes = chunk_bytes_;
  MergeChoice choice;
  status = ChooseSortedMerge(table, choice);
  if (!status.ok()) return true;
  note_ = choice.note;
  if (!choice.Merge()) return false;
  Report();
  bool disagreed = false;
  // The merge may have to start again: what it writes waits until it is done.
  out_.SetProvisional(true);
  status = RunSortedMerge(table, choice, *this, disagreed);
  if (!status.ok() || !disagreed) return true;
  // What was written is incomplete: the ranges from the start.
  out_.Discard();
  out_.SetProvisional(false);
  unique_moves_.Clear();
  if (!out_.status().ok()) {
    status = out_.status();
    return true;
  }
  keys_read_ = rows_missing_ = 0;
  note_ = OrderDisagreedNote(choice);
  return false;
}

Status TableDataComparison::Finish(std::string& statements, std::shared_ptr<const EntryStatements>& spooled,
                                   std::string& first) {
  if (source_key_nullable_ || (Sync() && destination_key_nullable_)) {
    Status read = MatchRowsWithNullKey();
    if (!read.ok()) return read;
  }
  if (Sync()) {
    Status read = DeleteUnmatchable();
    if (!read.ok()) return read;
  }
  // UPDATEs that take a unique value another row gives up come after it.
  const UniqueMoveList::Writers writers{
      [this](const FetchedRow& key) { return DestinationKeyMatch(key); },
      [this](const FetchedRow& values, std::string& out) { AppendInsert(values, &out); }};
  Status ordered = unique_moves_.Order(destination_, destination_table_, keys_, options_.chunk_keys, chunk_bytes_,
                                       writers, deletes_, updates_);
  if (!ordered.ok()) return ordered;
  Report();
  // DELETEs first, so that a unique value they free can be taken by an UPDATE
  // or INSERT after them; UPDATEs before INSERTs for the same reason.
  return out_.Finish(statements, spooled, first);
}

}  // namespace

bool FetchRows(db::DbConnection* connection, std::vector<FetchedRow>& rows) {
  const int n = db::ColumnCount(connection);
  while (db::NextRow(connection)) {
    FetchedRow row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(db::ColumnValue(connection, i));
    rows.push_back(std::move(row));
  }
  const bool complete = db::RowsComplete(connection);
  db::FinishQuery(connection);
  return complete;
}

Status CompareData(db::DbConnection* source, db::DbConnection* destination, const DataTableSelection& selection,
                   ScriptList& scripts, ResultView& view, const DataProgress& progress) {
  return CompareData(source, destination, selection, scripts, view, progress, DataComparisonOptions{});
}

Status CompareData(db::DbConnection* source, db::DbConnection* destination, const DataTableSelection& selection,
                   ScriptList& scripts, ResultView& view, const DataProgress& progress,
                   const DataComparisonOptions& options) {
  if (selection.empty()) return Status::Ok();
  if (!db::IsOpen(source)) return Status::Error("Reading the source failed: there is no source connection");
  if (!db::IsOpen(destination)) {
    return Status::Error("Reading the destination failed: there is no destination connection");
  }
  const std::string source_db = db::CurrentDatabaseName(source);
  db::FinishQuery(source);
  const std::string destination_db = db::CurrentDatabaseName(destination);
  db::FinishQuery(destination);

  // Key lists stay well inside what the source accepts in one statement.
  std::size_t chunk_bytes = std::max<std::size_t>(options.chunk_bytes, 1);
  if (db::Query(source, "SELECT @@max_allowed_packet") && db::NextRow(source)) {
    std::string text = db::ColumnText(source, 0);
    std::size_t packet = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      packet = packet * 10 + static_cast<std::size_t>(c - '0');
    }
    if (packet >= 4096) chunk_bytes = std::min(chunk_bytes, packet / 4);
  }
  db::FinishQuery(source);

  LongKeyLists long_lists(source);
  SessionInUtc source_zone(source);
  std::optional<SessionInUtc> destination_zone;
  if (destination != source) destination_zone.emplace(destination);
  // The sync mode's key ranges are compared over several sessions to each
  // side when the caller can open them; they open when a table first needs
  // them.
  LaneSessions sessions(source, destination, options.rows == RowMode::Sync ? options.sessions : 1,
                        options.open_session);
  for (const DataTableEntry& entry : selection) {
    std::string inserts, first_statement;
    std::shared_ptr<const EntryStatements> spooled;
    TableDataComparison table(source, destination, source_db, destination_db, entry, options, chunk_bytes,
                              progress, sessions);
    Status status = table.Run(inserts, spooled, first_statement);
    if (!status.ok()) return status;
    if (spooled) {
      scripts.push_back({entry.TableName, std::move(first_statement), EntryKind::Rows, EntryAction::Insert, {}, {}});
      scripts.back().Statements = std::move(spooled);
    } else {
      if (inserts.empty()) continue;
      // The last statement ends with a line end only.
      inserts.pop_back();
      scripts.push_back({entry.TableName, std::move(inserts), EntryKind::Rows, EntryAction::Insert, {}, {}});
    }
    // The list shows the first statement's first line; a copy of the whole
    // entry would double the memory a large table's rows take.
    const std::string_view command = scripts.back().CommandText;
    constexpr std::size_t kShownBytes = 64 * 1024;
    std::string_view first = command.substr(0, std::min(command.find('\n'), kShownBytes));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    view.AddRow(RowText(scripts.back().ObjectName, first), RowIcon::Pending);
  }
  return Status::Ok();
}

}  // namespace qm
