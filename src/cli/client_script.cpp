#include "cli/client_script.h"

#include <cstdio>

#include <array>
#include <cctype>

#include "db/quoting.h"
#include "script/entry_statements.h"

namespace qm::cli {
namespace {

// The script's own line ends. A statement's carriage returns go only where
// the client would drop them anyway (between the words of a statement whose
// line ends are white space); any other statement is written as hex.
constexpr std::string_view kLineEnd = "\n";

// The script's sql_mode when the destination's is not known.
constexpr std::string_view kDefaultSqlMode =
    "NO_AUTO_VALUE_ON_ZERO,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";

// Modes under which the generated literals and back-quoted names would be read
// differently (by the server, and by the client, which follows
// NO_BACKSLASH_ESCAPES too).
constexpr std::array<std::string_view, 8> kModesToDrop = {
    "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI", "ORACLE", "MSSQL", "DB2", "MAXDB", "POSTGRESQL"};

// The client's own commands, which it recognises as the first word of a
// statement and runs instead of sending the statement.
constexpr std::array<std::string_view, 25> kClientCommands = {
    "?",       "charset", "clear",   "connect", "delimiter", "edit",  "ego",    "exit",     "go",
    "help",    "nopager", "notee",   "nowarning", "pager",   "print", "prompt", "quit",     "rehash",
    "sandbox", "source",  "status",  "system",  "tee",       "use",   "warnings"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes the client reading a statement passes on with nothing to look at,
// inside quotes or outside: not a quote, backslash, comment or ';' sign, line
// end or other control character. A data entry's statements are mostly these,
// so the scans below step over runs of them at once.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x100; ++c) plain[c] = c != 0x7f;
    for (unsigned char c : std::string_view("'\"`\\#-/*;")) plain[c] = false;
  }
  bool operator()(char c) const { return plain[static_cast<unsigned char>(c)]; }
};
constexpr PlainBytes kPlain;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The first word of a statement: the leading run of letters (or a lone '?').
std::string FirstWord(std::string_view text, size_t& after) {
  size_t pos = 0;
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '?') {
    after = pos + 1;
    return "?";
  }
  size_t begin = pos;
  while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
  after = pos;
  return Lower(text.substr(begin, pos - begin));
}

// Statements whose line ends are plain white space to the server: the
// client's dropping the carriage return of a line end outside quotes changes
// nothing. In a routine, trigger or event the server keeps the body's bytes, so
// there it would.
bool LineEndsAreWhiteSpace(std::string_view text) {
  size_t after = 0;
  std::string first = FirstWord(text, after);
  if (first == "alter" || first == "insert" || first == "drop") return true;
  if (first != "create") return false;
  size_t second_after = 0;
  std::string second = FirstWord(text.substr(after), second_after);
  return second == "table";
}

struct ScanResult {
  bool changed_by_client = false;
  std::string reason;
  bool has_semicolon = false;  // a ';' outside quotes and comments
};

