// The script that quillmere-cli writes: the entries of a comparison, as the
// window copies them (the foreign-key header, the statements, the trailer),
// written so that the mariadb and mysql command-line clients run it unchanged
// and send the server exactly the statements the window's Execute sends.
//
// The client is not a plain pipe to the server. It ends a statement at its
// delimiter outside quotes, so statements holding ';' (routine and trigger
// bodies) go inside a DELIMITER change, as mariadb-dump writes them; it strips
// comments and the carriage return of each line end; it runs a backslash
// sequence outside quotes (\G, \c, \! ...) as a command of its own; and it takes
// a statement whose first word is one of its commands (use, source, system ...)
// for that command; and it reads a line starting with the word "delimiter" as
// its own even inside a statement or a quoted text, dropping its line end. A statement the client would change is therefore written
// as the hex of its bytes and run through PREPARE, which the client passes on
// untouched.
//
// Pure functions; any thread. Nothing fails: every statement has a form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "db/status.h"
#include "execute/row_batches.h"
#include "script/clipboard_script.h"
#include "script/script_item.h"

namespace qm::cli {

// How one statement is written.
enum class StatementForm {
  Plain,      // the statement, ended with ";"
  Delimited,  // inside "DELIMITER d" ... "DELIMITER ;", ended with d
  Encoded,    // hex of its bytes, run through PREPARE / EXECUTE
  Empty,      // nothing to send (blank, or ";" alone): a comment
};

struct StatementPlan {
  StatementForm form = StatementForm::Plain;
  // Plain and Delimited: the statement without trailing white space and its
  // final ';'. Encoded: the statement without trailing white space.
  std::string body;
  std::string delimiter;  // ";" for Plain, the chosen one for Delimited
  std::string reason;     // for Encoded: what the client would change
};

// Decides how `statement` (one piece of a CommandText) is written.
// `prepare_stored_programs` false: the server cannot PREPARE CREATE
// PROCEDURE / FUNCTION / TRIGGER / EVENT (Oracle MySQL, MariaDB before 10.6),
// so such a statement that the client would change is written Delimited
// instead, and the script must then be run with the client's --comments.
StatementPlan PlanStatement(std::string_view statement, bool prepare_stored_programs = true);

// Whether CREATE of a stored program can go through PREPARE on a server of
// this VERSION() (MariaDB 10.6 and later).
bool PreparesStoredPrograms(std::string_view server_version);

// The delimiter for a body that holds ';' outside quotes: the first of ";;",
// "$$", "//", ";;;", ";;;;", ... that occurs nowhere in `body` and whose first
// occurrence in body + delimiter is the appended one.
std::string ChooseDelimiter(std::string_view body);

// The sql_mode the script runs under: the destination session's mode (the one
// the window's Execute runs with), without the modes that change how quoted
// texts and names are read (NO_BACKSLASH_ESCAPES, ANSI_QUOTES and the
// combinations holding it), with NO_AUTO_VALUE_ON_ZERO (a 0 copied into an
// AUTO_INCREMENT column stays 0). An empty `session_mode` (unknown) gives
// NO_AUTO_VALUE_ON_ZERO and the server's usual strictness.
std::string ScriptSqlMode(std::string_view session_mode);

// The lines that set the session up for the script's literals and
// definitions: the character set and the sql_mode above.
std::string SessionModeLines(std::string_view sql_mode);
// The line that restores the sql_mode the session had before the script.
std::string SessionModeRestoreLine();

// What the comment at the top says.
struct ScriptSides {
  std::string source_server;  // a server description: never a user or password
  std::string source_database;
  std::string destination_server;
  std::string destination_database;
  std::string written_at;  // e.g. "2026-12-22 10:15:02 +0100"
  std::string program_version;
  std::string session_sql_mode;  // the destination session's sql_mode; "" when unknown
  bool prepare_stored_programs = true;  // see PlanStatement
  // --batch-rows: the rows of a data entry as multi-row INSERTs, each batch
  // between START TRANSACTION and COMMIT; max_rows 0 for one INSERT per row.
  RowBatchLimits row_batches;
};

// One line of text fit for a "-- " comment: control characters (a line end
// would end the comment and let the rest run as SQL) become '?', and so does
// the '/' of a "*/".
std::string CommentText(std::string_view text);

// A statement as "--   " comment lines, one per line of its text, for the
// reader of a statement the script writes as hex.
std::string ReadableComment(std::string_view statement);

// The text of one statement in its form, with its line end.
std::string WriteStatement(const StatementPlan& plan, std::string_view object_name);

// The whole script for every entry of `scripts`, in list order: the session
// set-up, the header comment, USE of the destination database, then each
// statement with what it would destroy in a comment line above it. Line ends
// are LF throughout.
std::string ClientScript(const ScriptList& scripts, const ScriptSides& sides);

// The same text handed to `sink` in pieces of about a mebibyte, so a large
// script is never held twice (a data entry's statements kept on disk are
// read back as they are written); false as soon as the sink fails, or a
// kept entry's statements cannot be read back (`unread`, when given, then
// tells why).
using ScriptSink = std::function<bool(std::string_view)>;
bool WriteClientScript(const ScriptList& scripts, const ScriptSides& sides, const ScriptSink& sink,
                       Status* unread = nullptr);

}  // namespace qm::cli
