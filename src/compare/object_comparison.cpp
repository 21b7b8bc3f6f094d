#include "compare/object_comparison.h"

#include <map>
#include <unordered_map>
#include <vector>

#include "compare/both_sides.h"
#include "compare/definition_reader.h"
#include "db/catalogue.h"
#include "db/object_definitions.h"
#include "db/quoting.h"

namespace qm {
namespace {

constexpr std::string_view kSource = "source";
constexpr std::string_view kDestination = "destination";

// Every occurrence of `pattern`, scanning from the left without overlap.
std::string RemoveAll(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  while (true) {
    size_t at = text.find(pattern, start);
    if (at == std::string_view::npos) break;
    result.append(text, start, at - start);
    start = at + pattern.size();
  }
  result.append(text, start);
  return result;
}

// One side's objects and the definitions the comparison needs of them.
struct Side {
  std::string database;
  std::vector<db::SchemaObject> objects;
  std::vector<bool> wanted;             // whose definition must be read
  std::vector<std::string> definitions;  // by object index, when wanted
  std::vector<std::string> modes;        // the sql_mode each was created under
  std::vector<std::string> zones;        // an event's time zone
  std::vector<std::string> next_values;  // a source sequence's next_not_cached_value
  std::string session_mode;              // the destination's own sql_mode
};

// Reads the current database (each side's qualifier is removed under that
// name) and the wanted definitions in one request per side; the destination
// also reads its session's sql_mode, the one the script will run under, the
// source where each wanted sequence stands.
Status ReadWanted(db::DbConnection* connection, std::string_view side, Side& s, bool with_session_mode) {
  if (!db::IsOpen(connection)) return NotConnected(side);
  s.definitions.resize(s.objects.size());
  s.modes.resize(s.objects.size());
  s.zones.resize(s.objects.size());
  s.next_values.resize(s.objects.size());
  std::vector<std::string> statements = {"SELECT DATABASE()"};
  if (with_session_mode) statements.push_back("SELECT @@SESSION.sql_mode");
  const size_t leading = statements.size();
  std::vector<size_t> object_of;  // by statement index - leading
  std::vector<bool> value_of;     // the statement reads a sequence's value
  Status unknown;
  for (size_t i = 0; i < s.objects.size(); ++i) {
    if (!s.wanted[i]) continue;
    const db::SchemaObject& o = s.objects[i];
    std::string statement = ShowCreateStatement(o.Name, o.Kind);
    if (statement.empty()) {
      // What comes before it is still read, as one read after the other would.
      unknown = ReadFailure(side, "SHOW CREATE " + o.Kind + " " + o.Name, "unknown object kind " + o.Kind);
      break;
    }
    statements.push_back(std::move(statement));
    object_of.push_back(i);
    value_of.push_back(false);
    if (o.Kind == "SEQUENCE" && !with_session_mode) {
      statements.push_back("SELECT next_not_cached_value FROM " + db::BackQuoted(o.Name) + ";");
      object_of.push_back(i);
      value_of.push_back(true);
    }
  }
  BatchReader reader(connection, side);
  Status status = reader.Run(statements, [&](size_t i) -> Status {
    if (i == 0) {
      if (db::NextRow(connection)) {
        s.database = db::ColumnText(connection, 0);
      } else if (!db::RowsComplete(connection)) {
        return ReadFailure(side, statements[0], db::LastFailure());
      }
      if (s.database.empty()) return ReadFailure(side, statements[0], "no database is selected");
      return Status::Ok();
    }
    if (i < leading) {
      if (!db::NextRow(connection)) {
        // A fetch that failed is the failure, not the last one before it.
        if (!db::RowsComplete(connection)) return ReadFailure(side, statements[i], db::LastFailure());
        return ReadFailure(side, statements[i], "the server answered with no row");
      }
      s.session_mode = db::ColumnText(connection, 0);
      return Status::Ok();
    }
    const size_t o = object_of[i - leading];
    if (value_of[i - leading]) {
      if (!db::NextRow(connection)) {
        if (!db::RowsComplete(connection)) return ReadFailure(side, statements[i], db::LastFailure());
        return ReadFailure(side, statements[i], "the server answered with no row");
      }
      s.next_values[o] = db::ColumnText(connection, 0);
      return Status::Ok();
    }
    return TakeDefinition(connection, s.objects[o].Kind, side, statements[i], s.definitions[o], &s.modes[o],
                          &s.zones[o]);
  });
  if (!status.ok()) return status;
  return unknown;
}

// The first object of each exact name.
std::unordered_map<std::string_view, size_t> FirstByName(const std::vector<db::SchemaObject>& objects) {
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) index.emplace(objects[i].Name, i);
  return index;
}

void Append(ScriptList& scripts, ResultView& view, const std::string& name, std::string command,
            const db::ObjectKind& kind, EntryAction action, std::string source_definition,
            std::string destination_definition, std::string note = {}) {
  view.AddRow(RowText(name, command), RowIcon::Pending);
  scripts.push_back(ScriptItem{name, std::move(command), EntryKindOf(kind), action, std::move(source_definition),
                               std::move(destination_definition)});
  scripts.back().Note = std::move(note);
}

}  // namespace

