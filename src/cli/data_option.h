// The value of a --data option: TABLE:COL1,COL2 — a table of the source and
// the key columns that identify its rows. A name holding ':' or ',' (or
// starting with a back-tick) is written between back-ticks, a back-tick inside
// it doubled, as in SQL: --data '`a:b`:id,`x,y`'.
//
// Pure functions; any thread. A malformed value yields a failure whose message
// names what is wrong, never a half-parsed entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace qm::cli {

struct DataOption {
  std::string table;
  std::vector<std::string> columns;
};

// Parses `value` into `option`; on failure `option` is left alone and the
// message is the text after "--data VALUE: ".
Status ParseDataOption(std::string_view value, DataOption& option);

}  // namespace qm::cli
