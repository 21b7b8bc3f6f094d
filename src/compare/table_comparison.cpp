#include "compare/table_comparison.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "compare/alter_clause.h"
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

void Append(ScriptList& scripts, ResultView& view, const std::string& name, std::string command, EntryAction action,
            const TableDefinition* source, const TableDefinition* destination) {
  view.AddRow(RowText(name, command), RowIcon::Pending);
  scripts.push_back(ScriptItem{name, std::move(command), EntryKind::Table, action,
                               source != nullptr ? source->CreateText : std::string(),
                               destination != nullptr ? destination->CreateText : std::string()});
}

// A table as ClauseBuilder needs it: parsed, on a copy of its own.
TableDefinition Parsed(const TableDefinition& table) {
  TableDefinition parsed;
  parsed.Name = table.Name;
  parsed.CreateText = table.CreateText;
  ParseCreateTable(parsed.CreateText, parsed);
  return parsed;
}

// A column as the clauses name it: its real name (the parser keeps the
// doubled back-quotes the server prints) and the definition after it.
struct NamedColumn {
  std::string Name;
  std::string Definition;
};

NamedColumn Named(const ColumnDefinition& column) { return {UndoubledBackQuotes(column.Name), column.Definition}; }

// The comparison of one table present on both sides with different texts.
// Writes into the scratch definitions as it goes (collations fetched from the
// server, a source column's definition with its collation, the source table's
// collation), which only the rest of this comparison sees.
class ClauseBuilder {
 public:
  ClauseBuilder(db::DbConnection* source, db::DbConnection* destination, TableDefinition& s, TableDefinition& d)
      : source_(source), destination_(destination), s_(s), d_(d) {}

  // The table's clauses in the order the statement gives them: columns, then
  // the primary key, the keys and the table options.
  Status Build(std::vector<alter::Clause>& clauses) {
    if (d_.Columns.size() < s_.Columns.size()) {
      AddMode();
    } else if (d_.Columns.size() > s_.Columns.size()) {
      DropMode();
    } else if (Status st = MatchMode(); !st.ok()) {
      return st;
    }
    PrimaryKey();
    Keys<alter::DropKey>(s_.Keys, d_.Keys);
    Keys<alter::DropKey>(s_.UniqueKeys, d_.UniqueKeys);
    Keys<alter::DropForeignKey>(s_.ForeignKeys, d_.ForeignKeys);
    Options();
    clauses = std::move(clauses_);
    return Status::Ok();
  }

 private:
  // The destination lacks columns: add each missing source column in its
  // source place. Surplus destination columns stay, common ones are not
  // compared: a later comparison sees equal counts or surplus columns.
  void AddMode() {
    std::string previous, previous_name;  // as printed, and its real name
    for (const ColumnDefinition& c : s_.Columns) {
      NamedColumn named = Named(c);
      if (FindByName(d_.Columns, c.Name) == nullptr) {
        clauses_.push_back(alter::AddColumn{
            named.Name, named.Definition,
            previous.empty() ? alter::ColumnPlace::First() : alter::ColumnPlace::After(previous_name)});
      }
      previous = c.Name;
      previous_name = std::move(named.Name);
    }
  }

  // The destination has surplus columns: drop them, nothing else.
  void DropMode() {
    for (const ColumnDefinition& c : d_.Columns) {
      if (FindByName(s_.Columns, c.Name) == nullptr) clauses_.push_back(alter::DropColumn{Named(c).Name});
    }
  }

  // `column` as the CREATE text prints it, where the server doubles a
  // back-quote inside a name; the look-up matches the name itself.
  Status FetchCollation(bool from_source, const std::string& table, const std::string& column, std::string& out) {
    Status s = db::ReadColumnCollation(from_source ? source_ : destination_, table, UndoubledBackQuotes(column), out);
    if (!s.ok()) return ReadFailure(from_source ? kSource : kDestination, s);
    return Status::Ok();
  }

