#include "compare/data_loss.h"

#include <cctype>
#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <memory>
#include <optional>

#include "data/unique_moves.h"
#include "db/quoting.h"
#include "script/entry_statements.h"

namespace qm {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsSpace(text.back()) || text.back() == ';')) text.remove_suffix(1);
  return text;
}

// The real name of a back-quoted one.
std::string Unquoted(std::string_view quoted) {
  std::string name;
  if (quoted.size() < 2) return name;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    name.push_back(quoted[i]);
    if (quoted[i] == '`' && quoted[i + 1] == '`') ++i;
  }
  return name;
}

// A reader of the words and back-quoted names at the head of a statement.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next word (letters, digits, '_'), lower case; "" when none.
  std::string Word() {
    SkipSpace();
    size_t begin = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) ++pos_;
    return Lower(text_.substr(begin, pos_ - begin));
  }
  // The next word without taking it.
  std::string PeekWord() {
    size_t saved = pos_;
    std::string word = Word();
    pos_ = saved;
    return word;
  }
  // Takes `word` when it is next.
  bool Take(std::string_view word) {
    size_t saved = pos_;
    if (Word() == word) return true;
    pos_ = saved;
    return false;
  }
  // A back-quoted name as written (back-quotes and doubled ones kept); "" when
  // the next thing is no back-quoted name.
  std::string QuotedName() {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '`') return {};
    size_t begin = pos_++;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '`') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '`') {
          pos_ += 2;
          continue;
        }
        ++pos_;
        return std::string(text_.substr(begin, pos_ - begin));
      }
      ++pos_;
    }
    return {};
  }
  // A back-quoted name, or two joined by '.' (`db`.`t`), as written; the
  // parts' real names in `schema` ("" when unqualified) and `name`.
  std::string QualifiedName(std::string& schema, std::string& name) {
    std::string first = QuotedName();
    schema.clear();
    name = Unquoted(first);
    if (first.empty() || pos_ >= text_.size() || text_[pos_] != '.') return first;
    ++pos_;
    std::string second = QuotedName();
    if (second.empty()) return first;
    schema = name;
    name = Unquoted(second);
    return first + "." + second;
  }
  // Takes `text` (as written) when it is next.
  bool TakeText(std::string_view text) {
    SkipSpace();
    if (text_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }
  std::string_view Rest() {
    SkipSpace();
    return text_.substr(pos_);
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

// Pieces of `text` between the commas that stand outside quotes and
// parentheses.
std::vector<std::string_view> SplitTopLevel(std::string_view text) {
  std::vector<std::string_view> pieces;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == '\\' && quote != '`') ++i;
      else if (c == quote) quote = 0;  // a doubled quote reopens at once
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  pieces.push_back(Trim(text.substr(start)));
  return pieces;
}

// Where a data type ends in a column definition: its name, a parenthesised
// list that may hold quoted values, and the words unsigned / zerofill.
size_t TypeEnd(std::string_view definition) {
  size_t i = 0;
  while (i < definition.size() && !IsSpace(definition[i]) && definition[i] != '(') ++i;
  if (i < definition.size() && definition[i] == '(') {
    int depth = 0;
    char quote = 0;
    for (; i < definition.size(); ++i) {
      char c = definition[i];
      if (quote != 0) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        ++i;
        break;
      }
    }
  }
  for (std::string_view word : {" unsigned", " zerofill"}) {
    if (Lower(definition.substr(i, word.size())) == word) i += word.size();
  }
  return i;
}

// The parts of a column definition the loss checks read.
struct ColumnType {
  std::string text;     // "varchar(10)", "int(10) unsigned", "enum('a','b')"
  std::string name;     // "varchar", "int", "enum"
  std::string args;     // what the parentheses hold: "10", "10,2", "'a','b'"
  bool is_unsigned = false;
  bool not_null = false;
  std::string charset;  // the character set it names (or its collation implies); "" when none
};

