#include "data/destination_keys.h"

#include <algorithm>
#include <utility>

#include "data/key_condition.h"
#include "data/statement_failure.h"

namespace qm {
namespace {

constexpr int kNoSuchTable = 1146;  // ER_NO_SUCH_TABLE

}  // namespace

DestinationChunk TakeKeyChunk(const std::vector<FetchedRow>& page, const std::vector<KeyColumn>& keys,
                              std::size_t limit, std::size_t chunk_bytes) {
  // The page's keys as the source compares them, up to the byte budget (at
  // least one key).
  DestinationChunk chunk;
  std::size_t bytes = 0;
  for (const FetchedRow& row : page) {
    std::vector<std::string> literals;
    std::size_t length = 3;
    bool has_null = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i >= row.size() || !row[i]) {
        has_null = true;
        break;
      }
      literals.push_back(KeyValueLiteral(*row[i], keys[i].source_kind));
      length += literals.back().size() + 1;
    }
    if (!chunk.keys.empty() && bytes + length > chunk_bytes) break;
    ++chunk.used;
    if (has_null) continue;
    bytes += length;
    chunk.keys.push_back(std::move(literals));
  }
  chunk.last = page.size() < limit && chunk.used == page.size();
  if (chunk.used > 0) {
    // The next page starts after the last key taken, as the destination
    // compares it. Keys equal to it that are left out are not needed: a source
    // row equal to them is equal to it.
    const FetchedRow& last = page[chunk.used - 1];
    std::vector<std::string> literals;
    for (size_t i = 0; i < keys.size(); ++i) {
      literals.push_back(KeyValueLiteral(i < last.size() ? last[i].value_or(std::string()) : std::string(),
                                         keys[i].destination_kind));
    }
    chunk.after = std::move(literals);
  }
  return chunk;
}

DestinationKeyReader::DestinationKeyReader(db::DbConnection* destination, std::string table,
                                           std::vector<KeyColumn> keys, std::size_t chunk_keys,
                                           std::size_t chunk_bytes, std::string extra, std::size_t normal_at)
    : destination_(destination),
      table_(std::move(table)),
      keys_(std::move(keys)),
      limit_(std::max<std::size_t>(chunk_keys, 1)),
      chunk_bytes_(chunk_bytes),
      extra_(std::move(extra)),
      normal_at_(normal_at) {}

DestinationChunk DestinationKeyReader::Read(const std::optional<std::vector<std::string>>& after) const {
  std::vector<std::string> expressions;
  std::vector<std::string> conditions;
  for (const KeyColumn& k : keys_) {
    expressions.push_back(k.destination);
    // A NULL key value matches nothing, so it never enters a key list.
    if (k.destination_nullable) conditions.push_back(k.destination + " IS NOT NULL");
  }
  // A key the source's character set cannot hold matches no source key:
  // in its set it would read as another one ('a?').
  const std::string lossless = LosslessKeys(keys_);
  if (!lossless.empty()) conditions.push_back(lossless);
  if (after) conditions.push_back(KeyComparison(expressions, *after, KeyOrder::After));
  std::string statement = "SELECT " + JoinedList(expressions) + extra_ + " FROM " + table_;
  for (size_t i = 0; i < conditions.size(); ++i) statement += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  statement += " ORDER BY " + JoinedList(expressions) + " LIMIT " + std::to_string(limit_);
  DestinationChunk chunk;
  if (!db::Query(destination_, statement)) {
    // A table the destination lacks yet has no rows there: every source row
    // is missing (the schema comparison creates the table first).
    const Status failure = db::LastFailure();
    if (!after && failure.native_error() == kNoSuchTable) {
      chunk.table_missing = true;
    } else {
      chunk.status = StatementFailure("destination", statement, failure);
    }
    return chunk;
  }
  std::vector<FetchedRow> page;
  if (!FetchRows(destination_, page)) {
    chunk.status = StatementFailure("destination", statement);
    return chunk;
  }
  chunk = TakeKeyChunk(page, keys_, limit_, chunk_bytes_);
  if (extra_.empty() || chunk.used == 0) return chunk;
  chunk.rows.assign(page.begin(), page.begin() + static_cast<long>(chunk.used));
  if (chunk.last) return chunk;
  // Rows sharing the last key may lie beyond the page, and the next page
  // starts after that key: the run is read whole instead.
  const long normal = static_cast<long>(keys_.size() + normal_at_);
  const long width = static_cast<long>(keys_.size());
  auto same_key = [normal, width](const FetchedRow& a, const FetchedRow& b) {
    return std::equal(a.begin() + normal, a.begin() + normal + width, b.begin() + normal);
  };
  const FetchedRow last = chunk.rows.back();
  while (!chunk.rows.empty() && same_key(chunk.rows.back(), last)) chunk.rows.pop_back();
  std::string run = "SELECT " + JoinedList(expressions) + extra_ + " FROM " + table_ + " WHERE " +
                    KeyComparison(expressions, *chunk.after, KeyOrder::Equal) +
                    (lossless.empty() ? std::string() : " AND " + lossless);
  if (!db::Query(destination_, run) || !FetchRows(destination_, chunk.rows)) chunk.status = StatementFailure("destination", run);
  return chunk;
}

}  // namespace qm
