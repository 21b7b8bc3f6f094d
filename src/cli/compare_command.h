// `quillmere-cli compare`: connects both sides, makes the chosen databases
// current, builds the data selection, runs the comparison the window runs,
// writes the script, and with --execute runs it on the destination as the
// window's Execute does.
//
// Threads: the program's main thread (the comparison and the execution run on
// it; nothing else is running).
// Failure: an exit code and one message on stderr naming the side, the
// statement and the server's message. No password appears in any message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "data/row_match.h"

namespace qm::cli {

// Exit codes, as diff has them, plus one for a failed execution.
enum ExitCode : int {
  kNoDifferences = 0,
  kDifferences = 1,
  kError = 2,
  kExecutionFailed = 3,
};

struct CompareOptions {
  std::string source;       // CONN as given (a DSN name or a connection string)
  std::string destination;
  std::optional<std::string> source_database;
  std::optional<std::string> destination_database;
  std::vector<std::string> data;  // TABLE:COL1,COL2 values, in the order given
  bool all_primary_keys = false;
  RowMode rows = RowMode::Missing;    // --rows missing|sync, for every table compared
  bool allow_non_unique_key = false;  // compare keys that do not identify a row
  std::string output;  // "" or "-": stdout
  bool execute = false;
  // From QUILLMERE_SOURCE_PASSWORD / QUILLMERE_DESTINATION_PASSWORD.
  std::optional<std::string> source_password;
  std::optional<std::string> destination_password;
  std::string program_version;
};

int RunCompare(const CompareOptions& options, StatusLine& line);

}  // namespace qm::cli
