#include "compare/create_table_parser.h"

#include "compare/definition_reader.h"
#include "db/quoting.h"

namespace qm {
namespace {

// Words at single spaces: n spaces give n + 1 words, empty ones included.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (true) {
    size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      words.push_back(text.substr(start));
      return words;
    }
    words.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

// Only the space character: a carriage return or a tab stays part of the line.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view TrimTrailing(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// The enclosing back-quotes of a name, one at each end: the server doubles a
// back-quote inside a name, so a name that begins or ends with one ("x`" is
// printed `x```) keeps it, in the doubled form generated statements need.
std::string_view TrimBackQuotes(std::string_view s) {
  if (!s.empty() && s.front() == '`') s.remove_prefix(1);
  if (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return s;
}

// Where the back-quoted name that starts at `at` (a back-quote) closes: the
// position of its closing back-quote, a doubled one inside being part of the
// name; npos when the name is not closed on the line.
size_t QuotedNameEnd(std::string_view line, size_t at) {
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] != '`') continue;
    if (i + 1 < line.size() && line[i + 1] == '`') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

// The name of a key or column line in word `name_word`: the whole back-quoted
// identifier, spaces included, without its enclosing back-quotes and with a
// doubled back-quote inside kept. `end` is where the name ends on the line.
// A name that is not closed on the line is the word alone.
std::string_view NameAtWord(std::string_view line, size_t name_word, size_t& end) {
  std::vector<std::string_view> words = SplitWords(line);
  if (name_word >= words.size()) {
    end = line.size();
    return std::string_view();
  }
  const size_t at = static_cast<size_t>(words[name_word].data() - line.data());
  if (!words[name_word].empty() && words[name_word].front() == '`') {
    if (size_t close = QuotedNameEnd(line, at); close != std::string_view::npos) {
      end = close + 1;
      return line.substr(at + 1, close - at - 1);
    }
  }
  end = at + words[name_word].size();
  return TrimBackQuotes(words[name_word]);
}

KeyDefinition KeyFromLine(std::string_view line, size_t name_word) {
  KeyDefinition key;
  size_t end = 0;
  key.Name = std::string(NameAtWord(line, name_word, end));
  key.Line = std::string(TrimTrailing(line, ','));
  return key;
}

// The closing line with its quoted text left out: '...' with a doubled quote
// or a backslash escape inside, as the server prints a table comment. Only
// what stands outside quotes is an option.
std::string OutsideQuotes(std::string_view line) {
  std::string outside;
  outside.reserve(line.size());
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!quoted) {
      if (c == '\'') {
        quoted = true;
      } else {
        outside.push_back(c);
      }
    } else if (c == '\\') {
      ++i;  // the escaped character belongs to the text
    } else if (c == '\'') {
      if (i + 1 < line.size() && line[i + 1] == '\'') {
        ++i;  // a doubled quote belongs to the text
      } else {
        quoted = false;
      }
    }
  }
  return outside;
}

// The closing line: ENGINE=, CHARSET= and COLLATE= words outside quoted text;
// a later word with the same key replaces the earlier value. A table comment
// holding "ENGINE=x" is text, never an option.
void ReadTableOptions(std::string_view line, TableDefinition& table) {
  const std::string outside = OutsideQuotes(line);
  for (std::string_view raw : SplitWords(outside)) {
    std::string word;
    word.reserve(raw.size());
    for (char c : raw) {
      if (c != ';') word.push_back(c);
    }
    size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    std::string key = word.substr(0, eq);
    std::string rest = word.substr(eq + 1);
    std::string value = rest.substr(0, rest.find('='));
    if (key == "ENGINE") {
      table.Engine = std::move(value);
    } else if (key == "CHARSET") {
      table.Charset = std::move(value);
    } else if (key == "COLLATE") {
      table.Collation = std::move(value);
    }
  }
}

// Every NAME=value of the closing line in order. A value is a quoted text
// (with a doubled quote or a backslash escape inside), a parenthesised list,
// or a word; DEFAULT before CHARSET and COLLATE is no option of its own, and
// the ";" that ends the statement belongs to no value.
std::vector<TableOptionValue> AllTableOptions(std::string_view line) {
  if (!line.empty() && line.front() == ')') line.remove_prefix(1);
  if (!line.empty() && line.back() == ';') line.remove_suffix(1);
  std::vector<TableOptionValue> options;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '=') ++i;
    std::string name(line.substr(start, i - start));
    if (i >= line.size() || line[i] != '=') continue;  // a bare word: DEFAULT
    size_t value_start = ++i;
    if (i < line.size() && line[i] == '\'') {
      for (++i; i < line.size(); ++i) {
        if (line[i] == '\\') {
          ++i;
        } else if (line[i] == '\'') {
          if (i + 1 < line.size() && line[i + 1] == '\'') {
            ++i;
          } else {
            ++i;
            break;
          }
        }
      }
    } else if (i < line.size() && line[i] == '(') {
      int depth = 0;
      for (; i < line.size(); ++i) {
        if (line[i] == '(') ++depth;
        if (line[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
      }
    } else {
      while (i < line.size() && line[i] != ' ') ++i;
    }
    options.push_back({std::move(name), std::string(line.substr(value_start, i - value_start))});
  }
  return options;
}

