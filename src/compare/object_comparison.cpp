#include "compare/object_comparison.h"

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
  std::string session_mode;              // the destination's own sql_mode
};

// Reads the current database (each side's qualifier is removed under that
// name) and the wanted definitions in one request per side; the destination
// also reads its session's sql_mode, the one the script will run under.
Status ReadWanted(db::DbConnection* connection, std::string_view side, Side& s, bool with_session_mode) {
  if (!db::IsOpen(connection)) return NotConnected(side);
  s.definitions.resize(s.objects.size());
  s.modes.resize(s.objects.size());
  std::vector<std::string> statements = {"SELECT DATABASE()"};
  if (with_session_mode) statements.push_back("SELECT @@SESSION.sql_mode");
  const size_t leading = statements.size();
  std::vector<size_t> object_of;  // by statement index - leading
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
    return TakeDefinition(connection, s.objects[o].Kind, side, statements[i], s.definitions[o], &s.modes[o]);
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
            std::string destination_definition) {
  view.AddRow(RowText(name, command), RowIcon::Pending);
  scripts.push_back(ScriptItem{name, std::move(command), EntryKindOf(kind), action, std::move(source_definition),
                               std::move(destination_definition)});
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

std::string ScriptDefinition(std::string_view definition, std::string_view database, std::string_view kind) {
  Unqualified u = FindDefinerSpan(definition, database, kind);
  if (u.span_at == std::string::npos) return std::move(u.text);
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

std::string CreateUnderMode(std::string create, std::string_view kind, std::string_view object_mode,
                            std::string_view session_mode) {
  if (kind == "VIEW" || kind == "TABLE" || object_mode == session_mode) return create;
  std::string command = "SET @quillmere_saved_sql_mode = @@SESSION.sql_mode;";
  command += StatementSeparator;
  command += "SET SESSION sql_mode = " + db::SingleQuoted(object_mode) + ";";
  command += StatementSeparator;
  command += create;
  command += StatementSeparator;
  command += "SET SESSION sql_mode = @quillmere_saved_sql_mode;";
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

  // Creates first, then drops, then replacements.
  for (size_t i = 0; i < src.objects.size(); ++i) {
    const db::SchemaObject& o = src.objects[i];
    if (dst_by_name.count(o.Name) != 0) continue;
    Append(scripts, view, o.Name,
           CreateUnderMode(ScriptDefinition(src.definitions[i], src.database, o.Kind), o.Kind, src.modes[i],
                           dst.session_mode),
           o.Kind, EntryAction::Create, src.definitions[i], {});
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
    std::string cleaned_source = CleanDefinition(src.definitions[static_cast<size_t>(i)], src.database, s.Kind);
    std::string cleaned_destination = CleanDefinition(dst.definitions[j], dst.database, d.Kind);
    if (cleaned_source == cleaned_destination) continue;
    std::string command = db::DropStatement(d.Name, d.Kind);
    command += StatementSeparator;
    command += CreateUnderMode(ScriptDefinition(src.definitions[static_cast<size_t>(i)], src.database, s.Kind),
                               s.Kind, src.modes[static_cast<size_t>(i)], dst.session_mode);
    Append(scripts, view, d.Name, std::move(command), s.Kind, EntryAction::Replace,
           src.definitions[static_cast<size_t>(i)], dst.definitions[j]);
  }
  return Status::Ok();
}

}  // namespace qm
