#include "compare/table_comparison.h"

#include <algorithm>
#include <cstdint>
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
  // that has another name at the same place. A column without a namesake
  // whose place names no free counterpart (the first column, one after
  // another renamed one, one after the last source column) pairs with the
  // first source column that nothing else took: renamed when the definitions
  // match, dropped and the source column added in its source place
  // otherwise. Every column is thus paired, dropped or added.
  Status MatchMode() {
    std::vector<bool> taken(s_.Columns.size(), false);
    for (size_t i = 0; i < s_.Columns.size(); ++i) taken[i] = FindByName(d_.Columns, s_.Columns[i].Name) != nullptr;
    std::vector<alter::Clause> placed_later;  // by elimination, in source order
    std::vector<size_t> later_sources;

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
        // previous destination column, unless that one is taken.
        size_t next = s_.Columns.size();
        for (size_t i = 0; i < s_.Columns.size(); ++i) {
          if (s_.Columns[i].Name == previous) {
            if (i + 1 < s_.Columns.size() && !taken[i + 1]) next = i + 1;
            break;
          }
        }
        if (next < s_.Columns.size()) {
          taken[next] = true;
          NamedColumn named = Named(s_.Columns[next]);
          if (dc.Definition == s_.Columns[next].Definition) {
            clauses_.push_back(
                alter::ChangeColumn{Named(dc).Name, std::move(named.Name), std::move(named.Definition), {}});
          } else {
            clauses_.push_back(alter::DropColumn{Named(dc).Name});
            clauses_.push_back(alter::AddColumn{std::move(named.Name), std::move(named.Definition),
                                                alter::ColumnPlace::After(previous_name)});
          }
        } else {
          next = static_cast<size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
          if (next < s_.Columns.size()) {
            taken[next] = true;
            NamedColumn named = Named(s_.Columns[next]);
            alter::ColumnPlace place = next == 0 ? alter::ColumnPlace::First()
                                                 : alter::ColumnPlace::After(Named(s_.Columns[next - 1]).Name);
            if (dc.Definition == s_.Columns[next].Definition) {
              placed_later.push_back(
                  alter::ChangeColumn{Named(dc).Name, std::move(named.Name), std::move(named.Definition), place});
            } else {
              clauses_.push_back(alter::DropColumn{Named(dc).Name});
              placed_later.push_back(alter::AddColumn{std::move(named.Name), std::move(named.Definition), place});
            }
            later_sources.push_back(next);
          }
        }
      }
      previous = dc.Name;
      previous_name = Named(dc).Name;
    }
    // The server places columns in the order the clauses name them, after a
    // column already in place: the source order does that.
    std::vector<size_t> order(placed_later.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return later_sources[a] < later_sources[b]; });
    for (size_t i : order) clauses_.push_back(std::move(placed_later[i]));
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

// The complete comparison of one table present on both sides with different
// texts: every column, key, constraint, table option and the partitioning
// the server's text shows, scripted so that running the entry once leaves
// the destination's text like the source's (AUTO_INCREMENT aside).
//
// Statements of the entry, in the order the server accepts them:
//   1. REMOVE PARTITIONING, where the partitioning changes or goes;
//   2. foreign keys and CHECK constraints that change or go are dropped
//      (before the keys and columns they use change);
//   3. the columns (drops, then every added, renamed, changed or moved
//      column in source order), the primary key, the keys, the table options;
//   4. foreign keys and CHECK constraints that are new or changed are added
//      (after the keys they need and the engine that takes them);
//   5. PARTITION BY as the source has it.
class CompleteBuilder {
 public:
  CompleteBuilder(db::DbConnection* source, db::DbConnection* destination, const TableDefinition& s,
                  const TableDefinition& d)
      : source_(source), destination_(destination), s_(s), d_(d) {}

  Status Build(std::vector<alter::AlterTable>& statements) {
    const bool repartition = s_.Partitioning != d_.Partitioning;
    if (repartition && !d_.Partitioning.empty()) statements.push_back({d_.Name, {alter::RemovePartitioning{}}});
    // Versioning with the row-start and -end columns the server keeps out of
    // sight; where the text names them (PERIOD FOR SYSTEM_TIME) they are
    // columns like the others.
    const bool versioning = s_.SystemVersioned != d_.SystemVersioned && !s_.SystemPeriod && !d_.SystemPeriod;
    if (versioning && d_.SystemVersioned) statements.push_back({d_.Name, {alter::SystemVersioning{false}}});
    std::vector<alter::Clause> drops, main, adds;
    Constraints(drops, adds);
    if (Status st = Columns(main); !st.ok()) return st;
    PrimaryKey(main);
    Indexes(drops, main);
    Options(main);
    statements.push_back({d_.Name, std::move(drops)});
    statements.push_back({d_.Name, std::move(main)});
    statements.push_back({d_.Name, std::move(adds)});
    if (versioning && s_.SystemVersioned) statements.push_back({d_.Name, {alter::SystemVersioning{true}}});
    if (repartition && !s_.Partitioning.empty()) statements.push_back({d_.Name, {alter::Partitioning{s_.Partitioning}}});
    return Status::Ok();
  }

