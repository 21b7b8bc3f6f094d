/*
 * Words the outcome of a run and quotes its statements for people to read. SummaryText strings
 * together the counters of a RunSummary and takes the reason for an early end from NotRunText.
 * QuotedStatement bounds the length of a quoted statement, and WarningEntry builds on it.
 * CountText and Plural give the numbers one look throughout.
 */
#include "execute/run_summary.h"

namespace qm {
namespace {

std::string Plural(size_t n, std::string_view one, std::string_view many) {
  return CountText(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// A comma goes in wherever the digits still to come are a multiple of three: for 1234567 that is
// before the 2 and before the 5, giving 1,234,567.
std::string CountText(size_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// `signal` matters only for an interrupted run. SummaryText cuts the reason out after the first ":
// ", so that separator must stay and nothing before it may contain one.
std::string NotRunText(size_t statements, RunHalt halt, int signal) {
  std::string why;
  switch (halt) {
    case RunHalt::None:
      return "";
    case RunHalt::Refused:
      why = "nothing was run";
      break;
    case RunHalt::ConnectionLost:
      why = "the connection to the destination was lost";
      break;
    case RunHalt::StoppedOnError:
      why = "the run stopped at the first failure (--on-error continue runs them)";
      break;
    case RunHalt::Interrupted:
      why = signal == 15 ? "interrupted by SIGTERM" : signal == 2 ? "interrupted by SIGINT" : "interrupted";
      break;
  }
  return Plural(statements, "statement", "statements") + " not run: " + why;
}

// Done, failed and not run are shown even at 0, as are the warnings; the other counts appear only
// when there are some. For example: "Executed 3 entries: 2 done, 1 failed, 0 not run; 1 statement
// failed; 0 warnings".
std::string SummaryText(const RunSummary& s) {
  // A refused run has only its reason to tell, so the counters are not looked at.
  if (s.halt == RunHalt::Refused) return "Nothing was executed: " + s.refusal;
  std::string text = "Executed " + Plural(s.entries, "entry", "entries") + ": " + CountText(s.entries_done) + " done";
  if (s.entries_with_warnings > 0) text += " (" + CountText(s.entries_with_warnings) + " with warnings)";
  text += ", " + CountText(s.entries_failed) + " failed, ";
  if (s.entries_unknown > 0) text += CountText(s.entries_unknown) + " with outcome unknown, ";
  text += CountText(s.entries_not_run) + " not run";
  if (s.statements_failed > 0) text += "; " + Plural(s.statements_failed, "statement", "statements") + " failed";
  if (s.statements_unknown > 0) {
    text += "; " + Plural(s.statements_unknown, "statement", "statements") +
            " with outcome unknown (the connection was lost while it ran; it may have been applied)";
  }
  if (s.statements_cancelled > 0) {
    text += "; " + Plural(s.statements_cancelled, "statement", "statements") + " cancelled on the server";
  }
  if (s.statements_not_run > 0) {
    text += "; " + NotRunText(s.statements_not_run, s.halt, s.signal);
  } else if (s.halt == RunHalt::Interrupted || s.halt == RunHalt::ConnectionLost) {
    // Halted at the last statement: still say why the run ended so.
    const std::string why = NotRunText(0, s.halt, s.signal);
    // Drops the count, which would read "0 statements not run", and keeps what follows, such as
    // "interrupted by SIGINT".
    text += "; " + why.substr(why.find(": ") + 2);
  }
  text += "; " + Plural(s.warnings, "warning", "warnings");
  return text;
}

std::string QuotedStatement(std::string_view statement) {
  if (statement.size() <= kQuotedStatementBytes) return std::string(statement);
  size_t cut = kQuotedStatementBytes;
  // Back to the start of a UTF-8 character: never end inside one.
  while (cut > 0 && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80) --cut;
  // Counted from the actual cut, not from the limit, so bytes given up to keep a character whole
  // are included.
  return std::string(statement.substr(0, cut)) + " ... [" + CountText(statement.size() - cut) +
         " more bytes not shown]";
}

// Only the statement is shortened; the warnings go in whole. The blank line at the end sets one
// entry apart from the next.
std::string WarningEntry(std::string_view statement, std::string_view warnings) {
  return "Command: " + QuotedStatement(statement) + "\r\nWarnings: " + std::string(warnings) + "\r\n\r\n";
}

}  // namespace qm