ColumnType ParseType(std::string_view definition) {
  ColumnType type;
  definition = Trim(definition);
  size_t end = TypeEnd(definition);
  type.text = std::string(definition.substr(0, end));
  std::string lower = Lower(type.text);
  size_t paren = lower.find('(');
  type.name = lower.substr(0, std::min(paren, lower.find(' ')));
  if (paren != std::string::npos) {
    size_t close = type.text.rfind(')');
    if (close != std::string::npos && close > paren) type.args = type.text.substr(paren + 1, close - paren - 1);
  }
  type.is_unsigned = lower.find(" unsigned") != std::string::npos;
  // The rest, outside quotes, for the attributes.
  std::string rest;
  char quote = 0;
  for (size_t i = end; i < definition.size(); ++i) {
    char c = definition[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      rest += " ''";
      continue;
    }
    rest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  rest += ' ';
  type.not_null = rest.find(" not null ") != std::string::npos;
  auto word_after = [&rest](std::string_view head) -> std::string {
    size_t at = rest.find(head);
    if (at == std::string::npos) return {};
    at += head.size();
    size_t stop = rest.find(' ', at);
    return rest.substr(at, stop - at);
  };
  type.charset = word_after(" character set ");
  if (type.charset.empty()) type.charset = word_after(" charset ");
  if (type.charset.empty()) {
    std::string collation = word_after(" collate ");
    type.charset = collation.substr(0, collation.find('_'));
  }
  return type;
}

// The definition of column `quoted` in a CREATE TABLE text ("" when absent).
std::string ColumnDefinitionIn(std::string_view create, std::string_view quoted) {
  const std::string head = "\n  " + std::string(quoted) + " ";
  size_t at = create.find(head);
  if (at == std::string_view::npos) return {};
  at += head.size();
  size_t end = create.find('\n', at);
  std::string_view line = create.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  while (!line.empty() && (line.back() == '\r' || line.back() == ',')) line.remove_suffix(1);
  return std::string(line);
}

// The table's default character set in its CREATE text.
std::string TableCharset(std::string_view create) {
  for (std::string_view head : {" DEFAULT CHARSET=", " CHARSET="}) {
    size_t at = create.rfind(head);
    if (at == std::string_view::npos) continue;
    at += head.size();
    size_t stop = at;
    while (stop < create.size() && !IsSpace(create[stop]) && create[stop] != ';') ++stop;
    return Lower(create.substr(at, stop - at));
  }
  return {};
}

bool IsTextType(const std::string& name) {
  return name == "char" || name == "varchar" || name.find("text") != std::string::npos || name == "enum" ||
         name == "set";
}

// The quoted members of an ENUM/SET list, as written.
std::vector<std::string> Members(std::string_view args) {
  std::vector<std::string> members;
  for (std::string_view piece : SplitTopLevel(args)) members.emplace_back(piece);
  return members;
}

struct Range {
  const char* name;
  const char* low;
  const char* high;
  const char* unsigned_high;
};
constexpr Range kIntegers[] = {
    {"tinyint", "-128", "127", "255"},
    {"smallint", "-32768", "32767", "65535"},
    {"mediumint", "-8388608", "8388607", "16777215"},
    {"int", "-2147483648", "2147483647", "4294967295"},
    {"integer", "-2147483648", "2147483647", "4294967295"},
    {"bigint", "-9223372036854775808", "9223372036854775807", "18446744073709551615"},
};

struct TextLimit {
  const char* name;
  const char* bytes;
};
constexpr TextLimit kTexts[] = {
    {"tinytext", "255"},       {"text", "65535"},       {"mediumtext", "16777215"},
    {"tinyblob", "255"},       {"blob", "65535"},       {"mediumblob", "16777215"},
};

// The condition under which a value of `col` (whose destination definition is
// `old_definition`, in a table whose default character set is
// `table_charset`) changes when the column takes `new_definition`; "" when no
// value can change; nullopt when the change is one this reader cannot judge.
std::optional<std::string> ChangedCondition(const std::string& col, std::string_view old_definition,
                                            std::string_view new_definition, const std::string& table_charset) {
  const ColumnType before = ParseType(old_definition);
  const ColumnType after = ParseType(new_definition);
  std::vector<std::string> conditions;
  if (after.not_null && !before.not_null && !old_definition.empty()) conditions.push_back(col + " IS NULL");

  const bool same_type = Lower(before.text) == Lower(after.text) && !old_definition.empty();
  const std::string& n = after.name;
  bool judged = same_type;
  if (!same_type) {
    for (const Range& r : kIntegers) {
      if (n != r.name) continue;
      judged = true;
      std::string c = "(" + col + " < " + (after.is_unsigned ? "0" : r.low) + " OR " + col + " > " +
                      (after.is_unsigned ? r.unsigned_high : r.high);
      if (before.name == "decimal" || before.name == "numeric" || before.name == "float" ||
          before.name == "double" || before.name.empty() || IsTextType(before.name)) {
        c += " OR " + col + " <> ROUND(" + col + ")";
      }
      conditions.push_back(c + ")");
    }
    for (const TextLimit& t : kTexts) {
      if (n != t.name) continue;
      judged = true;
      std::string value = after.charset.empty() ? col : "CONVERT(" + col + " USING " + after.charset + ")";
      conditions.push_back("LENGTH(" + value + ") > " + t.bytes);
    }
    if (n == "longtext" || n == "longblob") judged = true;
    if ((n == "char" || n == "varchar") && !after.args.empty()) {
      judged = true;
      conditions.push_back("CHAR_LENGTH(" + col + ") > " + after.args);
    }
    if ((n == "binary" || n == "varbinary") && !after.args.empty()) {
      judged = true;
      conditions.push_back("LENGTH(" + col + ") > " + after.args);
    }
    if (n == "decimal" || n == "numeric") {
      judged = true;
      conditions.push_back("CAST(" + col + " AS DECIMAL(" + (after.args.empty() ? "10" : after.args) + ")) <> " + col);
    }
    if (n == "date") {
      judged = true;
      conditions.push_back("CAST(" + col + " AS DATE) <> " + col);
    }
    if (n == "datetime" || n == "timestamp" || n == "time") {
      judged = true;
      const std::string cast = n == "time" ? "TIME" : "DATETIME";
      conditions.push_back("CAST(" + col + " AS " + cast + "(" + (after.args.empty() ? "0" : after.args) + ")) <> " +
                           col);
    }
    if (n == "enum") {
      judged = true;
      std::string list;
      for (const std::string& m : Members(after.args)) list += (list.empty() ? "" : ",") + m;
      conditions.push_back(col + " NOT IN (" + list + ")");
    }
    if (n == "set") {
      judged = before.name == "set";
      if (judged) {
        // A SET value in a number context is its bit mask: the members the
        // new list lacks are the bits that go.
        const std::vector<std::string> kept = Members(after.args);
        unsigned long long lost = 0;
        const std::vector<std::string> old_members = Members(before.args);
        for (size_t i = 0; i < old_members.size() && i < 64; ++i) {
          bool found = false;
          for (const std::string& k : kept) found = found || Lower(k) == Lower(old_members[i]);
          if (!found) lost |= 1ULL << i;
        }
        if (lost != 0) conditions.push_back("(" + col + " + 0) & " + std::to_string(lost) + " <> 0");
      }
    }
  }
  // A text converted to another character set loses what the new one cannot
  // hold (the server writes '?'): converted there and back it differs.
  if (IsTextType(n) && !after.charset.empty() && after.charset != "binary") {
    std::string old_charset = before.charset.empty() ? table_charset : before.charset;
    if (!old_charset.empty() && old_charset != after.charset) {
      conditions.push_back("CONVERT(CONVERT(" + col + " USING " + after.charset +
                           ") USING utf8mb4) COLLATE utf8mb4_bin <> CONVERT(" + col +
                           " USING utf8mb4) COLLATE utf8mb4_bin");
    }
  }
  if (!judged) return std::nullopt;
  std::string joined;
  for (const std::string& c : conditions) joined += (joined.empty() ? "" : " OR ") + c;
  return joined;
}

LossCheck Check(size_t statement, LossCheck::Measure measure, std::string table, std::string query,
                std::string text, std::string noun = "row") {
  LossCheck check;
  check.noun = std::move(noun);
  check.statement = statement;
  check.measure = measure;
  check.table = std::move(table);
  check.count_query = std::move(query);
  check.text = std::move(text);
  return check;
}

// The checks of a column that MODIFY/CHANGE gives `new_definition`.
void ColumnChange(size_t index, const std::string& table_quoted, const std::string& column_quoted,
                  std::string_view new_definition, const ScriptItem& item, std::vector<LossCheck>& checks) {
  const std::string old_definition = ColumnDefinitionIn(item.DestinationDefinition, column_quoted);
  const std::string where = table_quoted + "." + column_quoted;
  std::optional<std::string> condition =
      ChangedCondition(column_quoted, old_definition, new_definition, TableCharset(item.DestinationDefinition));
  const std::string type = ParseType(new_definition).text;
  if (!condition) {
    checks.push_back(Check(index, LossCheck::Measure::Values, Unquoted(table_quoted), {},
                           "may change the values of " + where + " (to " + type + "): not counted"));
    return;
  }
  if (condition->empty()) return;
  checks.push_back(Check(index, LossCheck::Measure::Values, Unquoted(table_quoted),
                         "SELECT COUNT(*) FROM " + table_quoted + " WHERE " + *condition,
                         "changes {n} of " + where + " (they do not fit " + type + " as they are)", "value"));
}

void AlterChecks(size_t index, Reader& reader, const ScriptItem& item, std::vector<LossCheck>& checks) {
  const std::string table = reader.QuotedName();
  if (table.empty()) return;
  for (std::string_view clause : SplitTopLevel(Trim(reader.Rest()))) {
    Reader r(clause);
    const std::string verb = r.Word();
    if (verb == "drop") {
      std::string next = r.PeekWord();
      if (next == "system") {
        // The history of a system-versioned table goes with its versioning.
        r.Word();
        if (!r.Take("versioning")) continue;
        checks.push_back(Check(index, LossCheck::Measure::Rows, Unquoted(table),
                               "SELECT (SELECT COUNT(*) FROM " + table + " FOR SYSTEM_TIME ALL) - (SELECT COUNT(*) FROM " +
                                   table + ")",
                               "destroys {n} of " + table, "historical row"));
        continue;
      }
      if (next == "column") r.Word();
      else if (!next.empty()) continue;  // KEY, INDEX, PRIMARY, FOREIGN, CONSTRAINT, CHECK, PARTITION ...
      if (r.Take("if")) r.Take("exists");
      std::string column = r.QuotedName();
      if (column.empty()) continue;
      checks.push_back(Check(index, LossCheck::Measure::Values, Unquoted(table),
                             "SELECT COUNT(" + column + ") FROM " + table,
                             "loses {n} of " + table + "." + column, "non-NULL value"));
    } else if (verb == "modify") {
      r.Take("column");
      if (r.Take("if")) r.Take("exists");
      std::string column = r.QuotedName();
      if (!column.empty()) ColumnChange(index, table, column, r.Rest(), item, checks);
    } else if (verb == "change") {
      r.Take("column");
      if (r.Take("if")) r.Take("exists");
      std::string old_name = r.QuotedName();
      std::string new_name = r.QuotedName();
      if (old_name.empty() || new_name.empty()) continue;
      if (old_name != new_name) {
        checks.push_back(Check(index, LossCheck::Measure::Note, {}, {},
                               "keeps the values of " + old_name + " under the name " + new_name));
      }
      ColumnChange(index, table, old_name, r.Rest(), item, checks);
    } else if (verb == "rename" && r.Take("column")) {
      std::string old_name = r.QuotedName();
      r.Take("to");
      std::string new_name = r.QuotedName();
      if (!old_name.empty() && !new_name.empty()) {
        checks.push_back(Check(index, LossCheck::Measure::Note, {}, {},
                               "keeps the values of " + old_name + " under the name " + new_name));
      }
    } else if (verb == "convert" && r.Take("to")) {
      // Every text column of the table takes the new character set.
      if (r.Take("character")) r.Take("set");
      else r.Take("charset");
      std::string charset = r.Word();
      std::string_view create = item.DestinationDefinition;
      size_t at = 0;
      while ((at = create.find("\n  `", at)) != std::string_view::npos) {
        Reader line(create.substr(at + 1));
        std::string column = line.QuotedName();
        at += 3;
        if (column.empty()) continue;
        std::string definition = ColumnDefinitionIn(create, column);
        ColumnType type = ParseType(definition);
        if (!IsTextType(type.name)) continue;
        ColumnChange(index, table, column, type.text + " CHARACTER SET " + charset, item, checks);
      }
    }
  }
}

std::string Number(long long n) { return std::to_string(n); }

// The text of a check with the amount and its noun in place of "{n}".
std::string Filled(const LossCheck& check, const std::string& amount) {
  std::string text = check.text;
  size_t at = text.find("{n}");
  if (at == std::string::npos) return text;
  text.replace(at, 3, amount + " " + check.noun + (amount == "1" ? "" : "s"));
  return text;
}

bool IsTimeout(const Status& failure) {
  return failure.native_error() == 1969 || failure.native_error() == 3024 || failure.sqlstate() == "70100";
}

struct Counted {
  bool ok = false;
  bool timed_out = false;
  long long count = 0;
  std::string message;
};

std::optional<long long> TableRowsEstimate(db::DbConnection* connection, const std::string& schema,
                                           const std::string& table) {
  std::optional<long long> rows;
  const std::string sql = "SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
                          (schema.empty() ? std::string("DATABASE()") : db::SingleQuoted(schema)) +
                          " AND TABLE_NAME = " + db::SingleQuoted(table);
  if (db::Query(connection, sql) && db::NextRow(connection)) {
    std::optional<std::string> value = db::ColumnValue(connection, 0);
    if (value) rows = std::atoll(value->c_str());
  }
  db::FinishQuery(connection);
  return rows;
}

// The limit of each count. The driver answers "SET STATEMENT ... FOR SELECT"
// with no result it can fetch, so on MariaDB the limit is the session's while
// the counts run (set once, put back once: one round trip per count); MySQL
// takes it as a hint in each query.
class CountSession {
 public:
  CountSession(db::DbConnection* connection, double limit) : connection_(connection), limit_(limit) {
    std::string version;
    if (db::Query(connection, "SELECT VERSION(), @@SESSION.max_statement_time") && db::NextRow(connection)) {
      version = db::ColumnText(connection, 0);
      saved_ = db::ColumnText(connection, 1);
    }
    db::FinishQuery(connection);
    mariadb_ = version.find("MariaDB") != std::string::npos;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", limit);
    if (mariadb_) {
      limited_ = !saved_.empty() && db::Execute(connection, std::string("SET SESSION max_statement_time = ") + seconds);
      if (!limited_) failure_ = db::LastFailure().message();
    }
  }
  ~CountSession() {
    if (!limited_) return;
    const db::OdbcError error = db::LastError();
    const std::string text = db::LastErrorText();
    db::Execute(connection_, "SET SESSION max_statement_time = " + saved_);
    db::RestoreLastError(error, text);
  }
  CountSession(const CountSession&) = delete;
  CountSession& operator=(const CountSession&) = delete;

  // The server's estimate, read without the counts' limit (a tiny one would
  // cut this read too), which is set again afterwards.
  std::optional<long long> Estimate(const std::string& schema, const std::string& table) {
    if (!limited_) return TableRowsEstimate(connection_, schema, table);
    db::Execute(connection_, "SET SESSION max_statement_time = " + saved_);
    std::optional<long long> rows = TableRowsEstimate(connection_, schema, table);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", limit_);
    const Status set = db::Run(connection_, std::string("SET SESSION max_statement_time = ") + seconds);
    limited_ = set.ok();
    if (!limited_) failure_ = set.message();
    return rows;
  }

  // Several counts in one round trip: one row of scalar subqueries. False
  // when the server refuses or cuts it (the caller then counts one by one,
  // each under the limit of its own).
  bool CountMany(const std::vector<const std::string*>& queries, std::vector<long long>& counts) {
    if (mariadb_ && !limited_) return false;
    std::string sql = "SELECT ";
    if (!mariadb_) {
      sql += "/*+ MAX_EXECUTION_TIME(" + std::to_string(static_cast<long long>(limit_ * 1000 + 0.5)) + ") */ ";
    }
    for (size_t i = 0; i < queries.size(); ++i) sql += (i == 0 ? "(" : ", (") + *queries[i] + ")";
    counts.clear();
    const auto started = std::chrono::steady_clock::now();
    bool ok = db::Query(connection_, sql) && db::NextRow(connection_);
    if (ok) {
      for (size_t i = 0; i < queries.size(); ++i) counts.push_back(std::atoll(db::ColumnText(connection_, static_cast<int>(i)).c_str()));
      // A count cut short by the limit may still send its row (its value
      // meaningless) and then the error: only the end of the rows says the
      // counts are whole.
      ok = !db::NextRow(connection_) && db::RowsComplete(connection_);
    }
    db::FinishQuery(connection_);
    return ok && counts.size() == queries.size() && !RanPastTheLimit(started);
  }

  Counted Count(const std::string& query) {
    Counted result;
    if (mariadb_ && !limited_) {
      // Unbounded counts could hold the comparison for as long as the
      // largest table takes: no count without the limit.
      result.message = "the time limit could not be set: " + failure_;
      return result;
    }
    std::string sql = query;
    if (!mariadb_) {
      sql = "SELECT /*+ MAX_EXECUTION_TIME(" + std::to_string(static_cast<long long>(limit_ * 1000 + 0.5)) + ") */" +
            query.substr(6);
    }
    std::string value;
    bool complete = false;
    const auto started = std::chrono::steady_clock::now();
    auto failed = [&result](const Status& failure) {
      result.timed_out = IsTimeout(failure);
      result.message = failure.message();
    };
    if (!db::Query(connection_, sql)) {
      failed(db::LastFailure());
    } else if (!db::NextRow(connection_)) {
      if (db::RowsComplete(connection_)) {
        result.message = "the server answered with no row";
      } else {
        failed(db::LastFailure());
      }
    } else {
      value = db::ColumnText(connection_, 0);
      // As above: the row alone does not say the count finished.
      complete = !db::NextRow(connection_) && db::RowsComplete(connection_);
      if (!complete) failed(db::LastFailure());
    }
    db::FinishQuery(connection_);
    if (!complete) return result;
    if (RanPastTheLimit(started)) {
      result.timed_out = true;
      result.message = "the count ran past its time limit";
      return result;
    }
    result.ok = true;
    result.count = std::atoll(value.c_str());
    return result;
  }

 private:
  // A count that took as long as its limit may have been cut by it even
  // when the server sends a whole answer: the server does not always turn a
  // statement its timer stopped into an error (one stopped while it was
  // being planned, or in a SLEEP, can answer a count of 0). Such a count is
  // no count.
  bool RanPastTheLimit(std::chrono::steady_clock::time_point started) const {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    return limit_ > 0 && (mariadb_ ? limited_ : true) && took.count() >= limit_;
  }

  db::DbConnection* connection_;
  double limit_;
  bool mariadb_ = false;
  bool limited_ = false;
  std::string saved_;
  std::string failure_;
};

}  // namespace

