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
#include "cli/review_output.h"
#include "compare/comparison_options.h"
#include "execute/executor.h"
#include "data/row_match.h"

namespace qm::cli {

// Exit codes, as diff has them, plus two for an execution; an execution
// ended by SIGINT or SIGTERM exits 128 + the signal (130, 143).
enum ExitCode : int {
  kNoDifferences = 0,    // nothing to do, or after --execute: the destination now matches the source
  kDifferences = 1,      // the script is written
  kError = 2,            // an error before anything ran (an execution refused included)
  kExecutionFailed = 3,  // statements failed, were not run, or ended unknown
  kDifferencesRemain = 4,  // every statement ran, but the destination still differs (or could not be compared again)
};

// How long the command line waits, in seconds (0: as long as it takes).
struct SessionTimeouts {
  // --connect-timeout: the TCP connect and the server's greeting, every
  // connection.
  int connect = 20;
  // --read-timeout: each wait for an answer (or to send) of the comparison's
  // sessions. The session --execute runs on has none: an ALTER of a large
  // table may run for hours without a word from the server.
  int read = 600;
  // --lock-wait-timeout: how long a statement of --execute waits for a
  // metadata or row lock before it fails (the server's default is a day).
  int lock_wait = 60;
};

// The command line's comparison options before its flags: the complete
// rules, and in the sync row mode four sessions to each server (README).
inline ComparisonOptions CompleteRules() {
  ComparisonOptions options;
  options.rules = ComparisonRules::Complete;
  options.data.sessions = 4;
  return options;
}

struct CompareOptions {
  std::string source;       // CONN as given (a DSN name or a connection string)
  std::string destination;
  std::optional<std::string> source_database;
  std::optional<std::string> destination_database;
  // --include / --exclude patterns and --kinds lists, as given.
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::vector<std::string> kinds;
  std::vector<std::string> data;  // TABLE:COL1,COL2 values, in the order given
  bool all_primary_keys = false;
  bool allow_non_unique_key = false;  // compare keys that do not identify a row
  std::string output;  // "" or "-": stdout
  bool execute = false;
  // --on-error: what a failed statement of --execute does to the rest.
  OnError on_error = OnError::Stop;
  // --rules, --alter-algorithm, --alter-lock, --rows: the comparison's own
  // options (the command line compares by the complete rules unless told
  // otherwise; --rows applies to every table compared; the check after
  // --execute compares with the same).
  // --sync-sessions: comparison.data.sessions.
  ComparisonOptions comparison = CompleteRules();
  // --batch-rows: the rows of a table as multi-row INSERTs of at most this
  // many rows, in the script and in --execute; 0: one INSERT per row.
  std::size_t batch_rows = 0;
  // From QUILLMERE_SOURCE_PASSWORD / QUILLMERE_DESTINATION_PASSWORD.
  std::optional<std::string> source_password;
  std::optional<std::string> destination_password;
  std::string program_version;
  // --format: what stdout (or FILE) receives.
  OutputFormat format = OutputFormat::Sql;
  // --safe / --safe-below-rows N: refuse (exit 2, nothing written or run)
  // when a statement would destroy `safe_below_rows` rows or values or more,
  // or what it destroys could not be counted or is only estimated.
  bool safe = false;
  long long safe_below_rows = 1;
  SessionTimeouts timeouts;
};

int RunCompare(const CompareOptions& options, StatusLine& line);

}  // namespace qm::cli