 private:
  using Collations = std::unordered_map<std::string, std::string>;

  // Every column's collation as the server reports it ("" for a column
  // without one): one SHOW FULL FIELDS for the whole table.
  static Status ReadCollations(db::DbConnection* connection, std::string_view side, const std::string& table,
                               Collations& out) {
    const std::string statement = "SHOW FULL FIELDS FROM " + db::BackQuoted(table);
    if (!db::Query(connection, statement)) return ReadFailure(side, statement, db::LastFailure());
    while (db::NextRow(connection)) {
      std::string name = db::ColumnText(connection, 0);
      db::ColumnText(connection, 1);
      out[std::move(name)] = db::ColumnText(connection, 2);
    }
    if (!db::RowsComplete(connection)) return ReadFailure(side, statement, db::LastFailure());
    db::FinishQuery(connection);
    return Status::Ok();
  }

  // The source definition a clause writes: where the source text names no
  // collation and the table's default changes in the same statement, the
  // column's own collation is written so that it does not depend on which
  // default the server applies.
  std::string SourceDefinition(const ColumnDefinition& sc) const {
    if (!collations_read_ || !sc.Collation.empty()) return sc.Definition;
    auto it = source_collations_.find(UndoubledBackQuotes(sc.Name));
    if (it == source_collations_.end() || it->second.empty()) return sc.Definition;
    return WithCollation(sc.Definition, it->second);
  }

  std::string Collation(const Collations& collations, const ColumnDefinition& c) const {
    auto it = collations.find(UndoubledBackQuotes(c.Name));
    return it == collations.end() ? std::string() : it->second;
  }

  Status Columns(std::vector<alter::Clause>& clauses) {
    const std::vector<ColumnDefinition>& sc = s_.Columns;
    const std::vector<ColumnDefinition>& dc = d_.Columns;
    // Pairs by name, then by elimination: a destination column left over
    // takes the first source column left over with the same definition (a
    // rename, keeping its values); what is still left is dropped or added.
    std::vector<int> source_of(dc.size(), -1), destination_of(sc.size(), -1);
    for (size_t i = 0; i < dc.size(); ++i) {
      for (size_t j = 0; j < sc.size(); ++j) {
        if (destination_of[j] < 0 && sc[j].Name == dc[i].Name) {
          source_of[i] = static_cast<int>(j);
          destination_of[j] = static_cast<int>(i);
          break;
        }
      }
    }
    for (size_t i = 0; i < dc.size(); ++i) {
      if (source_of[i] >= 0) continue;
      for (size_t j = 0; j < sc.size(); ++j) {
        if (destination_of[j] < 0 && sc[j].Definition == dc[i].Definition) {
          source_of[i] = static_cast<int>(j);
          destination_of[j] = static_cast<int>(i);
          break;
        }
      }
    }

    // The server's collations, where a definition or the table's default
    // changes: a column that follows the default prints the same text under
    // utf8mb3 and utf8mb4.
    bool need_collations = s_.Charset != d_.Charset || s_.Collation != d_.Collation;
    for (size_t i = 0; i < dc.size() && !need_collations; ++i) {
      need_collations = source_of[i] >= 0 && sc[static_cast<size_t>(source_of[i])].Definition != dc[i].Definition;
    }
    if (need_collations) {
      if (Status st = ReadCollations(source_, kSource, s_.Name, source_collations_); !st.ok()) return st;
      if (Status st = ReadCollations(destination_, kDestination, d_.Name, destination_collations_); !st.ok()) {
        return st;
      }
      collations_read_ = true;
    }

    // The columns that keep their place: the longest run of kept columns
    // whose destination order is also their source order. Every other kept
    // column moves.
    std::vector<size_t> kept_order;  // source positions in destination order
    for (size_t i = 0; i < dc.size(); ++i) {
      if (source_of[i] >= 0) kept_order.push_back(static_cast<size_t>(source_of[i]));
    }
    std::vector<bool> stays(sc.size(), false);
    for (size_t j : LongestIncreasing(kept_order)) stays[j] = true;

    for (size_t i = 0; i < dc.size(); ++i) {
      if (source_of[i] < 0) clauses.push_back(alter::DropColumn{Named(dc[i]).Name});
    }
    // In source order: the server places each column after one already in
    // its place, so every FIRST / AFTER names a column put before it.
    for (size_t j = 0; j < sc.size(); ++j) {
      const alter::ColumnPlace place =
          j == 0 ? alter::ColumnPlace::First() : alter::ColumnPlace::After(Named(sc[j - 1]).Name);
      const std::string name = Named(sc[j]).Name;
      if (destination_of[j] < 0) {
        clauses.push_back(alter::AddColumn{name, SourceDefinition(sc[j]), place});
        continue;
      }
      const ColumnDefinition& d = dc[static_cast<size_t>(destination_of[j])];
      const bool renamed = d.Name != sc[j].Name;
      const bool changed = d.Definition != sc[j].Definition ||
                           (collations_read_ && Collation(source_collations_, sc[j]) !=
                                                    Collation(destination_collations_, d));
      const alter::ColumnPlace where = stays[j] ? alter::ColumnPlace{} : place;
      if (renamed) {
        clauses.push_back(alter::ChangeColumn{Named(d).Name, name, SourceDefinition(sc[j]), where});
      } else if (changed || !stays[j]) {
        clauses.push_back(alter::ModifyColumn{name, SourceDefinition(sc[j]), where});
      }
    }
    return Status::Ok();
  }

