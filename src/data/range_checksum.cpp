#include "data/range_checksum.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "data/key_condition.h"

namespace qm {
namespace {

// Up to this many ranges are listed in a condition as they are.
constexpr std::size_t kListedRanges = 16;
// A range of whole numbers at most this wide is listed number by number.
constexpr std::size_t kListedNumbers = 64;

// "`k` <= 5", "(`a`,`b`) <= (1,'x')": within a SELECT list no index is
// looked for, so the row form (shorter) serves.
std::string AtOrBefore(const std::vector<std::string>& expressions, const std::vector<std::string>& literals) {
  if (expressions.size() == 1) return expressions[0] + " <= " + literals[0];
  return "(" + JoinedList(expressions) + ") <= (" + JoinedList(literals) + ")";
}

// The index of the range of `ranges` [from, to) a row falls in: its key is
// compared with the upper bound of the middle range, and so on.
void AppendRangeIndex(std::string& out, const std::vector<std::string>& expressions,
                      const std::vector<KeyRange>& ranges, std::size_t from, std::size_t to) {
  if (to - from == 1) {
    out += std::to_string(from);
    return;
  }
  const std::size_t middle = from + (to - from) / 2;
  out += "CASE WHEN " + AtOrBefore(expressions, ranges[middle - 1].upper) + " THEN ";
  AppendRangeIndex(out, expressions, ranges, from, middle);
  out += " ELSE ";
  AppendRangeIndex(out, expressions, ranges, middle, to);
  out += " END";
}

bool ReadCount(const std::optional<std::string>& text, std::uint64_t& out) {
  if (!text || text->empty()) return false;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// A bound that is a whole number a double holds exactly.
bool ReadWholeNumber(const std::string& text, long long& out) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t digits = text.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 15) return false;
  long long value = 0;
  for (std::size_t at = negative ? 1 : 0; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  out = negative ? -value : value;
  return true;
}

// "INTERVAL(`k`,6,11)" for the bounds 5 and 10: how many of `bounds` (whole
// numbers, ascending) lie before the key, found by the server's own binary
// search (k > 5 is k >= 6). Empty when a bound is not a whole number within
// 2^53, beyond which INTERVAL's doubles are not exact.
std::string IntervalIndex(const std::string& expression, const std::vector<const std::vector<std::string>*>& bounds) {
  std::string text = "INTERVAL(" + expression;
  for (const std::vector<std::string>* b : bounds) {
    long long value = 0;
    if (!ReadWholeNumber((*b)[0], value)) return std::string();
    text += "," + std::to_string(value + 1);
  }
  return text + ")";
}

}  // namespace

std::string RowHashExpression(const std::vector<std::string>& normalized_keys, const std::string& values) {
  // In hex the key values hold no comma: the first of them after the key
  // columns' ends the key.
  std::string text = "CONCAT_WS(','";
  for (const std::string& n : normalized_keys) text += ",HEX(" + n + ")";
  text += "," + values + ")";
  return "CAST(CONV(LEFT(SHA1(" + text + "),16),16,10) AS UNSIGNED)";
}

std::string RangesCondition(const ChecksumSide& side, const std::vector<KeyRange>& ranges) {
  const std::vector<std::string>& expressions = side.key_expressions;
  // Ranges that touch are read as one.
  std::vector<KeyRange> joined;
  for (std::size_t i = 0; i < ranges.size();) {
    std::size_t last = i;
    while (last + 1 < ranges.size() && ranges[last + 1].lower && *ranges[last + 1].lower == ranges[last].upper) ++last;
    joined.push_back({ranges[i].lower, ranges[last].upper});
    i = last + 1;
  }
  auto range = [&expressions](const std::optional<std::vector<std::string>>& lower,
                              const std::vector<std::string>& upper) {
    std::string term;
    if (lower) term = KeyComparison(expressions, *lower, KeyOrder::After) + " AND ";
    return term + KeyComparison(expressions, upper, KeyOrder::AtOrBefore);
  };
  if (joined.size() == 1) return range(joined[0].lower, joined[0].upper);
  // Whole-number keys: a narrow range is the list of the numbers in it,
  // which the server looks up one by one and tests by a binary search.
  std::vector<KeyRange> wide;
  std::string listed;
  std::size_t numbers = 0;
  if (side.numeric_key) {
    for (const KeyRange& r : joined) {
      long long low = 0, high = 0;
      if (r.lower && ReadWholeNumber((*r.lower)[0], low) && ReadWholeNumber(r.upper[0], high) && high > low &&
          high - low <= static_cast<long long>(kListedNumbers)) {
        for (long long v = low + 1; v <= high; ++v) listed += (numbers++ == 0 ? "" : ",") + std::to_string(v);
      } else {
        wide.push_back(r);
      }
    }
  } else {
    wide = joined;
  }
  if (wide.size() <= kListedRanges) {
    std::string text;
    if (numbers > 0) text = "(" + expressions[0] + " IN (" + listed + ")";
    for (const KeyRange& r : wide) text += (text.empty() ? "((" : " OR (") + range(r.lower, r.upper) + ")";
    return text + ")";
  }
  // The server tests every row the index gives against the whole condition,
  // one range after another: with many ranges the rows are read from the
  // first range's start to the last one's end instead, and each is looked up
  // among the bounds by a binary search.
  std::vector<const std::vector<std::string>*> points;  // lower, upper, lower, upper, ...
  for (const KeyRange& r : joined) {
    if (r.lower) points.push_back(&*r.lower);
    points.push_back(&r.upper);
  }
  // Region j holds the keys after points[j - 1] and at or before points[j];
  // those of an upper bound lie in a range (the odd regions, or the even
  // ones with no first lower bound). The keys before the first point and
  // after the last are outside the rows read.
  const bool from_start = !joined[0].lower;
  if (side.numeric_key) {
    const std::string index = IntervalIndex(expressions[0], points);
    if (!index.empty()) {
      return range(joined.front().lower, joined.back().upper) + " AND " + index + " % 2 = " + (from_start ? "0" : "1");
    }
  }
  std::function<void(std::string&, std::size_t, std::size_t)> inside = [&](std::string& out, std::size_t from,
                                                                           std::size_t to) {
    if (to - from == 1) {
      out += ((from % 2 == 1) != from_start) ? "1" : "0";
      return;
    }
    const std::size_t middle = from + (to - from) / 2;
    out += "CASE WHEN " + AtOrBefore(expressions, *points[middle - 1]) + " THEN ";
    inside(out, from, middle);
    out += " ELSE ";
    inside(out, middle, to);
    out += " END";
  };
  std::string test;
  inside(test, from_start ? 0 : 1, points.size());
  return range(joined.front().lower, joined.back().upper) + " AND " + test + " = 1";
}

std::string ChecksumStatement(const ChecksumSide& side, const std::vector<KeyRange>& ranges) {
  std::string statement = "SELECT ";
  std::string interval;
  if (side.numeric_key && ranges.size() > 1) {
    std::vector<const std::vector<std::string>*> uppers;
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) uppers.push_back(&ranges[i].upper);
    interval = IntervalIndex(side.key_expressions[0], uppers);
  }
  if (!interval.empty()) {
    statement += interval;
  } else {
    AppendRangeIndex(statement, side.key_expressions, ranges, 0, ranges.size());
  }
  statement += ",COUNT(*),SUM(" + side.row_hash + ") FROM " + side.table + " WHERE " + RangesCondition(side, ranges);
  if (!side.not_null.empty()) statement += " AND " + side.not_null;
  // One group per range; their order does not matter, so none is sorted for.
  statement += " GROUP BY 1 ORDER BY NULL";
  return statement;
}

