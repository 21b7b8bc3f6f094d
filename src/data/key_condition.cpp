/*
 * Builds SQL condition text by joining ready-made expressions and literals; nothing is quoted or
 * escaped here, so both must already be valid SQL. Comparisons are spelled out column by column,
 * while the IN and NOT IN lists share one builder that differs only in the operator passed to it.
 */
#include "data/key_condition.h"

namespace qm {

// The loops run over `expressions`, so `literals` needs at least as many entries, in the same
// column order.
std::string KeyComparison(const std::vector<std::string>& expressions, const std::vector<std::string>& literals,
                          KeyOrder order) {
  const size_t n = expressions.size();
  if (order == KeyOrder::Equal) {
    std::string text = "(";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) text += " AND ";
      text += expressions[i] + " = " + literals[i];
    }
    return text + ")";
  }
  const bool after = order == KeyOrder::After || order == KeyOrder::AtOrAfter;
  const bool inclusive = order == KeyOrder::AtOrBefore || order == KeyOrder::AtOrAfter;
  const std::string strict = after ? " > " : " < ";
  // Only the last column may take the inclusive operator: with `a >= 1` in the first branch, a row
  // with a = 1 would pass whatever its b.
  const std::string last = inclusive ? (after ? " >= " : " <= ") : strict;
  // (e1 > v1) OR (e1 = v1 AND e2 > v2) OR ... with the last column's test
  // inclusive when asked.
  std::string text = "(";
  // After (1, 2) on columns a and b this gives `((a > 1) OR (a = 1 AND b > 2))`; AtOrAfter changes
  // only the end, to `b >= 2`.
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += " OR ";
    text += "(";
    for (size_t j = 0; j < i; ++j) text += expressions[j] + " = " + literals[j] + " AND ";
    text += expressions[i] + (i + 1 == n ? last : strict) + literals[i];
    text += ")";
  }
  return text + ")";
}

namespace {

// `op` brings the opening parenthesis of the list with it, and the closing one is added at the
// end. A single column is written without row parentheses, taking just the first literal of each
// combination.
std::string KeyList(const std::vector<std::string>& expressions,
                    const std::vector<std::vector<std::string>>& combinations, const char* op) {
  std::string text;
  const bool single = expressions.size() == 1;
  if (single) {
    text = expressions[0];
  } else {
    text = "(" + JoinedList(expressions) + ")";
  }
  text += op;
  bool first = true;
  for (const auto& combination : combinations) {
    if (!first) text += ',';
    first = false;
    if (single) {
      text += combination[0];
    } else {
      text += '(';
      text += JoinedList(combination);
      text += ')';
    }
  }
  text += ')';
  return text;
}

}  // namespace

std::string KeyNotIn(const std::vector<std::string>& expressions,
                     const std::vector<std::vector<std::string>>& combinations) {
  return KeyList(expressions, combinations, " NOT IN (");
}

std::string KeyIn(const std::vector<std::string>& expressions,
                  const std::vector<std::vector<std::string>>& combinations) {
  return KeyList(expressions, combinations, " IN (");
}

// Not parenthesised, as the terms are joined by AND and can be followed by further AND conditions;
// no expressions give an empty string.
std::string AllNotNull(const std::vector<std::string>& expressions) {
  std::string text;
  for (size_t i = 0; i < expressions.size(); ++i) {
    if (i > 0) text += " AND ";
    text += expressions[i] + " IS NOT NULL";
  }
  return text;
}

// The outer parentheses keep the ORs together when the text is combined with AND, which binds
// tighter.
std::string AnyNull(const std::vector<std::string>& expressions) {
  std::string text = "(";
  for (size_t i = 0; i < expressions.size(); ++i) {
    if (i > 0) text += " OR ";
    text += expressions[i] + " IS NULL";
  }
  return text + ")";
}

std::string JoinedList(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += items[i];
  }
  return text;
}

}  // namespace qm