  // The elements of a longest strictly increasing subsequence.
  static std::vector<size_t> LongestIncreasing(const std::vector<size_t>& values) {
    std::vector<size_t> tails, tail_index, parent(values.size(), SIZE_MAX);
    for (size_t i = 0; i < values.size(); ++i) {
      auto at = std::lower_bound(tails.begin(), tails.end(), values[i]);
      const size_t k = static_cast<size_t>(at - tails.begin());
      if (k > 0) parent[i] = tail_index[k - 1];
      if (at == tails.end()) {
        tails.push_back(values[i]);
        tail_index.push_back(i);
      } else {
        *at = values[i];
        tail_index[k] = i;
      }
    }
    std::vector<size_t> result;
    for (size_t i = tail_index.empty() ? SIZE_MAX : tail_index.back(); i != SIZE_MAX; i = parent[i]) {
      result.push_back(values[i]);
    }
    std::reverse(result.begin(), result.end());
    return result;
  }

  // A table's KEY_BLOCK_SIZE is every key's that names none: when it changes,
  // the keys made before keep the old one (the server then prints it beside
  // them) unless they are made again.
  bool KeyBlockSizeChanges() const {
    const TableOptionValue* s = FindOption(s_.Options, "KEY_BLOCK_SIZE");
    const TableOptionValue* d = FindOption(d_.Options, "KEY_BLOCK_SIZE");
    return (s == nullptr) != (d == nullptr) || (s != nullptr && s->Value != d->Value);
  }

  void PrimaryKey(std::vector<alter::Clause>& clauses) const {
    if (d_.PrimaryKey == s_.PrimaryKey && !(KeyBlockSizeChanges() && !d_.PrimaryKey.empty())) return;
    if (!d_.PrimaryKey.empty()) clauses.push_back(alter::DropPrimaryKey{});
    if (!s_.PrimaryKey.empty()) clauses.push_back(alter::AddKey{s_.PrimaryKey});
  }

  // The server orders a table's keys by kind (unique, then plain and
  // spatial, then fulltext) and, within a kind, by when they were made: a
  // new key goes after the others of its kind.
  static int KindOf(std::string_view line) {
    if (line.rfind("UNIQUE", 0) == 0) return 0;
    if (line.rfind("FULLTEXT", 0) == 0) return 2;
    return 1;
  }

  static const KeyDefinition* FindIndex(const TableDefinition& t, std::string_view name) {
    for (const auto* list : {&t.UniqueKeys, &t.Keys, &t.TextKeys}) {
      if (const KeyDefinition* k = FindByName(*list, name)) return k;
    }
    return nullptr;
  }