namespace {

// The definition without its own qualifiers, and where the definer span
// stands in it (npos when there is none to remove).
struct Unqualified {
  std::string text;
  size_t span_at = std::string::npos;
  size_t span_size = 0;
};

Unqualified FindDefinerSpan(std::string_view definition, std::string_view database, std::string_view kind) {
  Unqualified u;
  // The server writes the qualifier with a back-quote inside the name doubled.
  u.text = RemoveAll(definition, "`" + db::QuoteNamePart(database) + "`.");
  // The first five characters ("CREATE" starts at the first) are not searched.
  constexpr size_t kFrom = 5;
  size_t definer = u.text.find("DEFINER", kFrom);
  size_t kind_word = kind.empty() ? std::string::npos : u.text.find(kind, kFrom);
  if (definer == std::string::npos || kind_word == std::string::npos || kind_word <= definer) return u;
  u.span_at = definer;
  u.span_size = kind_word - definer;
  return u;
}

}  // namespace

std::string CleanDefinition(std::string_view definition, std::string_view database, std::string_view kind) {
  Unqualified u = FindDefinerSpan(definition, database, kind);
  if (u.span_at == std::string::npos) return std::move(u.text);
  // In a routine or trigger this is the definer clause and its blank; in a
  // view also the SQL SECURITY clause that stands before VIEW.
  return RemoveAll(u.text, std::string_view(u.text).substr(u.span_at, u.span_size));
}

std::string ScriptDefinition(std::string_view definition, std::string_view database, std::string_view kind,
                             bool keep_definer) {
  Unqualified u = FindDefinerSpan(definition, database, kind);
  if (keep_definer || u.span_at == std::string::npos) return std::move(u.text);
  const std::string_view text(u.text);
  const std::string_view span = text.substr(u.span_at, u.span_size);
  // A view's span ends with its SQL SECURITY clause: that one stays where it
  // stood, so an INVOKER view is not created as a DEFINER one under the
  // account that runs the script. The server writes the clause after the
  // definer account, so the last one in the span is the clause itself.
  std::string_view security;
  if (kind == "VIEW") {
    size_t at = span.rfind(" SQL SECURITY ");
    if (at != std::string_view::npos) security = span.substr(at + 1);
  }
  std::string result = RemoveAll(text.substr(0, u.span_at), span);
  result += security;
  result += RemoveAll(text.substr(u.span_at + u.span_size), span);
  return result;
}

namespace {

// One back-quoted name at `pos` ("`a``b`" is a`b), `pos` moved past it.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& name) {
  if (pos >= text.size() || text[pos] != '`') return false;
  name.clear();
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '`') {
      name += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '`') {
      name += '`';
      ++pos;
    } else {
      ++pos;
      return true;
    }
  }
  return false;
}