std::vector<LossCheck> PlanLossChecks(const ScriptItem& item) {
  std::vector<LossCheck> checks;
  (void)PlanLossChecks(item, checks);
  return checks;
}

Status PlanLossChecks(const ScriptItem& item, std::vector<LossCheck>& checks) {
  checks.clear();
  size_t index = 0;
  return ForEachEntryStatement(item, [&](std::string_view statement) {
    Reader r(Trim(statement));
    const std::string verb = r.Word();
    if (verb == "drop") {
      const std::string what = r.Word();
      if (r.Take("if")) r.Take("exists");
      std::string schema, table;
      const std::string name = r.QualifiedName(schema, table);
      if (what == "table" && !name.empty()) {
        checks.push_back(Check(index, LossCheck::Measure::Rows, table, "SELECT COUNT(*) FROM " + name,
                               "destroys {n} of " + name));
        checks.back().schema = schema;
      } else if (!name.empty() && item.Action == EntryAction::Drop &&
                 (what == "view" || what == "procedure" || what == "function" || what == "trigger" ||
                  what == "event" || what == "sequence")) {
        checks.push_back(
            Check(index, LossCheck::Measure::Definition, {}, {}, "destroys the definition of " + what + " " + name));
      }
    } else if (verb == "alter" && r.Take("table")) {
      AlterChecks(index, r, item, checks);
    } else if (verb == "delete" && r.TakeText(kReplacedRowAlias) && r.Take("from")) {
      // A row deleted only to be inserted again further down the entry, so
      // unique values can move between rows: nothing is lost.
      std::string schema, table;
      const std::string name = r.QualifiedName(schema, table);
      if (!name.empty() && r.Take("as") && r.TakeText(kReplacedRowAlias)) {
        checks.push_back(Check(index, LossCheck::Measure::Note, table, {},
                               "replaces a row of " + name +
                                   ": it is inserted again below with the source's values, so that unique values "
                                   "can move between rows"));
        checks.back().schema = schema;
      }
    } else if (verb == "delete" && r.Take("from")) {
      std::string schema, table;
      const std::string name = r.QualifiedName(schema, table);
      std::string_view rest = Trim(r.Rest());
      if (!name.empty()) {
        // The comparison writes a row entry's DELETEs one for each row it read
        // on the destination, naming it by its key (`k` <=> value, then its
        // bytes or its digest and LIMIT 1): nothing to count (which, on a
        // key without an index, would scan the table once a statement).
        const bool one_row = item.Kind == EntryKind::Rows && rest.substr(0, 7) == "WHERE `" &&
                             rest.find("` <=> ") != std::string_view::npos;
        checks.push_back(Check(index, LossCheck::Measure::Rows, table,
                               one_row ? std::string()
                                       : "SELECT COUNT(*) FROM " + name + (rest.empty() ? "" : " ") + std::string(rest),
                               "deletes {n} of " + name));
        checks.back().schema = schema;
        if (one_row) checks.back().known = 1;
      }
    } else if (verb == "truncate") {
      r.Take("table");
      std::string schema, table;
      const std::string name = r.QualifiedName(schema, table);
      if (!name.empty()) {
        checks.push_back(Check(index, LossCheck::Measure::Rows, table, "SELECT COUNT(*) FROM " + name,
                               "destroys {n} of " + name));
        checks.back().schema = schema;
      }
    }
    ++index;
    return true;
  });
}

