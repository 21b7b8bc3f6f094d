// The destination's keys, read a chunk at a time in key order: each chunk is a
// page of key combinations written as literals for the source's query, cut to
// a byte budget so the source's statement stays bounded. Keys the source's
// character set cannot hold (KeyColumn::destination_lossless) are not read.
//
// Threads: a reader touches only its destination connection and its own copy
// of the key plan, so it may run on a thread of its own while the comparison
// job reads the source; nothing else may use that connection meanwhile.
// Failure: a chunk whose query failed holds a Status naming the destination,
// the statement and the server's message; the destination lacking the table is
// no failure (`table_missing`).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "data/key_plan.h"
#include "data/row_comparison.h"
#include "db/connection.h"
#include "db/status.h"

namespace qm {

// One page of destination keys, as literals for the source's query.
struct DestinationChunk {
  Status status;
  bool table_missing = false;
  std::vector<std::vector<std::string>> keys;
  std::size_t used = 0;  // destination rows taken (NULL keys included)
  bool last = false;     // the destination holds no keys after these
  std::optional<std::vector<std::string>> after;  // where the next page starts
  // With extra columns: the rows taken, each the key expressions followed by
  // the extra columns, a run of equal keys at the end always whole.
  std::vector<FetchedRow> rows;
};

// Takes the keys of `page` (the result of a query with LIMIT `limit`, a value
// per key column) while their literals fit `chunk_bytes`, at least one. Rows
// with a NULL key value are taken but match nothing, so they add no key.
DestinationChunk TakeKeyChunk(const std::vector<FetchedRow>& page, const std::vector<KeyColumn>& keys,
                              std::size_t limit, std::size_t chunk_bytes);

class DestinationKeyReader {
 public:
  // `table` is the quoted "db.t"; at most `chunk_keys` keys (at least 1) and
  // `chunk_bytes` bytes of literals a chunk.
  // `extra`: further expressions each row is read with (",a,b"), of which
  // the columns from the `normal_at`-th on (counted from the first extra one)
  // are the row's normalised key, one per key column; "" for none.
  DestinationKeyReader(db::DbConnection* destination, std::string table, std::vector<KeyColumn> keys,
                       std::size_t chunk_keys, std::size_t chunk_bytes, std::string extra = std::string(),
                       std::size_t normal_at = 0);

  // The chunk after `after` (from the start without it).
  DestinationChunk Read(const std::optional<std::vector<std::string>>& after) const;

 private:
  db::DbConnection* destination_;
  const std::string table_;
  const std::vector<KeyColumn> keys_;
  const std::size_t limit_;
  const std::size_t chunk_bytes_;
  const std::string extra_;
  const std::size_t normal_at_;
};

}  // namespace qm