  // Keys compared by their whole lines: a key that changed is dropped and
  // added in the same statement. A key alike on both sides that stands
  // before one of its kind which the destination lacks or holds in another
  // order is made again, so the keys end in the source's order; the server
  // would take a key dropped and added alike in one statement as unchanged
  // and leave it in its place, so such a key is dropped in the statement
  // before.
  void Indexes(std::vector<alter::Clause>& early_drops, std::vector<alter::Clause>& clauses) const {
    const bool all = KeyBlockSizeChanges();
    std::vector<std::string> recreate;  // kept keys that must be made again for their order
    for (int kind = 0; kind < 3 && !all; ++kind) {
      std::vector<std::string> source_order, kept_order;
      for (const std::string& name : s_.KeyOrder) {
        if (KindOf(FindIndex(s_, name)->Line) == kind) source_order.push_back(name);
      }
      for (const std::string& name : d_.KeyOrder) {
        const KeyDefinition* dk = FindIndex(d_, name);
        const KeyDefinition* sk = FindIndex(s_, name);
        if (KindOf(dk->Line) == kind && sk != nullptr && sk->Line == dk->Line) kept_order.push_back(name);
      }
      size_t same = 0;
      while (same < source_order.size() && same < kept_order.size() && source_order[same] == kept_order[same]) ++same;
      recreate.insert(recreate.end(), kept_order.begin() + static_cast<long>(same), kept_order.end());
    }
    auto must_recreate = [&](const std::string& name) {
      return std::find(recreate.begin(), recreate.end(), name) != recreate.end();
    };
    for (const std::string& name : d_.KeyOrder) {
      const KeyDefinition* sk = FindIndex(s_, name);
      if (must_recreate(name)) {
        early_drops.push_back(alter::DropKey{UndoubledBackQuotes(name)});
      } else if (all || sk == nullptr || sk->Line != FindIndex(d_, name)->Line) {
        clauses.push_back(alter::DropKey{UndoubledBackQuotes(name)});
      }
    }
    for (const std::string& name : s_.KeyOrder) {
      const KeyDefinition* dk = FindIndex(d_, name);
      const KeyDefinition* sk = FindIndex(s_, name);
      if (all || dk == nullptr || dk->Line != sk->Line || must_recreate(name)) clauses.push_back(alter::AddKey{sk->Line});
    }
  }

  // Foreign keys and CHECK constraints compared by their whole lines.
  void Constraints(std::vector<alter::Clause>& drops, std::vector<alter::Clause>& adds) const {
    for (const KeyDefinition& k : d_.ForeignKeys) {
      const KeyDefinition* same = FindByName(s_.ForeignKeys, k.Name);
      if (same != nullptr && same->Line == k.Line) continue;
      std::string name = UndoubledBackQuotes(k.Name);
      if (IsCheckConstraint(k.Line)) {
        drops.push_back(alter::DropConstraint{std::move(name)});
      } else {
        drops.push_back(alter::DropForeignKey{std::move(name)});
      }
    }
    for (const KeyDefinition& k : s_.ForeignKeys) {
      const KeyDefinition* same = FindByName(d_.ForeignKeys, k.Name);
      if (same == nullptr || same->Line != k.Line) adds.push_back(alter::AddKey{k.Line});
    }
  }

  static const TableOptionValue* FindOption(const std::vector<TableOptionValue>& options, std::string_view name) {
    const TableOptionValue* found = nullptr;
    for (const TableOptionValue& o : options) {
      if (o.Name == name) found = &o;  // a later one replaces an earlier one
    }
    return found;
  }

  // The value that gives an option the server's default again, where the
  // source prints none.
  static std::string ResetValue(std::string_view name) {
    if (name == "COMMENT" || name == "CONNECTION") return "''";
    if (name == "KEY_BLOCK_SIZE" || name == "MIN_ROWS" || name == "MAX_ROWS" || name == "AVG_ROW_LENGTH" ||
        name == "CHECKSUM" || name == "DELAY_KEY_WRITE") {
      return "0";
    }
    if (name == "INSERT_METHOD") return "NO";
    if (name == "UNION") return "()";
    return "DEFAULT";
  }

