/*
 * Renders a list of script entries in three forms: a JSON report, a unified diff of definitions,
 * and the lines that name data losses. The JSON writer is the core: it gathers text in one buffer,
 * hands that to the sink whenever it is large enough, and carries a single success flag through
 * every step. The string version runs the same writer with a sink that appends, so both give the
 * same bytes.
 */
#include "cli/review_output.h"

#include <nlohmann/json.hpp>

#include "script/entry_statements.h"
#include "script/entry_summary.h"
#include "script/line_diff.h"

namespace qm::cli {
namespace {

// An empty text becomes JSON null rather than "", so a reader can tell an absent definition or
// note by type.
nlohmann::ordered_json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); }

// Builds one side's path in a diff header, such as source/KIND/OBJECT; an empty definition stands
// for an object which that side lacks.
std::string Label(std::string_view side, const ScriptItem& item, const std::string& definition) {
  if (definition.empty()) return "/dev/null";
  return std::string(side) + "/" + std::string(EntryKindName(item.Kind)) + "/" + item.ObjectName;
}

}  // namespace

bool WriteJsonReport(const ScriptList& scripts, const ScriptSides& sides, const ScriptSink& sink, Status* unread) {
  // Written as ordered_json's dump with an indent of 2 would write the whole
  // report, but an entry's statements one at a time: a data entry's are read
  // back from disk as they are written. A dumped value holds no raw line end
  // (its texts' are escaped), so a nested one is indented line by line.
  constexpr size_t kPiece = 1 << 20;
  std::string text;
  bool ok = true;
  // A piece is never split, so the buffer may pass kPiece by the length of the last one. After the
  // sink has failed once, ok stays false and the sink is not called again, though the buffer is
  // still emptied to bound memory.
  auto put = [&](std::string_view piece) {
    text += piece;
    if (text.size() < kPiece) return;
    ok = ok && sink(text);
    text.clear();
  };
  // The indent goes only after line ends, because the value's first line continues the line that
  // holds its key.
  auto dump = [](const nlohmann::ordered_json& value, std::string_view indent) {
    std::string dumped = value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (char c : dumped) {
      out += c;
      if (c == '\n') out += indent;
    }
    return out;
  };
  auto member = [&](std::string_view indent, const char* key, const nlohmann::ordered_json& value) {
    put(indent);
    put(dump(key, indent));
    put(": ");
    put(dump(value, indent));
  };
  put("{\n");
  member("  ", "source", {{"server", sides.source_server}, {"database", sides.source_database}});
  put(",\n");
  member("  ", "destination", {{"server", sides.destination_server}, {"database", sides.destination_database}});
  put(",\n");
  member("  ", "summary", EntrySummaryText(scripts));
  put(",\n");
  put(R"(  "entries": )");
  put(scripts.empty() ? "[]" : "[\n");
  // The loop tests ok as well, so a failed sink stops the work before another entry is read.
  for (size_t e = 0; e < scripts.size() && ok; ++e) {
    const ScriptItem& item = scripts[e];
    constexpr std::string_view kField = "      ";
    put("    {\n");
    member(kField, "object", item.ObjectName);
    put(",\n");
    member(kField, "kind", std::string(EntryKindName(item.Kind)));
    put(",\n");
    member(kField, "action", std::string(EntryActionName(item.Action)));
    put(",\n");
    put(kField);
    put(R"("statements": [)");
    bool first = true;
    // Returning ok lets a failed sink end the walk over the statements early.
    const Status read = ForEachEntryStatement(item, [&](std::string_view statement) {
      put(first ? "\n" : ",\n");
      first = false;
      put("        ");
      put(nlohmann::ordered_json(statement).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      return ok;
    });
    if (!read.ok()) {
      if (unread != nullptr) *unread = read;
      return false;
    }
    // With no statements the bracket closes at once, giving "[]" as dump writes an empty array;
    // otherwise it goes on a line of its own.
    if (!first) {
      put("\n");
      put(kField);
    }
    put("],\n");
    // Starts as an explicit array, since a default JSON value would print as null for an entry
    // without losses.
    nlohmann::ordered_json losses = nlohmann::ordered_json::array();
    for (const DataLoss& loss : item.Losses) {
      losses.push_back({{"statement", loss.Statement},
                        {"text", loss.Text},
                        {"count", loss.Count < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(loss.Count)},
                        {"estimated", loss.Estimated},
                        {"destroys", loss.Destroys}});
    }
    member(kField, "data_loss", losses);
    put(",\n");
    member(kField, "source_definition", TextOrNull(item.SourceDefinition));
    put(",\n");
    member(kField, "destination_definition", TextOrNull(item.DestinationDefinition));
    put(",\n");
    member(kField, "note", TextOrNull(item.Note));
    put(e + 1 < scripts.size() ? "\n    },\n" : "\n    }\n");
  }
  if (!scripts.empty()) put("  ]");
  put("\n}\n");
  // Sends what is left below kPiece; a short report reaches the sink only here.
  return ok && sink(text);
}

std::string JsonReport(const ScriptList& scripts, const ScriptSides& sides) {
  std::string text;
  WriteJsonReport(scripts, sides, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

std::string DefinitionDiff(const ScriptList& scripts) {
  std::string out;
  for (const ScriptItem& item : scripts) {
    if (item.SourceDefinition.empty() && item.DestinationDefinition.empty()) continue;
    // The destination goes first as the old text, so added lines show what the source has and the
    // destination lacks.
    out += UnifiedDiff(item.DestinationDefinition, item.SourceDefinition,
                       Label("destination", item, item.DestinationDefinition),
                       Label("source", item, item.SourceDefinition));
  }
  return out;
}

std::string SafetyRefusal(const ScriptList& scripts, long long at_least) {
  std::string text;
  for (const ScriptItem& item : scripts) {
    for (const DataLoss& loss : item.Losses) {
      // Only an exact count below the limit excuses a destroying loss. With at_least 100, an exact
      // 99 is skipped, while an exact 100, an estimated 5 and an unknown -1 are all listed.
      if (!loss.Destroys || (loss.Count >= 0 && !loss.Estimated && loss.Count < at_least)) continue;
      text += "  " + CommentText(item.ObjectName) + ": " + CommentText(loss.Text) + "\n";
    }
  }
  return text;
}

}  // namespace qm::cli