  // Same number of columns: modify changed columns, rename or replace a column
  // that has another name at the same place.
  Status MatchMode() {
    std::string previous, previous_name;  // as printed, and its real name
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
            NamedColumn named = Named(*sc);
            clauses_.push_back(alter::ModifyColumn{std::move(named.Name), std::move(named.Definition), {}});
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
          NamedColumn named = Named(*next);
          if (dc.Definition == next->Definition) {
            clauses_.push_back(alter::ChangeColumn{Named(dc).Name, std::move(named.Name), std::move(named.Definition)});
          } else {
            clauses_.push_back(alter::DropColumn{Named(dc).Name});
            clauses_.push_back(alter::AddColumn{std::move(named.Name), std::move(named.Definition),
                                                alter::ColumnPlace::After(previous_name)});
          }
        }
      }
      previous = dc.Name;
      previous_name = Named(dc).Name;
    }
    return Status::Ok();
  }

  void PrimaryKey() {
    if (d_.PrimaryKey == s_.PrimaryKey) return;
    if (!d_.PrimaryKey.empty()) clauses_.push_back(alter::DropPrimaryKey{});
    if (!s_.PrimaryKey.empty()) clauses_.push_back(alter::AddKey{s_.PrimaryKey});
  }

  // Adds (source order), then drops (destination order), matched by name only:
  // a key whose columns changed under the same name stays as it is. Among the
  // CONSTRAINT lines a CHECK constraint is no foreign key: the server drops
  // it with DROP CONSTRAINT (DROP FOREIGN KEY would be refused).
  template <class Drop>
  void Keys(const std::vector<KeyDefinition>& source_keys, const std::vector<KeyDefinition>& destination_keys) {
    for (const KeyDefinition& k : source_keys) {
      if (FindByName(destination_keys, k.Name) == nullptr) clauses_.push_back(alter::AddKey{k.Line});
    }
    for (const KeyDefinition& k : destination_keys) {
      if (FindByName(source_keys, k.Name) != nullptr) continue;
      std::string name = UndoubledBackQuotes(k.Name);
      if (std::is_same_v<Drop, alter::DropForeignKey> && IsCheckConstraint(k.Line)) {
        clauses_.push_back(alter::DropConstraint{std::move(name)});
      } else {
        clauses_.push_back(Drop{std::move(name)});
      }
    }
  }

  // ENGINE and CHARSET whenever they differ, even to an empty source value;
  // COLLATE only when the source has one.
  void Options() {
    if (d_.Engine != s_.Engine) clauses_.push_back(alter::TableOption{"ENGINE", s_.Engine});
    if (d_.Charset != s_.Charset) clauses_.push_back(alter::TableOption{"CHARSET", s_.Charset});
    if (!s_.Collation.empty() && s_.Collation != d_.Collation) {
      clauses_.push_back(alter::TableOption{"COLLATE", s_.Collation});
    }
  }

  db::DbConnection* source_;
  db::DbConnection* destination_;
  TableDefinition& s_;
  TableDefinition& d_;
  std::vector<alter::Clause> clauses_;
};

// The statements of one table's entry. The server refuses to drop a foreign
// key and leave InnoDB in one statement ("Cannot delete or update a parent
// row"); one after the other it takes both, so where a foreign key is dropped
// the ENGINE clause follows in a second ALTER TABLE.
std::vector<alter::AlterTable> Statements(const std::string& table, std::vector<alter::Clause> clauses) {
  std::vector<alter::AlterTable> statements{{table, std::move(clauses)}};
  std::vector<alter::Clause>& first = statements[0].Clauses;
  const bool drops_foreign_key = std::any_of(first.begin(), first.end(), [](const alter::Clause& c) {
    return std::holds_alternative<alter::DropForeignKey>(c);
  });
  auto engine = std::find_if(first.begin(), first.end(), [](const alter::Clause& c) {
    const auto* option = std::get_if<alter::TableOption>(&c);
    return option != nullptr && option->Name == "ENGINE";
  });
  if (drops_foreign_key && engine != first.end()) {
    alter::Clause moved = std::move(*engine);
    first.erase(engine);
    statements.push_back({table, {std::move(moved)}});
  }
  return statements;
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
    if (destination_index.Find(destination_tables, s.Name) == nullptr) {
      Append(scripts, view, s.Name, s.CreateText, EntryAction::Create, &s, nullptr);
    }
  }
  for (const TableDefinition& d : destination_tables) {
    if (source_index.Find(source_tables, d.Name) == nullptr) {
      Append(scripts, view, d.Name, db::DropStatement(d.Name, "TABLE"), EntryAction::Drop, nullptr, &d);
    }
  }
  for (const TableDefinition& d : destination_tables) {
    const TableDefinition* s = source_index.Find(source_tables, d.Name);
    if (s == nullptr || s->CreateText == d.CreateText) continue;
    TableDefinition parsed_source = Parsed(*s), parsed_destination = Parsed(d);
    std::vector<alter::Clause> clauses;
    if (Status st = ClauseBuilder(source, destination, parsed_source, parsed_destination).Build(clauses); !st.ok()) {
      scripts.resize(given);
      return st;
    }
    if (clauses.empty()) continue;
    std::string command = alter::Render(Statements(d.Name, std::move(clauses)));
    view.AddRow(RowText(d.Name, command), RowIcon::Pending);
    scripts.push_back(
        ScriptItem{d.Name, std::move(command), EntryKind::Table, EntryAction::Alter, s->CreateText, d.CreateText});
  }
  return Status::Ok();
}

}  // namespace qm
