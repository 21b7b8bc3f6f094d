// Matching the rows of one key range of both sides by the program: each row
// comes as its normalised key (equal exactly when the source calls the keys
// equal) and the digest of its other values. Rows whose key occurs once on
// each side are paired; a key that repeats on either side is compared as a
// multiset of whole rows (digests), so nothing is paired by guess.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm {

enum class RowMode {
  Missing,  // the source rows whose key the destination lacks become INSERTs
  Sync,     // also UPDATE changed rows and DELETE the destination's surplus rows
};

struct MatchedRow {
  std::string key;     // the normalised key values, joined
  std::string digest;  // the digest of the values beyond the key
};

struct RowActions {
  std::vector<std::size_t> insert;  // source rows to insert
  struct Update {
    std::size_t source;
    std::size_t destination;
  };
  std::vector<Update> update;
  struct Delete {
    std::size_t destination;
    bool by_digest;  // the key repeats there: the statement names the row's digest
  };
  std::vector<Delete> remove;
};

// What makes the destination's rows equal to the source's. With Missing only
// source rows whose key the destination lacks are inserted. Indexes refer to
// the two lists; each list of actions is in the order of its rows.
RowActions MatchRows(const std::vector<MatchedRow>& source, const std::vector<MatchedRow>& destination,
                     RowMode mode);

}  // namespace qm
