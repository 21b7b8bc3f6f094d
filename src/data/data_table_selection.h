// The data selection: the tables chosen for data comparison, each with the key
// columns that identify a row. The logic behind the window's data panel and the
// command line's --data / --all-primary-keys options.
//
// Threads: the main thread (the window) or the command line's thread; a running
// comparison reads it and leaves it unchanged.
#pragma once

#include <string>
#include <vector>

#include "db/catalogue.h"

namespace qm {

using DataTableEntry = db::TableKeyColumns;  // TableName, KeyColumns
using DataTableSelection = std::vector<DataTableEntry>;

enum class AddDataTableResult {
  Added,
  NothingToAdd,  // empty table name or no key column: nothing is shown
  Duplicate,     // a table of that exact name is already in the selection
};

// Appends (name, key_columns) unless the name is empty, no column is given, or
// an entry of exactly that name exists.
AddDataTableResult AddDataTable(DataTableSelection& selection, const std::string& name,
                                const std::vector<std::string>& key_columns);
// The message shown for a duplicate: name + " is already added".
std::string DuplicateTableMessage(const std::string& name);

// Removes entry `index`; false when there is no such entry.
bool RemoveDataTable(DataTableSelection& selection, int index);

// Replaces the selection by every table of the source's current database that
// has a primary key, with its key columns in key order. False (and an empty
// selection) when the catalogue read failed; the Status form names the
// statement that failed.
Status ReadAllPrimaryColumns(db::DbConnection* source, DataTableSelection& selection);
bool ApplyAllPrimaryColumns(db::DbConnection* source, DataTableSelection& selection);

// The DataTableList row of an entry: TableName, a line feed, the key columns
// joined by ",".
std::string DataTableRowText(const DataTableEntry& entry);

}  // namespace qm