// An account as a DEFINER clause prints it, from CURRENT_USER()'s
// "user@host" (the host never holds an "@").
std::string PrintedAccount(std::string_view current_user) {
  const size_t at = current_user.rfind('@');
  if (at == std::string_view::npos) return db::BackQuoted(current_user);
  return db::BackQuoted(current_user.substr(0, at)) + "@" + db::BackQuoted(current_user.substr(at + 1));
}

enum class Presence { Exists, Missing, Unknown };

// What the destination knows of the accounts the created objects name.
struct DefinerFacts {
  std::string own;  // the destination's account, printed
  bool may_name_others = false;
  std::map<std::string, Presence> accounts;
};

constexpr int kNoSuchGrant = 1141;

// The destination's account may name another DEFINER with SUPER or SET USER
// (information_schema.USER_PRIVILEGES lists an account's own global
// privileges); an account exists when SHOW GRANTS FOR it answers, and is
// missing when the server says it has no such grant. Nothing here fails the
// comparison: what cannot be read counts as not there.
DefinerFacts ReadDefinerFacts(db::DbConnection* destination, std::string_view current_user,
                              const std::vector<std::string>& definers) {
  DefinerFacts facts;
  facts.own = PrintedAccount(current_user);
  const size_t at = current_user.rfind('@');
  const std::string grantee = at == std::string_view::npos
                                  ? "'" + std::string(current_user) + "'"
                                  : "'" + std::string(current_user.substr(0, at)) + "'@'" +
                                        std::string(current_user.substr(at + 1)) + "'";
  if (db::Query(destination, "SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = " +
                                 db::SingleQuoted(grantee) + " AND PRIVILEGE_TYPE IN ('SUPER', 'SET USER')") &&
      db::NextRow(destination)) {
    facts.may_name_others = db::ColumnText(destination, 0) != "0";
  }
  db::FinishQuery(destination);
  if (!facts.may_name_others) return facts;
  for (const std::string& definer : definers) {
    if (definer == facts.own || facts.accounts.count(definer) != 0) continue;
    Presence presence = Presence::Unknown;
    if (db::Query(destination, "SHOW GRANTS FOR " + definer)) {
      presence = Presence::Exists;
    } else if (db::LastFailure().native_error() == kNoSuchGrant) {
      presence = Presence::Missing;
    }
    db::FinishQuery(destination);
    facts.accounts[definer] = presence;
  }
  return facts;
}

// The text the script creates an object with, and the entry's note. Without
// facts (the classic rules) the definer clause always goes, silently.
std::pair<std::string, std::string> CreatedDefinition(const std::string& definition, std::string_view database,
                                                      const db::ObjectKind& kind, const DefinerFacts* facts) {
  const std::string definer = facts ? DefinerOf(definition) : std::string();
  if (definer.empty()) return {ScriptDefinition(definition, database, kind), {}};
  std::string why;
  if (definer == facts->own) {
    return {ScriptDefinition(definition, database, kind, true), {}};
  } else if (!facts->may_name_others) {
    why = "the destination's account " + facts->own + " may not name another DEFINER (it needs SET USER or SUPER)";
  } else {
    auto it = facts->accounts.find(definer);
    const Presence presence = it == facts->accounts.end() ? Presence::Unknown : it->second;
    if (presence == Presence::Exists) return {ScriptDefinition(definition, database, kind, true), {}};
    why = presence == Presence::Missing
              ? "the account " + definer + " does not exist on the destination"
              : "whether the account " + definer + " exists on the destination cannot be read (SHOW GRANTS FOR is "
                "refused)";
  }
  std::string text = ScriptDefinition(definition, database, kind);
  std::string note = "created without its source DEFINER " + definer + ": " + why +
                     "; the account that executes the script becomes its DEFINER";
  const bool invoker = text.find("SQL SECURITY INVOKER") != std::string::npos;
  note += invoker ? " (it still runs with its caller's privileges)"
                  : ", and it runs with that account's privileges";
  return {std::move(text), std::move(note)};
}

}  // namespace