// The name is the whole back-quoted identifier (a name may hold spaces); the
// definition follows it and one space.
ColumnDefinition ColumnFromLine(std::string_view line) {
  ColumnDefinition column;
  size_t end = 0;
  column.Name = std::string(NameAtWord(line, 0, end));
  std::string_view rest = line.size() > end + 1 ? line.substr(end + 1) : std::string_view();
  column.Definition = std::string(TrimTrailing(rest, ','));
  column.Charset = FindCharacterSet(column.Definition);
  column.Collation = FindCollation(column.Definition);
  return column;
}

}  // namespace

void ParseCreateTable(std::string_view text, TableDefinition& table) {
  size_t start = 0;
  bool closed = false;  // the closing line has been read: what follows is partitioning
  while (true) {
    size_t end = text.find('\n', start);
    std::string_view line =
        TrimSpaces(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    std::string_view first = line.substr(0, line.find(' '));

    if (closed) {
      std::string_view part = line;
      if (end == std::string_view::npos && !part.empty() && part.back() == ';') part.remove_suffix(1);
      if (!part.empty()) {
        if (!table.Partitioning.empty()) table.Partitioning += ' ';
        table.Partitioning += part;
      }
    } else if (first == "PRIMARY") {
      table.PrimaryKey = std::string(TrimTrailing(line, ','));  // a later one replaces it
    } else if (first == "UNIQUE") {
      table.UniqueKeys.push_back(KeyFromLine(line, 2));  // UNIQUE KEY `name` (...)
      table.KeyOrder.push_back(table.UniqueKeys.back().Name);
    } else if (first == "KEY") {
      table.Keys.push_back(KeyFromLine(line, 1));
      table.KeyOrder.push_back(table.Keys.back().Name);
    } else if (first == "FULLTEXT" || first == "SPATIAL") {
      table.TextKeys.push_back(KeyFromLine(line, 2));  // FULLTEXT KEY `name` (...)
      table.KeyOrder.push_back(table.TextKeys.back().Name);
    } else if (first == "CONSTRAINT") {
      table.ForeignKeys.push_back(KeyFromLine(line, 1));
    } else if (first == "PERIOD" && line.rfind("PERIOD FOR SYSTEM_TIME ", 0) == 0) {
      table.SystemPeriod = true;
    } else if (first == ")") {
      ReadTableOptions(line, table);
      table.Options = AllTableOptions(line);
      table.SystemVersioned = OutsideQuotes(line).find(" WITH SYSTEM VERSIONING") != std::string::npos;
      closed = true;
    } else if (!first.empty() && first.front() == '`') {
      table.Columns.push_back(ColumnFromLine(line));
    }
    // Anything else (the CREATE TABLE head, empty lines) is not part of the
    // comparison.

    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string FindCharacterSet(std::string_view definition) {
  std::vector<std::string_view> words = SplitWords(definition);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "CHARACTER" && words[i + 1] == "SET") {
      return i + 2 < words.size() ? std::string(words[i + 2]) : std::string();
    }
  }
  return {};
}

std::string FindCollation(std::string_view definition) {
  std::vector<std::string_view> words = SplitWords(definition);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "COLLATE") return i + 1 < words.size() ? std::string(words[i + 1]) : std::string();
  }
  return {};
}

Status LoadTableDefinitions(db::DbConnection* connection, std::vector<TableDefinition>& tables,
                            std::string_view side) {
  const size_t given = tables.size();
  auto fail = [&](Status status) {
    tables.resize(given);
    return status;
  };

  std::string database;
  if (Status s = ReadCurrentDatabase(connection, side, database); !s.ok()) return s;

  const std::string listing =
      "SHOW FULL TABLES FROM " + db::BackQuoted(database) + " WHERE table_type = 'BASE TABLE';";
  if (!db::Query(connection, listing)) return ReadFailure(side, listing, db::LastFailure());
  while (db::NextRow(connection)) {
    TableDefinition table;
    table.Name = db::ColumnText(connection, 0);
    tables.push_back(std::move(table));
  }
  if (!db::RowsComplete(connection)) return fail(ReadFailure(side, listing, db::LastFailure()));
  db::FinishQuery(connection);

  // The definitions in a few requests rather than one per table.
  std::vector<std::string> statements;
  statements.reserve(tables.size() - given);
  for (size_t i = given; i < tables.size(); ++i) statements.push_back(ShowCreateStatement(tables[i].Name, "TABLE"));
  BatchReader reader(connection, side);
  Status s = reader.Run(statements, [&](size_t i) {
    return TakeDefinition(connection, "TABLE", side, statements[i], tables[given + i].CreateText);
  });
  if (!s.ok()) return fail(std::move(s));
  for (size_t i = given; i < tables.size(); ++i) ParseCreateTable(tables[i].CreateText, tables[i]);
  return Status::Ok();
}

}  // namespace qm
