// The data-comparison panel, the right-hand half of MainWindow: which source
// tables take part in the data comparison and which key columns identify
// their rows. The choice lives in the program's DataTableSelection, shown row
// for row in DataTableList; every change calls `changed` (the window sets its
// button back to "Compare").
//
// The panel works on controls that MainWindow creates, places and orders for
// the Tab key; it handles their events itself, ignoring those that still
// arrive while a job runs (Busy), and widens or narrows the window as the
// panel is shown or hidden.
//
// Threads: main thread only; its controls are disabled while a job runs.
// Failure: a catalogue read that fails adds nothing to the list it would have
// filled; the one message is the duplicate-table one.
#pragma once

#include <QObject>
#include <functional>

#include "app/program_state.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QWidget;

namespace qm {

class ListView;

struct DataPanelControls {
  QComboBox* table_combo = nullptr;         // DataTableCombo: the source's base tables
  ListView* key_column_list = nullptr;      // KeyColumnList: the chosen table's columns, to tick
  ListView* table_list = nullptr;           // DataTableList: the selection
  QPushButton* add_button = nullptr;        // AddDataTableButton
  QCheckBox* include_data_check = nullptr;  // IncludeDataCheck: shows and hides the panel
  QCheckBox* all_primary_check = nullptr;   // AllPrimaryColumnsCheck
  // "Also update changed rows and delete surplus rows": the sync row mode.
  // Shown with the panel; keeps its state as AllPrimaryColumnsCheck does.
  QCheckBox* row_mode_check = nullptr;
  QWidget* row_mode_label = nullptr;
};

class DataPanel : public QObject {
 public:
  // `window` is the window the panel widens and its message box's owner.
  DataPanel(QWidget* window, const DataPanelControls& controls, ProgramState& state, std::function<void()> changed);

  // Empties the selection and the lists; when `shown`, offers the source's
  // base tables, fills the list with every table's primary key again while
  // AllPrimaryColumnsCheck is ticked, and widens the window; otherwise
  // narrows it.
  void Refresh(bool shown);
  // DataTableCombo picked: its table's columns, all unticked.
  void LoadKeyColumns();
  // The picked table with its ticked columns joins the selection.
  void AddDataTable();
  // The selected row of DataTableList leaves the selection.
  void RemoveDataTable();
  // AllPrimaryColumnsCheck: every base table with its primary key, or nothing.
  void ApplyAllPrimaryColumns();
  // Before a comparison: when a chosen key is neither a primary key nor a
  // unique key of NOT NULL columns of the source's table, asks whether to go
  // on. False when the user says no (or a catalogue read failed, whose message
  // it shows).
  bool ConfirmKeys();

 private:
  // Appends every base table with its primary key to the selection and the list.
  void FillAllPrimaryColumns();

  QWidget* window_;
  DataPanelControls controls_;
  ProgramState& state_;
  std::function<void()> changed_;
};

}  // namespace qm