std::string DefinerOf(std::string_view definition) {
  constexpr std::string_view kClause = "DEFINER=";
  const size_t at = definition.find(kClause, 5);
  if (at == std::string_view::npos) return {};
  size_t pos = at + kClause.size();
  std::string user, host;
  if (!ReadQuoted(definition, pos, user)) return {};
  // Rebuilt from its parts, so the text is a well-quoted account whatever
  // the definition holds.
  if (pos < definition.size() && definition[pos] == '@' && ReadQuoted(definition, ++pos, host)) {
    return db::BackQuoted(user) + "@" + db::BackQuoted(host);
  }
  return db::BackQuoted(user);
}

std::string CreateUnderMode(std::string create, std::string_view kind, std::string_view object_mode,
                            std::string_view session_mode) {
  const bool has_mode = kind == "PROCEDURE" || kind == "FUNCTION" || kind == "TRIGGER" || kind == "EVENT";
  if (!has_mode || object_mode == session_mode) return create;
  std::string command = "SET @quillmere_saved_sql_mode = @@SESSION.sql_mode;";
  command += StatementSeparator;
  command += "SET SESSION sql_mode = " + db::SingleQuoted(object_mode) + ";";
  command += StatementSeparator;
  command += create;
  command += StatementSeparator;
  command += "SET SESSION sql_mode = @quillmere_saved_sql_mode;";
  return command;
}

std::string CreateAtValue(std::string create, std::string_view kind, std::string_view name,
                          std::string_view next_value) {
  if (kind != "SEQUENCE" || next_value.empty()) return create;
  create += StatementSeparator;
  create += "DO SETVAL(" + db::BackQuoted(name) + ", " + std::string(next_value) + ", 0);";
  return create;
}

std::string CreateInZone(std::string create, std::string_view kind, std::string_view zone) {
  if (kind != "EVENT" || zone.empty()) return create;
  std::string command = "SET @quillmere_saved_time_zone = @@SESSION.time_zone;";
  command += StatementSeparator;
  command += "SET SESSION time_zone = " + db::SingleQuoted(zone) + ";";
  command += StatementSeparator;
  command += create;
  command += StatementSeparator;
  command += "SET SESSION time_zone = @quillmere_saved_time_zone;";
  return command;
}

Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, ScriptList& scripts,
                      ResultView& view) {
  SideSnapshot source_snapshot, destination_snapshot;
  ReadSnapshots(source, destination, source_snapshot, destination_snapshot, {false, true});
  return CompareObjects(source, destination, source_snapshot, destination_snapshot, scripts, view);
}

Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, const SideSnapshot& source_snapshot,
                      const SideSnapshot& destination_snapshot, ScriptList& scripts, ResultView& view) {
  return CompareObjects(source, destination, source_snapshot, destination_snapshot, ComparisonOptions{}, scripts,
                        view);
}