bool ReadChecksums(const std::vector<FetchedRow>& rows, std::size_t ranges, std::vector<RangeChecksum>& out) {
  out.assign(ranges, RangeChecksum{});
  std::vector<bool> seen(ranges, false);
  for (const FetchedRow& row : rows) {
    std::uint64_t index = 0;
    if (row.size() != 3 || !ReadCount(row[0], index) || index >= ranges || seen[index]) return false;
    seen[index] = true;
    RangeChecksum& c = out[index];
    if (!ReadCount(row[1], c.rows) || !row[2]) return false;
    c.sum = *row[2];
  }
  return true;
}

std::vector<std::size_t> PlanDescent(double difference_rate, std::size_t keys, const DescentCosts& costs) {
  // Microseconds of the source's time per row (or answer, or statement),
  // measured with bench/data/sync.sh on the machine it was written on: only
  // their proportions matter.
  constexpr double kScan = 0.7;        // reading a row in key order
  constexpr double kHashByte = 0.009;  // hashing a byte of a row
  constexpr double kLookup = 1.5;      // looking a row up in a list of keys instead
  constexpr double kDriver = 0.9;      // the driver's reading of a fetched row (key and hash)
  constexpr double kAnswer = 1.1;      // the driver's reading of a range's answer
  constexpr double kByte = 0.08;       // a byte sent, on a link of about 100 Mbit/s
  constexpr double kStatement = 300;   // a statement's round trip
  const double n = static_cast<double>(std::max<std::size_t>(keys, 1));
  const double q = std::min(std::max(difference_rate, 0.0), 1.0);
  const double hash = 0.1 + kHashByte * std::max(costs.row_bytes, 1.0);
  const double fetch = kDriver + (24 + costs.key_bytes) * kByte;
  const double answer = kAnswer + 30 * kByte;
  // The chance that a range of s keys holds a difference.
  auto differs = [q](double s) { return s >= 1e9 ? 1.0 : 1.0 - std::pow(1.0 - q, s); };
  // Rows of the ranges of size s that differ (all for the chunk itself),
  // and what reading them costs beyond their hashing: with many ranges the
  // whole chunk is read, and narrow ranges of numbers are looked up.
  auto read = [&](double s, double rows) {
    const double ranges = n / s * differs(s);
    if (costs.numeric_key && s <= 64) return rows * (kScan + kLookup);
    return (ranges <= 16 ? rows : n) * kScan;
  };
  // A level below the chunk's first is asked only when some range differs.
  auto statement = [&](double s) { return kStatement * (s >= 1e9 ? 1.0 : differs(n)); };
  auto fetch_rows = [&](double s, double p) {
    const double rows = n * p;
    return statement(s) + read(s, rows) + rows * (hash + fetch);
  };
  // Checksums of ranges of size t within the differing ranges of size s.
  auto level = [&](double s, double p, double t) {
    const double rows = n * p;
    const double grouping = costs.numeric_key ? 0.35 : 0.3 + 0.12 * std::log2(std::max(n / t, 2.0));
    return statement(s) + read(s, rows) + rows * (hash + grouping) + n / t * p * answer;
  };

  // Range sizes to choose from: powers of two below the chunk, and the chunk.
  std::vector<double> sizes;
  for (double s = 2; s < n; s *= 2) sizes.push_back(s);
  sizes.push_back(n);
  // best[i]: the least work from a level of ranges of sizes[i] on, and the
  // next level's size then (-1: the rows are fetched).
  std::vector<double> best(sizes.size());
  std::vector<int> next(sizes.size(), -1);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double p = differs(sizes[i]);
    best[i] = fetch_rows(sizes[i], p);
    for (std::size_t j = 0; j < i; ++j) {
      const double cost = level(sizes[i], p, sizes[j]) + best[j];
      if (cost < best[i]) {
        best[i] = cost;
        next[i] = static_cast<int>(j);
      }
    }
  }
  double least = fetch_rows(1e9, 1.0);
  int first = -1;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double cost = level(1e9, 1.0, sizes[i]) + best[i];
    if (cost < least) {
      least = cost;
      first = static_cast<int>(i);
    }
  }
  std::vector<std::size_t> plan;
  for (int i = first; i >= 0; i = next[static_cast<std::size_t>(i)]) {
    plan.push_back(static_cast<std::size_t>(sizes[static_cast<std::size_t>(i)]));
  }
  return plan;
}

}  // namespace qm