// Walks the statement the way the client reads it and reports anything the
// client would not pass on byte for byte. Errs on the safe side: a doubt makes
// the statement Encoded, which always works.
ScanResult ScanForClient(std::string_view text) {
  ScanResult result;
  auto fail = [&result](std::string reason) {
    if (!result.changed_by_client) {
      result.changed_by_client = true;
      result.reason = std::move(reason);
    }
  };
  const bool line_ends_free = LineEndsAreWhiteSpace(text);
  char quote = 0;  // ', " or ` while inside a quoted text or name
  bool in_version_comment = false;  // inside /*! ... */, which the client keeps as code
  for (size_t i = 0; i < text.size(); ++i) {
    // A plain byte needs nothing but the line-start check, which the byte
    // after a line end (never plain) gets below.
    if (i > 0 && text[i - 1] != '\n') {
      while (i < text.size() && kPlain(text[i])) ++i;
      if (i == text.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (i == 0 || text[i - 1] == '\n') {
      // The client reads a line that starts with "delimiter" (in any letter
      // case, inside a statement, even inside a quoted text) as its own, and
      // may drop its line end.
      size_t word = i;
      while (word < text.size() && (text[word] == ' ' || text[word] == '\t')) ++word;
      if (Lower(text.substr(word, 9)) == "delimiter") fail("a line starting with the word delimiter");
    }
    if (c == '\r' && (next == '\n' || next == '\r')) {
      if (quote != 0) fail("a line end inside a quoted text");
      else if (!line_ends_free) fail("a line end with a carriage return");
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
      fail("a control character");
      continue;
    }
    if (quote != 0) {
      if (c == '\\') {
        if (quote == '`') {
          fail("a backslash inside a back-quoted name");
          continue;
        }
        // The client, like the server, takes the next byte as escaped.
        if (i + 1 >= text.size()) {
          fail("a quoted text that is not closed");
          continue;
        }
        if (next == '\r' || next == '\n') fail("a line end inside a quoted text");
        ++i;
        continue;
      }
      if (c == static_cast<unsigned char>(quote)) {
        if (next == quote) {
          ++i;  // a doubled quote stays inside
          continue;
        }
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
      case '`':
        quote = static_cast<char>(c);
        break;
      case '\\':
        fail("a backslash outside quotes (a client command such as \\G)");
        break;
      case '#':
        fail("a # comment");
        break;
      case '-':
        if (next == '-') fail("a -- comment");
        break;
      case '/':
        if (next == '*') {
          const char third = i + 2 < text.size() ? text[i + 2] : '\0';
          const char fourth = i + 3 < text.size() ? text[i + 3] : '\0';
          if (third == '!' || (third == 'M' && fourth == '!')) {
            in_version_comment = true;
            i += 2;
          } else {
            fail("a /* comment */");
          }
        }
        break;
      case '*':
        if (next == '/' && in_version_comment) {
          in_version_comment = false;
          ++i;
        }
        break;
      case ';':
        result.has_semicolon = true;
        break;
      default:
        break;
    }
  }
  if (quote != 0) fail("a quoted text that is not closed");
  if (in_version_comment) fail("a /*! comment that is not closed");
  size_t after = 0;
  std::string first = FirstWord(text, after);
  for (std::string_view command : kClientCommands) {
    if (first == command) fail("a first word that is a command of the client (" + first + ")");
  }
  return result;
}

// The statement without trailing white space and without the one ';' that
// ends it (outside quotes), if any.
std::string Body(std::string_view statement) {
  size_t end = statement.size();
  while (end > 0 && IsSpace(statement[end - 1])) --end;
  std::string_view trimmed = statement.substr(0, end);
  if (!trimmed.empty() && trimmed.back() == ';') {
    // The ';' ends the statement only when it stands outside quotes: scan
    // once to see whether the text before it closes every quote.
    char quote = 0;
    for (size_t i = 0; i + 1 < trimmed.size(); ++i) {
      while (i + 1 < trimmed.size() && kPlain(trimmed[i])) ++i;
      if (i + 1 >= trimmed.size()) break;
      char c = trimmed[i];
      if (quote != 0) {
        if (c == '\\' && quote != '`') {
          ++i;
        } else if (c == quote) {
          if (i + 1 < trimmed.size() - 1 && trimmed[i + 1] == quote) ++i;
          else quote = 0;
        }
      } else if (c == '\'' || c == '"' || c == '`') {
        quote = c;
      }
    }
    if (quote == 0) trimmed.remove_suffix(1);
  }
  return std::string(trimmed);
}

// A Plain or Delimited body holds a CR LF only outside quotes, in a
// statement whose line ends are white space, where the client drops the CR
// (see ScanForClient); a lone carriage return inside a quoted text stays.
void AppendWithoutCarriageReturns(std::string& text, std::string_view body) {
  while (!body.empty()) {
    const size_t cr = body.find('\r');
    if (cr == std::string_view::npos) break;
    const bool dropped = cr + 1 < body.size() && body[cr + 1] == '\n';
    text.append(body.substr(0, dropped ? cr : cr + 1));
    body.remove_prefix(cr + 1);
  }
  text.append(body);
}

// The clipboard's header and trailer with the script's line ends.
std::string WithScriptLineEnds(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != '\r') result.push_back(c);
  }
  return result;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace

std::string ChooseDelimiter(std::string_view body) {
  auto fits = [body](const std::string& delimiter) {
    if (body.find(delimiter) != std::string_view::npos) return false;
    std::string joined(body);
    joined += delimiter;
    return joined.find(delimiter) == body.size();
  };
  for (const char* candidate : {";;", "$$", "//"}) {
    if (fits(candidate)) return candidate;
  }
  std::string delimiter = ";;;";
  while (!fits(delimiter)) delimiter += ';';
  return delimiter;
}

bool IsStoredProgramCreate(std::string_view text) {
  // CREATE [OR REPLACE] [DEFINER=...] [AGGREGATE] PROCEDURE|FUNCTION|TRIGGER|EVENT,
  // all on the statement's first line, before any parenthesis.
  size_t first = 0;
  while (first < text.size() && IsSpace(text[first])) ++first;
  size_t end = text.find_first_of("(\n", first);
  std::string head = " " + Lower(text.substr(first, end == std::string_view::npos ? std::string_view::npos
                                                                                    : end - first)) + " ";
  if (head.rfind(" create ", 0) != 0) return false;
  for (const char* kind : {" procedure ", " function ", " trigger ", " event "}) {
    if (head.find(kind) != std::string::npos) return true;
  }
  return false;
}

bool PreparesStoredPrograms(std::string_view server_version) {
  size_t at = server_version.find("MariaDB");
  if (at == std::string_view::npos) return false;
  int major = 0, minor = 0;
  if (std::sscanf(std::string(server_version).c_str(), "%d.%d", &major, &minor) != 2) return false;
  return major > 10 || (major == 10 && minor >= 6);
}

StatementPlan PlanStatement(std::string_view statement, bool prepare_stored_programs) {
  StatementPlan plan;
  plan.body = Body(statement);
  size_t first = 0;
  while (first < plan.body.size() && IsSpace(plan.body[first])) ++first;
  if (first == plan.body.size()) {
    plan.form = StatementForm::Empty;
    plan.delimiter.clear();
    return plan;
  }
  ScanResult scan = ScanForClient(plan.body);
  if (scan.changed_by_client && !prepare_stored_programs && IsStoredProgramCreate(plan.body)) {
    plan.form = StatementForm::Delimited;
    plan.delimiter = ChooseDelimiter(plan.body);
    plan.reason = scan.reason;
    return plan;
  }
  if (scan.changed_by_client) {
    // Sent as the window sends it: every byte, its own ';' included (the
    // server takes a statement ended by ';' through PREPARE as well).
    size_t end = statement.size();
    while (end > 0 && IsSpace(statement[end - 1])) --end;
    plan.form = StatementForm::Encoded;
    plan.body = std::string(statement.substr(0, end));
    plan.reason = scan.reason;
    return plan;
  }
  if (scan.has_semicolon) {
    plan.form = StatementForm::Delimited;
    plan.delimiter = ChooseDelimiter(plan.body);
  } else {
    plan.form = StatementForm::Plain;
    plan.delimiter = ";";
  }
  return plan;
}

std::string ScriptSqlMode(std::string_view session_mode) {
  if (session_mode.empty()) return std::string(kDefaultSqlMode);
  std::string result = "NO_AUTO_VALUE_ON_ZERO";
  size_t start = 0;
  while (start <= session_mode.size()) {
    size_t comma = session_mode.find(',', start);
    if (comma == std::string_view::npos) comma = session_mode.size();
    std::string mode(session_mode.substr(start, comma - start));
    start = comma + 1;
    bool keep = !mode.empty() && mode != "NO_AUTO_VALUE_ON_ZERO";
    for (std::string_view drop : kModesToDrop) keep = keep && mode != drop;
    // Mode names are letters, digits and '_'; anything else has no place
    // inside the quoted list.
    for (char c : mode) keep = keep && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (keep) result += "," + mode;
  }
  return result;
}

std::string SessionModeLines(std::string_view sql_mode) {
  std::string lines = "/*!40101 SET NAMES utf8mb4 */;";
  lines += kLineEnd;
  // TIMESTAMP literals were read in UTC.
  lines += "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE, TIME_ZONE='+00:00' */;";
  lines += kLineEnd;
  lines += "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='";
  lines += sql_mode;
  lines += "' */;";
  lines += kLineEnd;
  return lines;
}

std::string SessionModeRestoreLine() {
  std::string line = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;";
  line += kLineEnd;
  line += "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;";
  line += kLineEnd;
  return line;
}

std::string CommentText(std::string_view text) {
  std::string line(text);
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b < 0x20 || b == 0x7f) line[i] = '?';
    // Nothing in a comment may close a /* */ one around it.
    if (line[i] == '/' && i > 0 && line[i - 1] == '*') line[i] = '?';
  }
  return line;
}