Status CompareObjects(db::DbConnection* source, db::DbConnection* destination, const SideSnapshot& source_snapshot,
                      const SideSnapshot& destination_snapshot, const ComparisonOptions& options,
                      ScriptList& scripts, ResultView& view) {
  const bool complete = options.rules == ComparisonRules::Complete;
  // A side whose reads failed: the source's failure first, as when the two
  // sides' reads are told one after the other.
  for (const SideSnapshot* side : {&source_snapshot, &destination_snapshot}) {
    if (!side->TablesRead.ok()) return side->TablesRead;
    if (!side->ObjectsRead.ok()) return side->ObjectsRead;
  }
  Side src, dst;
  src.objects = source_snapshot.Objects;
  dst.objects = destination_snapshot.Objects;

  const auto src_by_name = FirstByName(src.objects);
  const auto dst_by_name = FirstByName(dst.objects);
  auto first_source = [&](const std::string& name) -> long {
    auto it = src_by_name.find(name);
    return it == src_by_name.end() ? -1 : static_cast<long>(it->second);
  };

  // Which definitions the three passes read: a source-only object's, and both
  // sides' of every name present on both (the destination object compared
  // with the first source object of its name). Each is read once.
  src.wanted.assign(src.objects.size(), false);
  dst.wanted.assign(dst.objects.size(), false);
  for (size_t i = 0; i < src.objects.size(); ++i) {
    if (dst_by_name.count(src.objects[i].Name) == 0) src.wanted[i] = true;
  }
  for (size_t j = 0; j < dst.objects.size(); ++j) {
    long i = first_source(dst.objects[j].Name);
    if (i < 0) continue;
    src.wanted[static_cast<size_t>(i)] = true;
    dst.wanted[j] = true;
  }
  if (Status s = ReadBothSides(
          source, destination, [&] { return ReadWanted(source, kSource, src, false); },
          [&] { return ReadWanted(destination, kDestination, dst, true); });
      !s.ok()) {
    return s;
  }

  // Under the complete rules a created object keeps its source DEFINER
  // where the destination allows; that needs what the destination knows of
  // the accounts the created objects name.
  DefinerFacts facts;
  if (complete) {
    std::vector<std::string> definers;
    for (size_t i = 0; i < src.objects.size(); ++i) {
      if (src.wanted[i]) definers.push_back(DefinerOf(src.definitions[i]));
    }
    facts = ReadDefinerFacts(destination, destination_snapshot.Privileges.Account, definers);
  }
  const DefinerFacts* definer_facts = complete ? &facts : nullptr;
  // What two definitions are compared as: the classic rules leave out the
  // definer span (a view's SQL SECURITY with it), the complete ones the
  // definer clause alone.
  // An event's STARTS and ENDS are printed in its own time zone, which
  // SHOW CREATE EVENT gives beside the text: it is part of the definition.
  auto compared = [complete](const std::string& definition, std::string_view database, const db::ObjectKind& kind,
                             const std::string& zone) {
    if (!complete) return CleanDefinition(definition, database, kind);
    std::string text = ScriptDefinition(definition, database, kind);
    if (kind == "EVENT") text += "\ntime_zone " + zone;
    return text;
  };

  // Creates first, then drops, then replacements.
  for (size_t i = 0; i < src.objects.size(); ++i) {
    const db::SchemaObject& o = src.objects[i];
    if (dst_by_name.count(o.Name) != 0) continue;
    auto [text, note] = CreatedDefinition(src.definitions[i], src.database, o.Kind, definer_facts);
    Append(scripts, view, o.Name,
           CreateAtValue(CreateInZone(CreateUnderMode(std::move(text), o.Kind, src.modes[i], dst.session_mode),
                                      o.Kind, src.zones[i]),
                         o.Kind, o.Name, src.next_values[i]),
           o.Kind, EntryAction::Create, src.definitions[i], {}, std::move(note));
  }
  for (size_t j = 0; j < dst.objects.size(); ++j) {
    const db::SchemaObject& o = dst.objects[j];
    if (src_by_name.count(o.Name) == 0) {
      Append(scripts, view, o.Name, db::DropStatement(o.Name, o.Kind), o.Kind, EntryAction::Drop, {},
             dst.definitions[j]);
    }
  }
  for (size_t j = 0; j < dst.objects.size(); ++j) {
    const db::SchemaObject& d = dst.objects[j];
    long i = first_source(d.Name);
    if (i < 0) continue;
    const db::SchemaObject& s = src.objects[static_cast<size_t>(i)];
    const std::string& source_definition = src.definitions[static_cast<size_t>(i)];
    if (compared(source_definition, src.database, s.Kind, src.zones[static_cast<size_t>(i)]) ==
        compared(dst.definitions[j], dst.database, d.Kind, dst.zones[j])) {
      continue;
    }
    auto [text, note] = CreatedDefinition(source_definition, src.database, s.Kind, definer_facts);
    std::string command = db::DropStatement(d.Name, d.Kind);
    command += StatementSeparator;
    command += CreateAtValue(CreateInZone(CreateUnderMode(std::move(text), s.Kind, src.modes[static_cast<size_t>(i)],
                                                          dst.session_mode),
                                          s.Kind, src.zones[static_cast<size_t>(i)]),
                             s.Kind, s.Name, src.next_values[static_cast<size_t>(i)]);
    Append(scripts, view, d.Name, std::move(command), s.Kind, EntryAction::Replace, source_definition,
           dst.definitions[j], std::move(note));
  }
  return Status::Ok();
}

}  // namespace qm
