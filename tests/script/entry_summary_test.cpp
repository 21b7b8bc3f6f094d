// The summary line: kinds and actions in a fixed order, whatever the order of
// the entries, and the losses that destroy data.
#include "script/entry_summary.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(EntrySummaryText, CountsByKindAndAction) {
  ScriptItem dropped{"old", "DROP TABLE IF EXISTS `old`;", EntryKind::Table, EntryAction::Drop};
  dropped.Losses = {{0, "destroys 3 rows of `old`", 3, false, true}};
  ScriptItem renamed{"t", "ALTER TABLE `t` CHANGE `a` `b` int", EntryKind::Table, EntryAction::Alter};
  renamed.Losses = {{0, "keeps the values of `a` under the name `b`", 0, false, false}};
  const ScriptList scripts = {
      {"rows", "INSERT ...", EntryKind::Rows, EntryAction::Insert},
      {"v", "DROP VIEW ...", EntryKind::View, EntryAction::Replace},
      dropped,
      {"n", "CREATE TABLE ...", EntryKind::Table, EntryAction::Create},
      renamed,
      {"p", "CREATE PROCEDURE ...", EntryKind::Procedure, EntryAction::Create},
  };
  EXPECT_EQ(EntrySummaryText(scripts),
            "6 entries: table 1 create, 1 alter, 1 drop; view 1 replace; procedure 1 create; rows 1 insert; "
            "1 statement destroys data");
  EXPECT_EQ(EntrySummaryText({}), "No differences: the destination matches the source");
  EXPECT_EQ(EntrySummaryText({{"x", "SELECT 1;"}}), "1 entry: unknown 1 unknown");
}

}  // namespace
}  // namespace qm