std::string ReadableComment(std::string_view statement) {
  std::string text;
  size_t start = 0;
  while (start <= statement.size()) {
    size_t end = statement.find('\n', start);
    if (end == std::string_view::npos) end = statement.size();
    std::string_view line = statement.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text += "--   ";
    text += CommentText(line);
    text += kLineEnd;
    start = end + 1;
  }
  return text;
}

std::string WriteStatement(const StatementPlan& plan, std::string_view object_name) {
  std::string text;
  switch (plan.form) {
    case StatementForm::Plain:
      text.reserve(plan.body.size() + 2);
      AppendWithoutCarriageReturns(text, plan.body);
      text += ';';
      text += kLineEnd;
      break;
    case StatementForm::Delimited:
      text = "DELIMITER " + plan.delimiter;
      text += kLineEnd;
      AppendWithoutCarriageReturns(text, plan.body);
      text += plan.delimiter;
      text += kLineEnd;
      text += "DELIMITER ;";
      text += kLineEnd;
      break;
    case StatementForm::Encoded:
      text = "-- " + CommentText(object_name) + ": the statement as hex, since the client would change " +
             CommentText(plan.reason) + "; it reads:";
      text += kLineEnd;
      text += ReadableComment(plan.body);
      text += "SET @quillmere_statement = X'" + Hex(plan.body) + "';";
      text += kLineEnd;
      text += "PREPARE quillmere_statement FROM @quillmere_statement;";
      text += kLineEnd;
      text += "EXECUTE quillmere_statement;";
      text += kLineEnd;
      text += "DEALLOCATE PREPARE quillmere_statement;";
      text += kLineEnd;
      break;
    case StatementForm::Empty:
      text = "-- " + CommentText(object_name) + ": an empty statement, nothing to send";
      text += kLineEnd;
      break;
  }
  return text;
}

