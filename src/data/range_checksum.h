// Key-range checksums for the sync row mode: each server sums, per range of
// keys, a 64-bit hash of every row it holds there (over its normalised key
// and an exact text of its other values, key_plan.h), and the program
// compares the two sides' counts and sums. Only ranges that differ are looked
// into further, and at the end only the rows of the differing smallest
// ranges travel (their keys and row hashes, matched as row_match.h does).
//
// The sums are exact (DECIMAL sums of unsigned 64-bit numbers), so a range
// holding the same rows as a multiset gives the same answer on both sides
// whatever their order, a row repeated twice counts twice, and one changed
// row shows unless its new hash equals its old one.
//
// Ranges: (lower, upper] in the key order the source compares by; the
// destination's ranges are cut at its own keys. Rows whose key holds NULL are
// never in a range.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/row_comparison.h"
#include "db/status.h"

namespace qm {

// What one side's checksum statements are made of.
struct ChecksumSide {
  std::string table;                         // quoted "db.t"
  std::vector<std::string> key_expressions;  // compared with the range bounds' literals
  std::string row_hash;                      // RowHashExpression of that side
  std::string not_null;                      // leaves out rows whose key holds NULL; "" when none can
  // One column of whole numbers on both sides: the range a row falls in is
  // found by INTERVAL(), a binary search the server makes itself, when the
  // bounds are whole numbers that a double holds exactly.
  bool numeric_key = false;
};

// The hash of one row as an unsigned 64-bit number: the first 16 hex digits
// of SHA1 over its normalised key values (NormalizedKeyExpression) and its
// other values (RowChecksumText), so two rows hash alike exactly when the
// program would match them as equal (up to SHA1's collisions, 2^-64 for any
// two rows). What the checksums sum, and what fetched rows carry (in the
// binary protocol the driver speaks, 8 bytes).
std::string RowHashExpression(const std::vector<std::string>& normalized_keys, const std::string& values);

// A range (lower, upper] of key values as literals; no lower bound: from the
// start.
struct KeyRange {
  std::optional<std::vector<std::string>> lower;
  std::vector<std::string> upper;
};

// "the key (of `side`) lies in one of `ranges`", written so the range
// optimiser reads only those parts of the index; ranges that touch are
// joined. `ranges` in key order, not overlapping, not empty.
std::string RangesCondition(const ChecksumSide& side, const std::vector<KeyRange>& ranges);

// The statement that sums the rows of each range of `ranges` (in key order,
// not overlapping): a row per range holding rows, its index, COUNT(*) and the
// sum of the rows' hashes. The ranges of one parent are consecutive, so the
// range a row falls in is found by comparing its key with the upper bounds
// (a binary search written as nested CASE).
std::string ChecksumStatement(const ChecksumSide& side, const std::vector<KeyRange>& ranges);

// One range's answer: its row count and hash sum (decimal digits).
struct RangeChecksum {
  std::uint64_t rows = 0;
  std::string sum = "0";
  bool operator==(const RangeChecksum& other) const { return rows == other.rows && sum == other.sum; }
  bool operator!=(const RangeChecksum& other) const { return !(*this == other); }
};

// The answers of ChecksumStatement, one per range (ranges without rows: 0
// rows). False when a row does not read as an answer for one of `ranges`
// ranges.
bool ReadChecksums(const std::vector<FetchedRow>& rows, std::size_t ranges, std::vector<RangeChecksum>& out);

// What the work of a chunk depends on besides its size.
struct DescentCosts {
  double row_bytes = 200;    // a row's average length (AVG_ROW_LENGTH)
  double key_bytes = 8;      // a key's length as a literal
  bool numeric_key = false;  // ChecksumSide::numeric_key
};

// How deep to look into a chunk of `keys` destination keys when about
// `difference_rate` rows per key differ: the sizes (in destination keys) of
// the ranges checksummed at each level, largest first; the rows of the
// differing ranges of the last level are then fetched. Empty: every row's
// hash is fetched at once, which costs less than any checksum would save.
// Chosen by an estimate of the source's work and bytes (its time per row
// measured by bench/data/sync.sh, a byte weighed as on a link of about
// 100 Mbit/s), with differences taken as spread evenly.
std::vector<std::size_t> PlanDescent(double difference_rate, std::size_t keys, const DescentCosts& costs);

}  // namespace qm
