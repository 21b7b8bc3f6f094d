/*
 * Turns clicks on the panel's controls into changes of state_.Selection and keeps the visible
 * table list in step with it. The two are matched by position alone: row i of the list is entry i
 * of the selection, so code that clears, appends to or removes from one must do the same to the
 * other. Refresh starts over for the source connection now current, the add, remove and tick-all
 * operations edit from there, and ConfirmKeys checks the result before a comparison. Edits end in
 * changed_(), while early returns that alter nothing skip it.
 */
#include "app/data_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include "app/list_view.h"
#include "app/main_window.h"
#include "data/key_identity.h"
#include "db/catalogue.h"

namespace qm {

DataPanel::DataPanel(QWidget* window, const DataPanelControls& controls, ProgramState& state,
                     std::function<void()> changed)
    : QObject(nullptr), window_(window), controls_(controls), state_(state), changed_(std::move(changed)) {
  // The controls are disabled while a job runs; an event that still reaches
  // one then (queued before it was disabled) must not touch what the job is
  // using.
  auto when_idle = [this](void (DataPanel::*operation)()) {
    return [this, operation] {
      if (!state_.Busy) (this->*operation)();
    };
  };
  // Qt emits activated only when the user picks an entry, so the clear() and setCurrentIndex(-1)
  // in Refresh do not come back here as a request to load columns. Likewise clicked, unlike
  // toggled, stays silent when code calls setChecked.
  connect(controls_.table_combo, &QComboBox::activated, this, when_idle(&DataPanel::LoadKeyColumns));
  connect(controls_.add_button, &QPushButton::clicked, this, when_idle(&DataPanel::AddDataTable));
  connect(controls_.include_data_check, &QCheckBox::clicked, this, [this](bool checked) {
    if (!state_.Busy) Refresh(checked);
  });
  connect(controls_.all_primary_check, &QCheckBox::clicked, this, when_idle(&DataPanel::ApplyAllPrimaryColumns));
  if (controls_.row_mode_check != nullptr) {
    connect(controls_.row_mode_check, &QCheckBox::clicked, this, [this](bool checked) {
      if (state_.Busy) return;
      state_.DataOptions.rows = checked ? RowMode::Sync : RowMode::Missing;
      changed_();
    });
  }
}

void DataPanel::Refresh(bool shown) {
  // The selection goes even when the panel is being hidden, so tables chosen earlier cannot take
  // part in a comparison while their list is out of sight.
  state_.Selection.clear();
  controls_.table_combo->clear();
  controls_.key_column_list->clear();
  controls_.table_list->clear();
  if (shown) {
    if (db::IsOpen(state_.SourceConnection.get())) {
      std::vector<std::string> tables;
      db::ListBaseTables(state_.SourceConnection.get(), tables);
      for (const std::string& table : tables) controls_.table_combo->addItem(QString::fromUtf8(table.c_str()));
      // A combo box makes the first item added to it current. Resetting to -1 leaves nothing
      // picked, so AddDataTable cannot take a table the user never chose.
      controls_.table_combo->setCurrentIndex(-1);
    }
    // "Include all primary columns" still ticked means every table of the
    // database now current: the list is filled for it again, so a comparison
    // never takes fewer tables than the ticked boxes promise.
    if (controls_.all_primary_check->isChecked()) FillAllPrimaryColumns();
    window_->setFixedSize(PanelShownClientWidth, ClientHeight);
    KeepInsideScreen(window_);  // the wider window keeps its corner unless the panel would leave the screen
  } else {
    window_->setFixedSize(PanelHiddenClientWidth, ClientHeight);
  }
  // AllPrimaryColumnsCheck and its label stay as they are; at the narrow width
  // they lie beyond the window's right edge.
  controls_.table_combo->setVisible(shown);
  controls_.key_column_list->setVisible(shown);
  controls_.table_list->setVisible(shown);
  controls_.add_button->setVisible(shown);
  if (controls_.row_mode_check != nullptr) controls_.row_mode_check->setVisible(shown);
  if (controls_.row_mode_label != nullptr) controls_.row_mode_label->setVisible(shown);
  changed_();
}

void DataPanel::LoadKeyColumns() {
  // With no table picked there is no name to look up, and the column list stays as it is.
  if (controls_.table_combo->currentIndex() < 0) return;
  controls_.key_column_list->clear();
  std::vector<std::string> columns;
  db::ListColumnNames(state_.SourceConnection.get(), controls_.table_combo->currentText().toStdString(), columns);
  for (const std::string& column : columns) {
    QTreeWidgetItem* item = controls_.key_column_list->AddRow(column);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item view draws a check box only for an item that has a check state, so the explicit
    // Unchecked is what makes the box appear.
    item->setCheckState(0, Qt::Unchecked);
  }
  changed_();
}

void DataPanel::AddDataTable() {
  if (!controls_.include_data_check->isChecked()) return;
  QComboBox* combo = controls_.table_combo;
  const std::string name = combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
  std::vector<std::string> key_columns;
  for (int row = 0; row < controls_.key_column_list->RowCount(); ++row) {
    QTreeWidgetItem* item = controls_.key_column_list->Row(row);
    if (item->checkState(0) == Qt::Checked) key_columns.push_back(item->text(0).toStdString());
  }
  // The qm:: prefix is needed: inside this member the plain name would find
  // DataPanel::AddDataTable itself. An unpicked table is passed on as an empty name, and the
  // outcome decides what happens to the list.
  switch (qm::AddDataTable(state_.Selection, name, key_columns)) {
    case AddDataTableResult::NothingToAdd:
      return;
    case AddDataTableResult::Duplicate: {
      const std::string message = DuplicateTableMessage(name);
      QMessageBox box(QMessageBox::NoIcon, window_->windowTitle(), QString::fromUtf8(message.c_str()),
                      QMessageBox::Ok, window_);
      // Table names are shown literally; with the default format Qt could take a name containing
      // tags for rich text.
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
    case AddDataTableResult::Added:
      break;
  }
  // The row is built from the last entry of the selection, so this relies on the new entry having
  // been appended at the end.
  controls_.table_list->AddRow(DataTableRowText(state_.Selection.back()));
  changed_();
}

void DataPanel::RemoveDataTable() {
  ListView* list = controls_.table_list;
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return;
  const int row = list->indexOfTopLevelItem(selected.first());
  if (row < 0) return;
  // takeTopLevelItem hands ownership to the caller, hence the delete. The index was read before
  // the item left the list, because the same number must then pick the entry to drop from the
  // selection.
  delete list->takeTopLevelItem(row);
  qm::RemoveDataTable(state_.Selection, row);
  changed_();
}

void DataPanel::ApplyAllPrimaryColumns() {
  // Cleared whichever way the box went: ticking replaces tables added by hand, and unticking
  // leaves nothing selected.
  state_.Selection.clear();
  controls_.table_list->clear();
  if (controls_.all_primary_check->isChecked()) FillAllPrimaryColumns();
  changed_();
}

void DataPanel::FillAllPrimaryColumns() {
  qm::ApplyAllPrimaryColumns(state_.SourceConnection.get(), state_.Selection);
  // This lists the whole selection, not just what was added, so callers empty both the selection
  // and the list first; an entry already shown would otherwise get a second row.
  for (const DataTableEntry& entry : state_.Selection) controls_.table_list->AddRow(DataTableRowText(entry));
}

bool DataPanel::ConfirmKeys() {
  // Nothing chosen or no open source means there is no key to check, so the comparison is not held
  // up here.
  if (state_.Selection.empty() || !db::IsOpen(state_.SourceConnection.get())) return true;
  DataTableSelection loose;
  Status status = FindKeysThatDoNotIdentifyRows(state_.SourceConnection.get(), state_.Selection, loose);
  if (!status.ok()) {
    QMessageBox box(QMessageBox::NoIcon, window_->windowTitle(), QString::fromUtf8(status.message().c_str()),
                    QMessageBox::Ok, window_);
    box.exec();
    return false;
  }
  if (loose.empty()) return true;
  std::string names;
  for (const DataTableEntry& entry : loose) names += (names.empty() ? "" : ", ") + KeyDescription(entry);
  const std::string question =
      "The key columns of " + names +
      " are neither the primary key nor a unique key of NOT NULL columns of the source's table, so rows "
      "sharing a key cannot be told apart. Compare them anyway?";
  // No is the default button, so pressing Enter without reading declines.
  return QMessageBox::question(window_, window_->windowTitle(), QString::fromUtf8(question.c_str()),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace qm
