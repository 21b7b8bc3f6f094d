#include "compare/table_comparison.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/create_table_parser.h"
#include "compare/definition_reader.h"
#include "compare/side_snapshot.h"
#include "db/catalogue.h"
#include "db/object_definitions.h"
#include "db/quoting.h"

namespace qm {
namespace {

constexpr std::string_view kSource = "source";
constexpr std::string_view kDestination = "destination";

// The first table of each exact name: the index answers what a scan from the
// first element would find.
class TableIndex {
 public:
  explicit TableIndex(const std::vector<TableDefinition>& tables) {
    index_.reserve(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) index_.emplace(tables[i].Name, i);  // keeps the first
  }
  template <class Tables>
  auto Find(Tables& tables, std::string_view name) const -> decltype(&tables[0]) {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &tables[it->second];
  }

 private:
  std::unordered_map<std::string_view, size_t> index_;
};

// Columns and keys are few per table: a scan from the first element.
template <class T>
T* FindByName(std::vector<T>& items, std::string_view name) {
  for (T& item : items) {
    if (item.Name == name) return &item;
  }
  return nullptr;
}

template <class T>
const T* FindByName(const std::vector<T>& items, std::string_view name) {
  for (const T& item : items) {
    if (item.Name == name) return &item;
  }
  return nullptr;
}

// "CONSTRAINT `name` CHECK (...)": the word after the back-quoted name (in
// which the server doubles a back-quote) is CHECK.
bool IsCheckConstraint(std::string_view line) {
  constexpr std::string_view head = "CONSTRAINT `";
  if (line.substr(0, head.size()) != head) return false;
  size_t at = head.size();
  while (at < line.size()) {
    if (line[at] == '`') {
      if (at + 1 < line.size() && line[at + 1] == '`') {
        at += 2;
        continue;
      }
      return line.substr(at + 1, 7) == " CHECK ";
    }
    ++at;
  }
  return false;
}

std::string UndoubledBackQuotes(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    result.push_back(name[i]);
    if (name[i] == '`' && i + 1 < name.size() && name[i + 1] == '`') ++i;
  }
  return result;
}

// Where a column's data type ends in its definition: its name, and a
// parenthesised list that may hold quoted values ("enum('a b','c)')").
size_t TypeEnd(std::string_view definition) {
  size_t i = 0;
  while (i < definition.size() && definition[i] != ' ' && definition[i] != '(') ++i;
  if (i == definition.size() || definition[i] != '(') return i;
  int depth = 0;
  char quote = 0;
  for (; i < definition.size(); ++i) {
    char c = definition[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;  // a doubled quote reopens on the next character
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return definition.size();
}

// A source definition with the collation the server reported for it. It goes
// at the end, except where the end is no place for it: after a generated
// column's expression or a column's CHECK the server refuses a COLLATE, so
// there it follows the data type, where the server itself prints it.
std::string WithCollation(const std::string& definition, const std::string& collation) {
  const std::string clause = " COLLATE " + collation;
  if (definition.find(" GENERATED ALWAYS AS (") == std::string::npos &&
      definition.find(" CHECK (") == std::string::npos) {
    return definition + clause;
  }
  std::string result = definition;
  result.insert(TypeEnd(definition), clause);
  return result;
}

void Append(ScriptList& scripts, ResultView& view, const std::string& name, std::string command) {
  view.AddRow(RowText(name, command), RowIcon::Pending);
  scripts.push_back(ScriptItem{name, std::move(command)});
}

// A table as ClauseBuilder needs it: parsed, on a copy of its own.
TableDefinition Parsed(const TableDefinition& table) {
  TableDefinition parsed;
  parsed.Name = table.Name;
  parsed.CreateText = table.CreateText;
  ParseCreateTable(parsed.CreateText, parsed);
  return parsed;
}

// The comparison of one table present on both sides with different texts.
// Writes into the scratch definitions as it goes (collations fetched from the
// server, a source column's definition with its collation, the source table's
// collation), which only the rest of this comparison sees.
class ClauseBuilder {
 public:
  ClauseBuilder(db::DbConnection* source, db::DbConnection* destination, TableDefinition& s, TableDefinition& d)
      : source_(source), destination_(destination), s_(s), d_(d) {}

  // `clauses` for the table's ALTER TABLE; `engine_after` holds the ENGINE
  // clause when it must follow in a statement of its own (see Options).
  Status Build(std::string& clauses, std::string& engine_after) {
    // Columns first, then the primary key, the keys and the table options.
    if (d_.Columns.size() < s_.Columns.size()) {
      AddMode();
    } else if (d_.Columns.size() > s_.Columns.size()) {
      DropMode();
    } else if (Status st = MatchMode(); !st.ok()) {
      return st;
    }
    PrimaryKey();
    Keys(s_.Keys, d_.Keys, "   DROP KEY `");
    Keys(s_.UniqueKeys, d_.UniqueKeys, "   DROP KEY `");
    Keys(s_.ForeignKeys, d_.ForeignKeys, "   DROP FOREIGN KEY `", "   DROP CONSTRAINT `");
    Options();
    clauses = std::move(clauses_);
    engine_after = std::move(engine_after_);
    return Status::Ok();
  }

 private:
  // The destination lacks columns: add each missing source column in its
  // source place. Surplus destination columns stay, common ones are not
  // compared: a later comparison sees equal counts or surplus columns.
  void AddMode() {
    std::string previous;
    for (const ColumnDefinition& c : s_.Columns) {
      if (FindByName(d_.Columns, c.Name) == nullptr) {
        clauses_ += "   ADD COLUMN `" + c.Name + "` " + c.Definition;
        clauses_ += previous.empty() ? std::string(" FIRST,\r\n") : " AFTER `" + previous + "`,\r\n";
      }
      previous = c.Name;
    }
  }

  // The destination has surplus columns: drop them, nothing else.
  void DropMode() {
    for (const ColumnDefinition& c : d_.Columns) {
      if (FindByName(s_.Columns, c.Name) == nullptr) clauses_ += "   DROP COLUMN `" + c.Name + "`,\r\n";
    }
  }

  // `column` as cut from the CREATE text, where the server doubles a
  // back-quote inside a name; the look-up matches the name itself.
  Status FetchCollation(bool from_source, const std::string& table, const std::string& column, std::string& out) {
    bool ok = true;
    out = db::FetchColumnInfo(from_source ? source_ : destination_, table, UndoubledBackQuotes(column), &ok);
    if (!ok) return ReadFailure(from_source ? kSource : kDestination, db::LastFailedStatement(), db::LastErrorText());
    return Status::Ok();
  }

  // Same number of columns: modify changed columns, rename or replace a column
  // that has another name at the same place.
  Status MatchMode() {
    std::string previous;
    for (ColumnDefinition& dc : d_.Columns) {
      ColumnDefinition* sc = FindByName(s_.Columns, dc.Name);
      if (sc != nullptr) {
        if (dc.Definition != sc->Definition) {
          if (dc.Collation.empty()) {
            if (Status st = FetchCollation(false, d_.Name, dc.Name, dc.Collation); !st.ok()) return st;
          }
          bool fetched_source = false;
          std::string source_collation;
          if (sc->Collation.empty()) {
            if (Status st = FetchCollation(true, s_.Name, sc->Name, source_collation); !st.ok()) return st;
            fetched_source = true;
            sc->Collation = source_collation;
            if (!source_collation.empty()) sc->Definition = WithCollation(sc->Definition, source_collation);
          }
          if (dc.Collation != sc->Collation || dc.Charset == sc->Charset) {
            clauses_ += "   MODIFY `" + sc->Name + "` " + sc->Definition + ",\r\n";
          }
          if (dc.Charset != sc->Charset && sc->Charset.empty()) {
            // The source column follows its table's default: its collation is
            // the one the table's COLLATE= clause writes. The look-up above,
            // when it ran, asked the same question.
            if (!fetched_source) {
              if (Status st = FetchCollation(true, s_.Name, sc->Name, source_collation); !st.ok()) return st;
            }
            s_.Collation = source_collation;
          }
        }
      } else {
        // The counterpart is the source column after the one named like the
        // previous destination column.
        const ColumnDefinition* next = nullptr;
        for (size_t i = 0; i < s_.Columns.size(); ++i) {
          if (s_.Columns[i].Name == previous) {
            if (i + 1 < s_.Columns.size()) next = &s_.Columns[i + 1];
            break;
          }
        }
        if (next != nullptr) {
          if (dc.Definition == next->Definition) {
            clauses_ += "   CHANGE `" + dc.Name + "` `" + next->Name + "` " + next->Definition + " ,\r\n";
          } else {
            clauses_ += "   DROP COLUMN `" + dc.Name + "`,\r\n";
            clauses_ += "   ADD COLUMN `" + next->Name + "` " + next->Definition + " AFTER `" + previous + "`,\r\n";
          }
        }
      }
      previous = dc.Name;
    }
    return Status::Ok();
  }

  void PrimaryKey() {
    if (d_.PrimaryKey == s_.PrimaryKey) return;
    if (!d_.PrimaryKey.empty()) clauses_ += "   DROP KEY `PRIMARY`,\r\n";
    if (!s_.PrimaryKey.empty()) clauses_ += "   ADD " + s_.PrimaryKey + ",\r\n";
  }

  // Adds (source order), then drops (destination order), matched by name only:
  // a key whose columns changed under the same name stays as it is. Among the
  // CONSTRAINT lines a CHECK constraint is no foreign key: the server drops
  // it with DROP CONSTRAINT (DROP FOREIGN KEY would be refused).
  void Keys(const std::vector<KeyDefinition>& source_keys, const std::vector<KeyDefinition>& destination_keys,
            std::string_view drop_head, std::string_view drop_check_head = {}) {
    for (const KeyDefinition& k : source_keys) {
      if (FindByName(destination_keys, k.Name) == nullptr) clauses_ += "   ADD " + k.Line + ",\r\n";
    }
    for (const KeyDefinition& k : destination_keys) {
      if (FindByName(source_keys, k.Name) == nullptr) {
        const bool check = !drop_check_head.empty() && IsCheckConstraint(k.Line);
        clauses_ += check ? drop_check_head : drop_head;
        if (!drop_check_head.empty() && !check) drops_foreign_key_ = true;
        clauses_ += k.Name + "`,\r\n";
      }
    }
  }

  void Options() {
    // The server refuses to drop a foreign key and leave InnoDB in one
    // statement ("Cannot delete or update a parent row"); one after the
    // other it takes both.
    if (d_.Engine != s_.Engine) (drops_foreign_key_ ? engine_after_ : clauses_) += "   ENGINE=" + s_.Engine + ",\r\n";
    if (d_.Charset != s_.Charset) clauses_ += "   CHARSET=" + s_.Charset + ",\r\n";
    if (!s_.Collation.empty() && s_.Collation != d_.Collation) clauses_ += "   COLLATE=" + s_.Collation + ",\r\n";
  }

  db::DbConnection* source_;
  db::DbConnection* destination_;
  TableDefinition& s_;
  TableDefinition& d_;
  std::string clauses_;
  std::string engine_after_;
  bool drops_foreign_key_ = false;
};

// "ALTER TABLE `name` \r\n" and the clauses, the last one losing its ",\r\n"
// (after a rename, its " ," keeps the space), and ";".
std::string AlterStatement(const std::string& name, const std::string& clauses) {
  std::string command = "ALTER TABLE " + db::BackQuoted(name) + " \r\n";
  command.append(clauses, 0, clauses.size() - 3);
  command += ";";
  return command;
}

}  // namespace

Status CompareTables(db::DbConnection* source, db::DbConnection* destination, ScriptList& scripts,
                     ResultView& view) {
  SideSnapshot source_snapshot, destination_snapshot;
  if (Status s = ReadSnapshots(source, destination, source_snapshot, destination_snapshot, {true, false}); !s.ok()) {
    return s;
  }
  return CompareTables(source, destination, source_snapshot.Tables, destination_snapshot.Tables, scripts, view);
}

Status CompareTables(db::DbConnection* source, db::DbConnection* destination,
                     const std::vector<TableDefinition>& source_tables,
                     const std::vector<TableDefinition>& destination_tables, ScriptList& scripts, ResultView& view) {
  const size_t given = scripts.size();
  const TableIndex source_index(source_tables), destination_index(destination_tables);

  // Items in this order: every new table (source order), then every surplus
  // table (destination order), then every changed table (destination order),
  // so the CREATE of a table precedes ALTERs whose keys may refer to it.
  for (const TableDefinition& s : source_tables) {
    if (destination_index.Find(destination_tables, s.Name) == nullptr) Append(scripts, view, s.Name, s.CreateText);
  }
  for (const TableDefinition& d : destination_tables) {
    if (source_index.Find(source_tables, d.Name) == nullptr) {
      Append(scripts, view, d.Name, db::DropStatement(d.Name, "TABLE"));
    }
  }
  for (const TableDefinition& d : destination_tables) {
    const TableDefinition* s = source_index.Find(source_tables, d.Name);
    if (s == nullptr || s->CreateText == d.CreateText) continue;
    TableDefinition parsed_source = Parsed(*s), parsed_destination = Parsed(d);
    std::string clauses, engine_after;
    if (Status st = ClauseBuilder(source, destination, parsed_source, parsed_destination).Build(clauses, engine_after);
        !st.ok()) {
      scripts.resize(given);
      return st;
    }
    if (clauses.empty()) continue;
    std::string command = AlterStatement(d.Name, clauses);
    if (!engine_after.empty()) {
      command += StatementSeparator;
      command += AlterStatement(d.Name, engine_after);
    }
    Append(scripts, view, d.Name, std::move(command));
  }
  return Status::Ok();
}

}  // namespace qm
