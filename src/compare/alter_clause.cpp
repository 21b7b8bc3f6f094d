/*
 * Turns structured ALTER TABLE clauses into SQL text at three levels: one clause, one statement,
 * and a list of statements. Each level calls the one below and adds only its own separators, so a
 * clause never knows its position. Nothing is reordered; the caller's order is the order in the
 * SQL.
 */
#include "compare/alter_clause.h"

#include "db/quoting.h"
#include "script/script_item.h"

namespace qm::alter {
namespace {

// Gives the position with a leading space, or nothing when unstated, so it can be appended
// straight after a definition.
std::string Place(const ColumnPlace& place) {
  switch (place.Where) {
    case ColumnPlace::Kind::First:
      return " FIRST";
    case ColumnPlace::Kind::After:
      return " AFTER " + db::BackQuoted(place.Column);
    case ColumnPlace::Kind::Unstated:
      break;
  }
  return {};
}

// The visitor for Clause. It needs an overload for each alternative of the variant; a new clause
// type without one does not compile.
struct ClauseText {
  std::string operator()(const AddColumn& c) const {
    return "ADD COLUMN " + db::BackQuoted(c.Name) + " " + c.Definition + Place(c.Place);
  }
  std::string operator()(const DropColumn& c) const { return "DROP COLUMN " + db::BackQuoted(c.Name); }
  std::string operator()(const ModifyColumn& c) const {
    return "MODIFY " + db::BackQuoted(c.Name) + " " + c.Definition + Place(c.Place);
  }
  std::string operator()(const ChangeColumn& c) const {
    return "CHANGE " + db::BackQuoted(c.OldName) + " " + db::BackQuoted(c.NewName) + " " + c.Definition +
           Place(c.Place) + " ";
  }
  std::string operator()(const DropPrimaryKey&) const { return "DROP KEY `PRIMARY`"; }
  std::string operator()(const AddKey& c) const { return "ADD " + c.Line; }
  std::string operator()(const DropKey& c) const { return "DROP KEY " + db::BackQuoted(c.Name); }
  std::string operator()(const DropForeignKey& c) const { return "DROP FOREIGN KEY " + db::BackQuoted(c.Name); }
  std::string operator()(const DropConstraint& c) const { return "DROP CONSTRAINT " + db::BackQuoted(c.Name); }
  std::string operator()(const TableOption& c) const { return c.Name + "=" + c.Value; }
  std::string operator()(const Partitioning& c) const { return c.Text; }
  std::string operator()(const RemovePartitioning&) const { return "REMOVE PARTITIONING"; }
  std::string operator()(const SystemVersioning& c) const {
    return c.Add ? "ADD SYSTEM VERSIONING" : "DROP SYSTEM VERSIONING";
  }
  std::string operator()(const Algorithm& c) const { return "ALGORITHM=" + c.Value; }
  std::string operator()(const Lock& c) const { return "LOCK=" + c.Value; }
};

}  // namespace

std::string Render(const Clause& clause) { return std::visit(ClauseText{}, clause); }

std::string Render(const AlterTable& statement) {
  if (statement.Clauses.empty()) return {};
  std::string text = "ALTER TABLE " + db::BackQuoted(statement.Table) + " \r\n";
  for (size_t i = 0; i < statement.Clauses.size(); ++i) {
    if (i > 0) {
      // Separators are written before a clause, so the choice depends on the clause that follows.
      // DROP COLUMN and then partitioning gives "DROP COLUMN `a`", a bare line end, and the
      // partition text; a second DROP COLUMN would put a comma there.
      const bool partition = std::holds_alternative<Partitioning>(statement.Clauses[i]) ||
                             std::holds_alternative<RemovePartitioning>(statement.Clauses[i]);
      text += partition ? "\r\n" : ",\r\n";
    }
    text += "   ";
    text += Render(statement.Clauses[i]);
  }
  text += ";";
  return text;
}

std::string Render(const std::vector<AlterTable>& statements) {
  std::string text;
  for (const AlterTable& statement : statements) {
    std::string one = Render(statement);
    if (one.empty()) continue;
    // Tests the text gathered so far rather than an index, so skipped empty statements leave no
    // stray separator at the start or between two others.
    if (!text.empty()) text += StatementSeparator;
    text += one;
  }
  return text;
}

}  // namespace qm::alter
