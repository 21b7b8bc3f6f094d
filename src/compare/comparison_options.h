// What a comparison is asked to do beyond its two sides: one value that a
// front end fills and passes into the pipeline. The engine reads no flag of
// its own from a global or the environment.
//
// Defaults are the window's: the classic rules and the rows the destination
// lacks. The command line sets its own defaults (the complete rules).
//
// A plain value; any thread.
#pragma once

#include <string>

#include "data/row_comparison.h"

namespace qm {

enum class ComparisonRules {
  // Keys, foreign keys and constraints matched by name; the column modes
  // (add, drop, match) as the window has always compared them.
  Classic,
  // Everything the server's definition shows, scripted so that one pass
  // converges.
  Complete,
};

struct ComparisonOptions {
  ComparisonRules rules = ComparisonRules::Classic;
  // Written as ALGORITHM= and LOCK= into every generated ALTER TABLE, so the
  // server refuses a statement it cannot carry out that way instead of
  // copying or locking the table; "" writes none. Values as the server spells
  // them: INSTANT, INPLACE, COPY, DEFAULT / NONE, SHARED, EXCLUSIVE, DEFAULT.
  std::string alter_algorithm;
  std::string alter_lock;
  // How rows are compared and written: the row mode (missing or sync) and
  // the sizes of the bounded reads.
  DataComparisonOptions data;
};

}  // namespace qm
