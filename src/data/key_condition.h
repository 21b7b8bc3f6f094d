// The conditions on a combination of key values that the data comparison's
// queries use: "the key comes after (k1, k2)", "the key is not one of these
// combinations". Written out column by column, because the servers' range
// optimisers use an index for "(a > 1) OR (a = 1 AND b > 'x')" but scan the
// whole table for the row form "(a, b) > (1, 'x')".
//
// Pure functions; any thread. Expressions and literals come ready-made (see
// value_literal.h); a literal is never NULL here.
#pragma once

#include <string>
#include <vector>

namespace qm {

enum class KeyOrder { Before, AtOrBefore, After, AtOrAfter, Equal };

// The key formed by `expressions` compared with the combination `literals`,
// in the order of the columns: the first column decides, ties go to the next.
// Parenthesised.
std::string KeyComparison(const std::vector<std::string>& expressions, const std::vector<std::string>& literals,
                          KeyOrder order);

// "`a` NOT IN (1,2)" for one column, "(`a`,`b`) NOT IN ((1,'x'),(2,'y'))" for
// several. `combinations` must not be empty.
std::string KeyNotIn(const std::vector<std::string>& expressions,
                     const std::vector<std::vector<std::string>>& combinations);

// The same with IN: the key is one of the combinations.
std::string KeyIn(const std::vector<std::string>& expressions,
                  const std::vector<std::vector<std::string>>& combinations);

// Every expression IS NOT NULL / any expression IS NULL.
std::string AllNotNull(const std::vector<std::string>& expressions);
std::string AnyNull(const std::vector<std::string>& expressions);

// The expressions joined by "," (for SELECT and ORDER BY lists).
std::string JoinedList(const std::vector<std::string>& items);

}  // namespace qm
