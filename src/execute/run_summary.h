// What one execution did, counted: entries and statements done, failed, not
// run; the statement whose outcome is unknown because the link died under it;
// a cancelled statement; the warnings the server gave. The executor fills it
// while it runs; the command line prints SummaryText and maps it to an exit
// code, the window's report holds the same facts as entries.
//
// Threads: any (plain values and pure functions).
// Failure: none; the texts are built from the counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Why a run ended before its last statement.
enum class RunHalt {
  None,            // every statement was sent
  Refused,         // nothing ran: the opening statements or the lock failed
  ConnectionLost,  // the link to the destination died
  StoppedOnError,  // the first failure ended the run (on_error stop)
  Interrupted,     // a signal asked the run to end
};

struct RunSummary {
  size_t entries = 0;               // entries the run was asked to run
  size_t entries_done = 0;          // every statement succeeded
  size_t entries_with_warnings = 0; // of those done, the ones with warnings
  size_t entries_failed = 0;        // at least one statement failed, was cancelled or ended unknown
  size_t entries_unknown = 0;       // cut short by a lost link with a statement in flight
  size_t entries_not_run = 0;       // no statement of the entry was applied
  size_t statements_done = 0;
  size_t statements_failed = 0;
  size_t statements_not_run = 0;
  size_t statements_unknown = 0;    // in flight when the link died: maybe applied
  size_t statements_cancelled = 0;  // killed on the server by an interrupt
  size_t warnings = 0;              // warnings the server gave for statements that succeeded
  RunHalt halt = RunHalt::None;
  int signal = 0;                   // the signal number, when interrupted
  std::string refusal;              // why nothing ran, when refused
  std::string warning_report;       // one block per statement with warnings (see WarningEntry)
  // The rows of the entries that did not end done (failed, unknown or not
  // run), in run order: the check after the run gives them as the reason.
  std::vector<int> rows_not_done;
};

// The one-line account of a run: "Executed 12 entries: 10 done (1 with
// warnings), 1 failed, 1 not run; 1,204 statements not run: the connection to
// the destination was lost; 2 warnings".
std::string SummaryText(const RunSummary& summary);

// The line for the statements a halted run did not send: "1,204 statements
// not run: the connection to the destination was lost". Empty for None.
std::string NotRunText(size_t statements, RunHalt halt, int signal = 0);

// A statement as an error entry quotes it: at most the first 1,000 bytes (cut
// on a UTF-8 character boundary), then " ... [N more bytes not shown]".
std::string QuotedStatement(std::string_view statement);
inline constexpr size_t kQuotedStatementBytes = 1000;

// "12,345".
std::string CountText(size_t value);

// The report entry of a statement that succeeded with warnings: "Command: "
// + the quoted statement + "\r\nWarnings: " + the warnings, one per line
// ("Warning 1265: Data truncated for column 'a' at row 1") + "\r\n\r\n".
std::string WarningEntry(std::string_view statement, std::string_view warnings);

}  // namespace qm