  // Every option the closing line shows; the AUTO_INCREMENT counter is
  // never a difference. ENGINE first (the other options are the engine's),
  // then the character set with its collation, then the rest in source order
  // and those only the destination has.
  void Options(std::vector<alter::Clause>& clauses) const {
    if (d_.Engine != s_.Engine) clauses.push_back(alter::TableOption{"ENGINE", s_.Engine});
    if (d_.Charset != s_.Charset || d_.Collation != s_.Collation) {
      clauses.push_back(alter::TableOption{"CHARSET", s_.Charset});
      if (!s_.Collation.empty()) clauses.push_back(alter::TableOption{"COLLATE", s_.Collation});
    }
    auto handled = [](std::string_view name) {
      return name == "ENGINE" || name == "CHARSET" || name == "COLLATE" || name == "AUTO_INCREMENT";
    };
    std::vector<std::string> done;
    for (const TableOptionValue& o : s_.Options) {
      if (handled(o.Name) || std::find(done.begin(), done.end(), o.Name) != done.end()) continue;
      done.push_back(o.Name);
      const TableOptionValue* source_value = FindOption(s_.Options, o.Name);
      const TableOptionValue* destination_value = FindOption(d_.Options, o.Name);
      if (destination_value == nullptr || destination_value->Value != source_value->Value) {
        clauses.push_back(alter::TableOption{o.Name, source_value->Value});
      }
    }
    for (const TableOptionValue& o : d_.Options) {
      if (handled(o.Name) || FindOption(s_.Options, o.Name) != nullptr) continue;
      // Aria's page checksum and transactional flag stay with a table that
      // left Aria whatever ALTER TABLE says; scripting them would repeat in
      // every comparison.
      if ((o.Name == "PAGE_CHECKSUM" || o.Name == "TRANSACTIONAL") && s_.Engine != "Aria") continue;
      if (std::find(done.begin(), done.end(), o.Name) != done.end()) continue;
      done.push_back(o.Name);
      clauses.push_back(alter::TableOption{o.Name, ResetValue(o.Name)});
    }
  }

  db::DbConnection* source_;
  db::DbConnection* destination_;
  const TableDefinition& s_;
  const TableDefinition& d_;
  bool collations_read_ = false;
  Collations source_collations_, destination_collations_;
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

// ALGORITHM= and LOCK= as asked, at the end of every statement's list of
// clauses (before a partitioning clause, which takes no comma).
void AddMethod(std::vector<alter::AlterTable>& statements, const ComparisonOptions& options) {
  for (alter::AlterTable& statement : statements) {
    if (statement.Clauses.empty()) continue;
    auto at = std::find_if(statement.Clauses.begin(), statement.Clauses.end(), [](const alter::Clause& c) {
      return std::holds_alternative<alter::Partitioning>(c) || std::holds_alternative<alter::RemovePartitioning>(c);
    });
    std::vector<alter::Clause> method;
    if (!options.alter_algorithm.empty()) method.push_back(alter::Algorithm{options.alter_algorithm});
    if (!options.alter_lock.empty()) method.push_back(alter::Lock{options.alter_lock});
    statement.Clauses.insert(at, method.begin(), method.end());
  }
}

}  // namespace

Status CompareTables(db::DbConnection* source, db::DbConnection* destination, ScriptList& scripts,
                     ResultView& view, const ComparisonOptions& options) {
  SideSnapshot source_snapshot, destination_snapshot;
  if (Status s = ReadSnapshots(source, destination, source_snapshot, destination_snapshot, {true, false}); !s.ok()) {
    return s;
  }
  return CompareTables(source, destination, source_snapshot.Tables, destination_snapshot.Tables, scripts, view,
                       options);
}

Status CompareTables(db::DbConnection* source, db::DbConnection* destination,
                     const std::vector<TableDefinition>& source_tables,
                     const std::vector<TableDefinition>& destination_tables, ScriptList& scripts, ResultView& view,
                     const ComparisonOptions& options) {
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
    std::vector<alter::AlterTable> statements;
    if (options.rules == ComparisonRules::Complete) {
      if (Status st = CompleteBuilder(source, destination, parsed_source, parsed_destination).Build(statements);
          !st.ok()) {
        scripts.resize(given);
        return st;
      }
    } else {
      std::vector<alter::Clause> clauses;
      if (Status st = ClauseBuilder(source, destination, parsed_source, parsed_destination).Build(clauses);
          !st.ok()) {
        scripts.resize(given);
        return st;
      }
      statements = Statements(d.Name, std::move(clauses));
    }
    AddMethod(statements, options);
    std::string command = alter::Render(statements);
    if (command.empty()) continue;
    view.AddRow(RowText(d.Name, command), RowIcon::Pending);
    scripts.push_back(
        ScriptItem{d.Name, std::move(command), EntryKind::Table, EntryAction::Alter, s->CreateText, d.CreateText});
  }
  return Status::Ok();
}

}  // namespace qm