bool WriteClientScript(const ScriptList& scripts, const ScriptSides& sides, const ScriptSink& sink, Status* unread) {
  constexpr size_t kPiece = 1 << 20;
  std::string text = SessionModeLines(ScriptSqlMode(sides.session_sql_mode));
  auto comment = [&text](std::string_view line) {
    text += "-- ";
    text += CommentText(line);
    text += kLineEnd;
  };
  comment("Quillmere " + sides.program_version + ": the script that makes the destination look like the source");
  comment("Source:      " + sides.source_server + ", database `" + sides.source_database + "`");
  comment("Destination: " + sides.destination_server + ", database `" + sides.destination_database + "`");
  comment("Written:     " + sides.written_at);
  if (!sides.destination_database.empty()) {
    comment("Every statement below runs in the destination database `" + sides.destination_database +
            "` (the USE that follows)");
  }
  bool needs_client_options = false;
  if (!sides.prepare_stored_programs) {
    for (const ScriptItem& item : scripts) {
      // A data entry's INSERTs, UPDATEs and DELETEs create no stored program:
      // its statements kept on disk need not be read for this.
      if (item.Statements) continue;
      ForEachStatement(item.CommandText, [&](std::string_view statement) {
        StatementPlan plan = PlanStatement(statement, false);
        if (!plan.reason.empty() && plan.form == StatementForm::Delimited) needs_client_options = true;
      });
    }
  }
  if (needs_client_options) {
    comment("Run with the client's --comments option: the destination server cannot prepare routine and");
    comment("trigger definitions, so their bodies are written as they are, comments included.");
  }
  if (!sides.destination_database.empty()) {
    // The client's own command, as mariadb-dump writes it: the client then
    // keeps the database across a reconnect too.
    text += "USE " + db::BackQuoted(sides.destination_database) + ";";
    text += kLineEnd;
  }
  text += kLineEnd;
  text += WithScriptLineEnds(ClipboardHeader);
  bool encoded = false;
  for (const ScriptItem& item : scripts) {
    if (!item.Note.empty()) comment(item.ObjectName + ": " + item.Note);
    // A sink that fails stops the script at once.
    // What a statement destroys stands in a comment above it; `index` counts
    // the entry's statements as written, a batch for as many as it joins.
    size_t index = 0;
    auto losses = [&](size_t count) {
      for (const DataLoss& loss : item.Losses) {
        if (loss.Statement < index || loss.Statement >= index + count) continue;
        text += "-- ";
        text += CommentText(loss.Text);
        text += kLineEnd;
      }
      index += count;
    };
    auto write = [&](std::string_view statement) {
      StatementPlan plan = PlanStatement(statement, sides.prepare_stored_programs);
      encoded = encoded || plan.form == StatementForm::Encoded;
      text += WriteStatement(plan, item.ObjectName);
      if (text.size() < kPiece) return true;
      bool ok = sink(text);
      text.clear();
      return ok;
    };
    bool written = true;
    // The statements of the list, or those read back from where a data
    // entry's are kept.
    Status read;
    auto pieces = [&](const auto& each) {
      read = ForEachEntryStatement(item, StatementVisitor(each));
      return read.ok();
    };
    auto batch_walk = [&](const auto& each) {
      return item.Statements ? ForEachBatchOfPieces(pieces, sides.row_batches, each)
                             : ForEachBatch(item.CommandText, sides.row_batches, each);
    };
    if (item.Kind == EntryKind::Rows && sides.row_batches.max_rows > 1) {
      written = batch_walk([&](const std::vector<std::string_view>& batch) {
        losses(batch.size());
        if (batch.size() == 1) return write(batch.front());
        text += "START TRANSACTION;";
        text += kLineEnd;
        if (!write(BatchStatement(batch))) return false;
        text += "COMMIT;";
        text += kLineEnd;
        return true;
      });
    } else {
      bool sunk = true;
      pieces([&](std::string_view statement) {
        losses(1);
        return sunk = write(statement);
      });
      written = sunk;
    }
    if (!read.ok()) {
      if (unread != nullptr) *unread = read;
      return false;
    }
    if (!written) return false;
  }
  text += WithScriptLineEnds(ClipboardTrailer);
  text += kLineEnd;
  if (encoded) {
    text += "SET @quillmere_statement = NULL;";
    text += kLineEnd;
  }
  text += SessionModeRestoreLine();
  return sink(text);
}

std::string ClientScript(const ScriptList& scripts, const ScriptSides& sides) {
  std::string text;
  WriteClientScript(scripts, sides, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace qm::cli
