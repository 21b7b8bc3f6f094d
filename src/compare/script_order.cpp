#include "compare/script_order.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {
namespace {

// The phases, in the order they run. The reason for each:
enum Phase {
  // Views, triggers and events leave first. A destination view may hold the
  // name a source table or sequence takes (CREATE TABLE would meet "already
  // exists"); a trigger still on the destination would fire on the rows the
  // script copies; an event could run in the middle of the script. None of
  // them holds data, and nothing that follows needs them.
  kDropViewsTriggersEvents,
  // Then tables and sequences leave. A foreign key's name belongs to the
  // database, not to its table: a new table whose name differs from a
  // surplus one only in letter case, or any new table or ALTER that reuses
  // the surplus table's constraint names, is refused while the old one
  // stands. (Foreign-key checks are off during a run, so nothing that refers
  // to a dropped table stops its DROP.)
  kDropTables,
  // Sequences before tables: a column's DEFAULT NEXT VALUE FOR names one.
  kSequences,
  // Tables: created, then altered, in the table step's order (its CREATEs
  // precede the ALTERs whose foreign keys may refer to them).
  kTables,
  // Routines before views: a view may call a stored function.
  kRoutines,
  // Views, each after the views it reads (see OrderViews).
  kViews,
  // The rows, once every table has its final shape.
  kRows,
  // Triggers and events last: created before the rows, a trigger fires on
  // every copied row (and writes whatever its body writes), as an event may
  // run while they are copied. Dump tools load data before triggers for the
  // same reason.
  kTriggersEvents,
  kPhaseCount,
};

Phase PhaseOf(const ScriptItem& item) {
  const bool drop = item.Action == EntryAction::Drop;
  switch (item.Kind) {
    case EntryKind::View:
      return drop ? kDropViewsTriggersEvents : kViews;
    case EntryKind::Trigger:
    case EntryKind::Event:
      return drop ? kDropViewsTriggersEvents : kTriggersEvents;
    case EntryKind::Table:
      return drop ? kDropTables : kTables;
    case EntryKind::Sequence:
      return drop ? kDropTables : kSequences;
    case EntryKind::Procedure:
    case EntryKind::Function:
      return kRoutines;
    case EntryKind::Rows:
      return kRows;
    case EntryKind::Unknown:
      break;
  }
  // An entry of no known kind keeps its place among the tables' entries,
  // where the steps put everything before the objects.
  return kTables;
}

// Every back-quoted name in a definition ("`a``b`" is a`b), outside string
// literals.
std::vector<std::string> QuotedNames(std::string_view text) {
  std::vector<std::string> names;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == c) {
          if (i + 1 < text.size() && text[i + 1] == c) {
            ++i;
          } else {
            break;
          }
        }
      }
    } else if (c == '`') {
      std::string name;
      for (++i; i < text.size(); ++i) {
        if (text[i] == '`') {
          if (i + 1 < text.size() && text[i + 1] == '`') {
            name += '`';
            ++i;
          } else {
            break;
          }
        } else {
          name += text[i];
        }
      }
      names.push_back(std::move(name));
    }
  }
  return names;
}

// The views the script creates, each after the views among them that its
// source definition names: a view that reads another can only be created once
// that one exists in its new form. Otherwise the steps' order stays (the
// earliest ready view goes next); views that name each other in a circle keep
// that order too (the server would refuse such views anyway).
void OrderViews(std::vector<ScriptItem>& views) {
  const size_t n = views.size();
  if (n < 2) return;
  std::unordered_map<std::string, size_t> by_name;
  for (size_t i = 0; i < n; ++i) by_name.emplace(views[i].ObjectName, i);
  std::vector<std::vector<size_t>> needs(n);
  for (size_t i = 0; i < n; ++i) {
    for (const std::string& name : QuotedNames(views[i].SourceDefinition)) {
      auto it = by_name.find(name);
      if (it != by_name.end() && it->second != i) needs[i].push_back(it->second);
    }
  }
  std::vector<bool> placed(n, false);
  std::vector<size_t> order;
  order.reserve(n);
  while (order.size() < n) {
    size_t next = n;
    for (size_t i = 0; i < n && next == n; ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (size_t j : needs[i]) ready = ready && placed[j];
      if (ready) next = i;
    }
    if (next == n) {
      // A circle: the earliest of what is left.
      for (size_t i = 0; i < n && next == n; ++i) {
        if (!placed[i]) next = i;
      }
    }
    placed[next] = true;
    order.push_back(next);
  }
  std::vector<ScriptItem> sorted;
  sorted.reserve(n);
  for (size_t i : order) sorted.push_back(std::move(views[i]));
  views = std::move(sorted);
}

// A changed trigger's entry is its DROP, the separator, then its CREATE (with
// any sql_mode statements around it): cut at the first separator.
bool SplitReplace(ScriptItem& item, ScriptItem& drop) {
  const size_t at = item.CommandText.find(StatementSeparator);
  if (at == std::string::npos) return false;
  drop = ScriptItem{item.ObjectName, item.CommandText.substr(0, at), item.Kind, EntryAction::Drop, {},
                    std::move(item.DestinationDefinition)};
  item.CommandText.erase(0, at + StatementSeparator.size());
  item.Action = EntryAction::Create;
  item.DestinationDefinition.clear();
  return true;
}

}  // namespace

void OrderScript(ScriptList& scripts) {
  bool copies_rows = false;
  for (const ScriptItem& item : scripts) copies_rows = copies_rows || item.Kind == EntryKind::Rows;

  std::vector<std::vector<ScriptItem>> phases(kPhaseCount);
  for (ScriptItem& item : scripts) {
    // Without rows to copy a changed trigger stays one entry.
    if (copies_rows && item.Kind == EntryKind::Trigger && item.Action == EntryAction::Replace) {
      ScriptItem drop;
      if (SplitReplace(item, drop)) phases[kDropViewsTriggersEvents].push_back(std::move(drop));
    }
    phases[PhaseOf(item)].push_back(std::move(item));
  }
  OrderViews(phases[kViews]);

  scripts.clear();
  for (std::vector<ScriptItem>& phase : phases) {
    for (ScriptItem& item : phase) scripts.push_back(std::move(item));
  }
}

}  // namespace qm
