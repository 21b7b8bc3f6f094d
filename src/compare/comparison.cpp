#include "compare/comparison.h"

#include "compare/data_loss.h"
#include "compare/definition_reader.h"
#include "compare/object_comparison.h"
#include "compare/object_selection.h"
#include "compare/script_order.h"
#include "compare/side_snapshot.h"
#include "compare/table_comparison.h"
#include "db/catalogue.h"
#include "execute/row_sizes.h"

namespace qm {
namespace {

Status Failed(ScriptList& scripts, ResultView& view, Status status) {
  scripts.clear();
  view.RemoveAllRows();
  return status;
}

// A chosen database that cannot be made current must not let the comparison
// run on whatever database the connection had before: the script would then
// be made for, and executed on, another database than the one chosen.
Status Use(db::DbConnection* connection, const std::string& name, std::string_view side) {
  if (name.empty()) return Status::Ok();
  if (!db::IsOpen(connection)) return NotConnected(side);
  if (Status s = db::ChangeDatabase(connection, name); !s.ok()) return ReadFailure(side, s);
  return Status::Ok();
}

}  // namespace

Status RunComparison(db::DbConnection* source, db::DbConnection* destination,
                     const std::string& source_database, const std::string& destination_database,
                     const DataTableSelection& selection, ScriptList& scripts, ResultView& view,
                     const DataProgress& progress) {
  return RunComparison(source, destination, source_database, destination_database, selection, ComparisonOptions{},
                       scripts, view, progress);
}

Status RunComparison(db::DbConnection* source, db::DbConnection* destination,
                     const std::string& source_database, const std::string& destination_database,
                     const DataTableSelection& selection, const ComparisonOptions& options, ScriptList& scripts,
                     ResultView& view, const DataProgress& progress) {
  scripts.clear();
  view.RemoveAllRows();
  if (!db::IsOpen(source)) return Failed(scripts, view, NotConnected("source"));
  if (!db::IsOpen(destination)) return Failed(scripts, view, NotConnected("destination"));
  if (Status s = Use(source, source_database, "source"); !s.ok()) return Failed(scripts, view, s);
  if (Status s = Use(destination, destination_database, "destination"); !s.ok()) return Failed(scripts, view, s);

  // Each side is read once, both at the same time; the steps work from that.
  SideSnapshot source_snapshot, destination_snapshot;
  // What the options leave out is taken off both sides' listings there,
  // before any definition of it is read.
  SnapshotParts parts;
  parts.events_and_sequences = options.rules == ComparisonRules::Complete;
  if (Status s = ReadSnapshots(source, destination, source_snapshot, destination_snapshot, parts, options); !s.ok()) {
    return Failed(scripts, view, s);
  }

  // Tables, then views, routines, triggers (and events and sequences), then
  // data; OrderScript then puts the entries in the order the script runs.
  if (Status s = CompareTables(source, destination, source_snapshot.Tables, destination_snapshot.Tables, scripts,
                               view, options);
      !s.ok()) {
    return Failed(scripts, view, s);
  }
  // The definitions are done with: what follows holds no more than it needs.
  std::vector<TableDefinition>().swap(source_snapshot.Tables);
  std::vector<TableDefinition>().swap(destination_snapshot.Tables);
  if (Status s = CompareObjects(source, destination, source_snapshot, destination_snapshot, options, scripts, view);
      !s.ok()) {
    return Failed(scripts, view, s);
  }
  // The tables left out keep their rows as they are.
  DataTableSelection selected;
  for (const DataTableEntry& entry : selection) {
    if (IsSelected(options, entry.TableName, EntryKind::Table)) selected.push_back(entry);
  }
  // Without a callback of its own the caller's view is told how far it is.
  const DataProgress to_view = progress ? progress : DataProgress([&view](const DataProgressReport& report) {
    view.ShowDataProgress(report);
  });
  if (Status s = CompareData(source, destination, selected, scripts, view, to_view, options.data); !s.ok()) {
    return Failed(scripts, view, s);
  }
  if (Status s = CheckRowSizes(source, destination, selection, scripts); !s.ok()) return Failed(scripts, view, s);
  // Drops, creates and rows in the order one pass runs them; the losses are
  // counted on the entries as they will run.
  OrderScript(scripts);
  CountDataLoss(destination, scripts);

  // The progress rows go; row i shows entry i with the short preview.
  view.RemoveAllRows();
  for (const ScriptItem& item : scripts) {
    view.AddRow(RowText(item.ObjectName, CommandPreview(item.CommandText)), RowIcon::Pending);
  }
  return Status::Ok();
}

}  // namespace qm
