#include "data/data_table_selection.h"

namespace qm {

AddDataTableResult AddDataTable(DataTableSelection& selection, const std::string& name,
                                const std::vector<std::string>& key_columns) {
  if (name.empty() || key_columns.empty()) return AddDataTableResult::NothingToAdd;
  // Exact byte comparison: names that differ only in letter case are
  // different tables on a case-sensitive server.
  for (const DataTableEntry& entry : selection) {
    if (entry.TableName == name) return AddDataTableResult::Duplicate;
  }
  selection.push_back({name, key_columns});
  return AddDataTableResult::Added;
}

std::string DuplicateTableMessage(const std::string& name) { return name + " is already added"; }

bool RemoveDataTable(DataTableSelection& selection, int index) {
  if (index < 0 || index >= static_cast<int>(selection.size())) return false;
  selection.erase(selection.begin() + index);
  return true;
}

Status ReadAllPrimaryColumns(db::DbConnection* source, DataTableSelection& selection) {
  selection.clear();
  std::vector<db::TableKeyColumns> entries;
  if (Status s = db::ReadPrimaryKeyColumns(source, entries); !s.ok()) return s;
  selection = std::move(entries);
  return Status::Ok();
}

bool ApplyAllPrimaryColumns(db::DbConnection* source, DataTableSelection& selection) {
  if (!db::IsOpen(source)) {
    selection.clear();
    return false;  // the thread's last error is left as it was
  }
  // A failed read leaves its failure as the thread's last error.
  return ReadAllPrimaryColumns(source, selection).ok();
}

std::string DataTableRowText(const DataTableEntry& entry) {
  std::string text = entry.TableName;
  text += '\n';
  for (size_t i = 0; i < entry.KeyColumns.size(); ++i) {
    if (i > 0) text += ',';
    text += entry.KeyColumns[i];
  }
  return text;
}

}  // namespace qm