void CountDataLoss(db::DbConnection* destination, ScriptList& scripts, const DataLossOptions& options) {
  std::unique_ptr<CountSession> session;  // opened at the first count
  const auto started = std::chrono::steady_clock::now();
  auto out_of_time = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
           options.total_time_limit_seconds;
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6g", options.time_limit_seconds);

  // Every entry's checks, then their counts: in batches of one round trip
  // each, and one by one only where a batch fails.
  std::vector<std::vector<LossCheck>> plans;
  plans.reserve(scripts.size());
  std::vector<const LossCheck*> to_count;
  // An entry whose statements cannot be read back destroys what nobody can
  // say: it is told, never taken for harmless.
  std::vector<std::string> unread(scripts.size());
  for (size_t e = 0; e < scripts.size(); ++e) {
    plans.emplace_back();
    if (Status s = PlanLossChecks(scripts[e], plans.back()); !s.ok()) unread[e] = s.message();
  }
  for (const std::vector<LossCheck>& plan : plans) {
    for (const LossCheck& check : plan) {
      if (check.measure != LossCheck::Measure::Note && check.measure != LossCheck::Measure::Definition &&
          !check.count_query.empty()) {
        to_count.push_back(&check);
      }
    }
  }
  struct Outcome {
    Counted counted;
    bool skipped = false;
  };
  std::map<const LossCheck*, Outcome> outcomes;
  constexpr size_t kBatch = 64;
  for (size_t first = 0; first < to_count.size(); first += kBatch) {
    const size_t end = std::min(to_count.size(), first + kBatch);
    if (options.estimate_only || out_of_time()) {
      for (size_t k = first; k < end; ++k) outcomes[to_count[k]].skipped = true;
      continue;
    }
    if (!session) session = std::make_unique<CountSession>(destination, options.time_limit_seconds);
    std::vector<const std::string*> queries;
    for (size_t k = first; k < end; ++k) queries.push_back(&to_count[k]->count_query);
    std::vector<long long> counts;
    if (session->CountMany(queries, counts)) {
      for (size_t k = first; k < end; ++k) {
        Outcome& o = outcomes[to_count[k]];
        o.counted.ok = true;
        o.counted.count = counts[k - first];
      }
      continue;
    }
    for (size_t k = first; k < end; ++k) {
      Outcome& o = outcomes[to_count[k]];
      o.skipped = out_of_time();
      if (!o.skipped) o.counted = session->Count(to_count[k]->count_query);
    }
  }

  for (size_t e = 0; e < scripts.size(); ++e) {
    ScriptItem& item = scripts[e];
    item.Losses.clear();
    if (!unread[e].empty()) {
      DataLoss loss;
      loss.Text = "destroys an unknown amount (its statements could not be read back: " + unread[e] + ")";
      item.Losses.push_back(std::move(loss));
    }
    for (const LossCheck& check : plans[e]) {
      DataLoss loss;
      loss.Statement = check.statement;
      if (check.measure == LossCheck::Measure::Note) {
        loss.Destroys = false;
        loss.Count = 0;
        loss.Text = check.text;
        item.Losses.push_back(std::move(loss));
        continue;
      }
      if (check.measure == LossCheck::Measure::Definition) {
        loss.Count = 1;
        loss.Text = check.text;
        item.Losses.push_back(std::move(loss));
        continue;
      }
      if (check.known >= 0) {
        if (check.known == 0) continue;
        loss.Count = check.known;
        loss.Text = Filled(check, Number(check.known));
        item.Losses.push_back(std::move(loss));
        continue;
      }
      if (check.count_query.empty()) {
        loss.Text = check.text;  // a change this reader cannot judge: counted as unknown
        item.Losses.push_back(std::move(loss));
        continue;
      }
      const Outcome& outcome = outcomes[&check];
      const Counted& counted = outcome.counted;
      if (counted.ok) {
        if (counted.count == 0) continue;
        loss.Count = counted.count;
        loss.Text = Filled(check, Number(counted.count));
      } else if (outcome.skipped || counted.timed_out) {
        std::optional<long long> rows = session ? session->Estimate(check.schema, check.table)
                                                : TableRowsEstimate(destination, check.schema, check.table);
        std::string why = std::string("counting took longer than ") + seconds + " s";
        if (options.estimate_only) why = "not counted";
        else if (outcome.skipped) why = "not counted: the counts took longer than their limit in all";
        if (rows) {
          loss.Count = *rows;
          loss.Estimated = true;
          const std::string amount =
              (check.measure == LossCheck::Measure::Values ? "up to about " : "about ") + Number(*rows);
          loss.Text = Filled(check, amount) + " (the server's estimate of the table's rows: " + why + ")";
        } else {
          loss.Text = Filled(check, "an unknown number of") + " (" + why + ", and the server has no estimate)";
        }
      } else {
        loss.Text = Filled(check, "an unknown number of") + " (the count failed: " + counted.message + ")";
      }
      item.Losses.push_back(std::move(loss));
    }
  }
}

bool DestroysAtLeast(const ScriptList& scripts, long long at_least) {
  for (const ScriptItem& item : scripts) {
    for (const DataLoss& loss : item.Losses) {
      // An estimate is no count (InnoDB may report 0 rows for a table whose
      // count ran out of time): it refuses whatever it says.
      if (loss.Destroys && (loss.Count < 0 || loss.Estimated || loss.Count >= at_least)) return true;
    }
  }
  return false;
}

}  // namespace qm
