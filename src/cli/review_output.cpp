#include "cli/review_output.h"

#include <nlohmann/json.hpp>

#include "script/entry_summary.h"
#include "script/line_diff.h"

namespace qm::cli {
namespace {

nlohmann::ordered_json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); }

std::string Label(std::string_view side, const ScriptItem& item, const std::string& definition) {
  if (definition.empty()) return "/dev/null";
  return std::string(side) + "/" + std::string(EntryKindName(item.Kind)) + "/" + item.ObjectName;
}

}  // namespace

std::string JsonReport(const ScriptList& scripts, const ScriptSides& sides) {
  nlohmann::ordered_json report;
  report["source"] = {{"server", sides.source_server}, {"database", sides.source_database}};
  report["destination"] = {{"server", sides.destination_server}, {"database", sides.destination_database}};
  report["summary"] = EntrySummaryText(scripts);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const ScriptItem& item : scripts) {
    nlohmann::ordered_json statements = nlohmann::ordered_json::array();
    for (std::string& statement : SplitStatements(item.CommandText)) statements.push_back(std::move(statement));
    nlohmann::ordered_json losses = nlohmann::ordered_json::array();
    for (const DataLoss& loss : item.Losses) {
      losses.push_back({{"statement", loss.Statement},
                        {"text", loss.Text},
                        {"count", loss.Count < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(loss.Count)},
                        {"estimated", loss.Estimated},
                        {"destroys", loss.Destroys}});
    }
    entries.push_back({{"object", item.ObjectName},
                       {"kind", std::string(EntryKindName(item.Kind))},
                       {"action", std::string(EntryActionName(item.Action))},
                       {"statements", std::move(statements)},
                       {"data_loss", std::move(losses)},
                       {"source_definition", TextOrNull(item.SourceDefinition)},
                       {"destination_definition", TextOrNull(item.DestinationDefinition)},
                       {"note", TextOrNull(item.Note)}});
  }
  report["entries"] = std::move(entries);
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string DefinitionDiff(const ScriptList& scripts) {
  std::string out;
  for (const ScriptItem& item : scripts) {
    if (item.SourceDefinition.empty() && item.DestinationDefinition.empty()) continue;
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
      if (!loss.Destroys || (loss.Count >= 0 && !loss.Estimated && loss.Count < at_least)) continue;
      text += "  " + CommentText(item.ObjectName) + ": " + CommentText(loss.Text) + "\n";
    }
  }
  return text;
}

}  // namespace qm::cli
