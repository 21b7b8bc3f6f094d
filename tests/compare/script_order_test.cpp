// The order of a whole comparison's script: one pass, run from top to bottom
// as the executor runs it (foreign-key checks off, statement by statement),
// must be accepted by the server and leave nothing for the next comparison,
// and rows copied by the script must not fire the triggers it creates.
#include <gtest/gtest.h>

#include <random>

#include "compare/comparison.h"
#include "compare/script_order.h"
#include "compare_fixture.h"
#include "data/data_table_selection.h"

namespace qm {
namespace {

// Runs the comparison and its script once; returns the statements the server
// rejected.
std::vector<std::string> RunOnePass(test::DatabasePair& pair, const DataTableSelection& selection,
                                    ScriptList& scripts) {
  test::RecordingResultView view;
  Status s = RunComparison(pair.source.get(), pair.destination.get(), "", "", selection, scripts, view);
  EXPECT_TRUE(s.ok()) << s.message();
  return test::ExecuteEntries(pair.destination.get(), scripts);
}

std::vector<test::Entry> Compare(test::DatabasePair& pair, const DataTableSelection& selection) {
  ScriptList scripts;
  test::RecordingResultView view;
  Status s = RunComparison(pair.source.get(), pair.destination.get(), "", "", selection, scripts, view);
  EXPECT_TRUE(s.ok()) << s.message();
  return test::Entries(scripts);
}

TEST(ScriptOrder, OnePassIsAcceptedAndLeavesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> destination;
  } cases[] = {
      {"a view reading a view that comes later in name order",
       {"CREATE TABLE t (id int PRIMARY KEY, n int)", "CREATE VIEW z_base AS SELECT id, n FROM t WHERE n > 0",
        "CREATE VIEW a_top AS SELECT id FROM z_base WHERE n > 5",
        "CREATE VIEW m_mid AS SELECT a_top.id FROM a_top JOIN z_base USING (id)"},
       {"CREATE TABLE t (id int PRIMARY KEY, n int)"}},
      {"a new view reading a changed view that gains a column",
       {"CREATE TABLE t (id int PRIMARY KEY, n int)", "CREATE VIEW z_changed AS SELECT id, n * 2 AS twice FROM t",
        "CREATE VIEW a_new AS SELECT id, twice FROM z_changed"},
       {"CREATE TABLE t (id int PRIMARY KEY, n int)", "CREATE VIEW z_changed AS SELECT id FROM t"}},
      {"a table replaces a view of the same name",
       {"CREATE TABLE t (id int PRIMARY KEY)", "CREATE TABLE report (id int PRIMARY KEY, total int)"},
       {"CREATE TABLE t (id int PRIMARY KEY)", "CREATE VIEW report AS SELECT id, id AS total FROM t"}},
      {"a view replaces a table of the same name",
       {"CREATE TABLE t (id int PRIMARY KEY)", "CREATE VIEW report AS SELECT id, id AS total FROM t"},
       {"CREATE TABLE t (id int PRIMARY KEY)", "CREATE TABLE report (id int PRIMARY KEY, total int)"}},
      {"tables whose names differ in letter case, with foreign keys of the same name",
       {"CREATE TABLE customer (id int PRIMARY KEY)",
        "CREATE TABLE orders (id int PRIMARY KEY, cid int, CONSTRAINT fk_customer FOREIGN KEY (cid) "
        "REFERENCES customer (id))"},
       {"CREATE TABLE customer (id int PRIMARY KEY)",
        "CREATE TABLE Orders (id int PRIMARY KEY, cid int, CONSTRAINT fk_customer FOREIGN KEY (cid) "
        "REFERENCES customer (id))"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(k.source);
    pair.Destination(k.destination);
    ScriptList scripts;
    EXPECT_EQ(RunOnePass(pair, {}, scripts), std::vector<std::string>{});
    EXPECT_EQ(Compare(pair, {}), std::vector<test::Entry>{});
  }
}

// Generated families of views, each reading up to two others, named so that
// name order and reading order disagree; the destination holds some of them
// (some changed) and views of its own. One pass must do.
TEST(ScriptOrder, GeneratedViewFamiliesConvergeInOnePass) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int count = 10;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(std::string(1, static_cast<char>('a' + rng() % 26)) + "_v" +
                                                     std::to_string(i));
    std::vector<std::string> source = {"CREATE TABLE t (id int PRIMARY KEY, n int)"};
    std::vector<std::string> destination = source;
    for (int i = 0; i < count; ++i) {
      // Reads the table or up to two of the views made before it.
      std::string body = "SELECT id, n FROM t";
      if (i > 0 && rng() % 4 != 0) {
        const std::string& a = names[rng() % i];
        const std::string& b = names[rng() % i];
        body = a == b ? "SELECT id, n + 1 AS n FROM " + a
                      : "SELECT x.id, x.n + y.n AS n FROM " + a + " x JOIN " + b + " y USING (id)";
      }
      source.push_back("CREATE VIEW " + names[i] + " AS " + body);
      switch (rng() % 3) {
        case 0:  // the destination lacks it
          break;
        case 1:  // the same
          destination.push_back("CREATE VIEW " + names[i] + " AS " + body);
          break;
        default:  // another definition, with the same columns
          destination.push_back("CREATE VIEW " + names[i] + " AS SELECT id, n * 2 AS n FROM t");
          break;
      }
    }
    destination.push_back("CREATE VIEW zz_only_here AS SELECT id FROM t");
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(source);
    // A view that reads one the destination lacks cannot be made there: the
    // server refuses it, and the destination lacks that one too.
    for (const std::string& statement : destination) (void)db::Execute(pair.destination.get(), statement);
    ScriptList scripts;
    EXPECT_EQ(RunOnePass(pair, {}, scripts), std::vector<std::string>{});
    EXPECT_EQ(Compare(pair, {}), std::vector<test::Entry>{});
  }
}

// The shop's case: an order's trigger lowers the stock and writes a log row.
// The source's stock already shows its orders; copying the orders must not
// lower it again on the destination, whether the trigger is new there or
// replaces another one.
TEST(ScriptOrder, CopiedRowsDoNotFireTheTriggersTheScriptCreates) {
  const std::vector<std::string> tables = {
      "CREATE TABLE stock (item int PRIMARY KEY, n int)",
      "CREATE TABLE orders (id int PRIMARY KEY, item int)",
      "CREATE TABLE order_log (id int AUTO_INCREMENT PRIMARY KEY, order_id int)",
  };
  const std::string trigger =
      "CREATE TRIGGER order_placed AFTER INSERT ON orders FOR EACH ROW BEGIN "
      "UPDATE stock SET n = n - 1 WHERE item = NEW.item; INSERT INTO order_log (order_id) VALUES (NEW.id); END";
  struct Case {
    const char* name;
    std::vector<std::string> destination_trigger;
  } cases[] = {
      {"a new trigger", {}},
      {"a changed trigger",
       {"CREATE TRIGGER order_placed AFTER INSERT ON orders FOR EACH ROW "
        "INSERT INTO order_log (order_id) VALUES (-NEW.id)"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Both(tables);
    pair.Source({trigger, "INSERT INTO stock VALUES (1, 10)", "INSERT INTO orders VALUES (1, 1), (2, 1), (3, 1)"});
    // The destination's stock and log as the source's now are.
    pair.Destination({"INSERT INTO stock VALUES (1, 7)", "INSERT INTO order_log (order_id) VALUES (1), (2), (3)"});
    pair.Destination(k.destination_trigger);
    DataTableSelection selection;
    ASSERT_EQ(AddDataTable(selection, "orders", {"id"}), AddDataTableResult::Added);

    ScriptList scripts;
    EXPECT_EQ(RunOnePass(pair, selection, scripts), std::vector<std::string>{});
    EXPECT_EQ(test::One(pair.destination.get(), "SELECT COUNT(*) FROM orders"), "3");
    EXPECT_EQ(test::One(pair.destination.get(), "SELECT n FROM stock"), "7");
    EXPECT_EQ(test::One(pair.destination.get(), "SELECT COUNT(*) FROM order_log"), "3");
    // The source's trigger is in place for what comes after the script.
    EXPECT_EQ(test::One(pair.destination.get(),
                    "SELECT LOCATE('UPDATE stock', ACTION_STATEMENT) > 0 FROM information_schema.TRIGGERS "
                    "WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = 'order_placed'"),
              "1");
    EXPECT_EQ(Compare(pair, selection), std::vector<test::Entry>{});
  }
}

// The phases on a hand-made list: the reason of each is in script_order.cpp.
TEST(ScriptOrder, PhasesKeepTheStepsOrderWithinThem) {
  auto item = [](const char* name, EntryKind kind, EntryAction action, std::string command = "x",
                 std::string source = {}) {
    return ScriptItem{name, std::move(command), kind, action, std::move(source), {}};
  };
  const std::string separator(StatementSeparator);
  ScriptList scripts = {
      item("t_new", EntryKind::Table, EntryAction::Create),
      item("t_old", EntryKind::Table, EntryAction::Drop),
      item("t_alt", EntryKind::Table, EntryAction::Alter),
      item("s_new", EntryKind::Sequence, EntryAction::Create),
      item("f", EntryKind::Function, EntryAction::Create),
      item("trg_new", EntryKind::Trigger, EntryAction::Create),
      item("v_a", EntryKind::View, EntryAction::Create, "x", "CREATE VIEW `v_a` AS select `v_b`.`id` from `v_b`"),
      item("v_b", EntryKind::View, EntryAction::Create, "x", "CREATE VIEW `v_b` AS select 'v_a' AS `id`"),
      item("v_old", EntryKind::View, EntryAction::Drop),
      item("trg_old", EntryKind::Trigger, EntryAction::Drop),
      item("trg_chg", EntryKind::Trigger, EntryAction::Replace, "DROP T;" + separator + "CREATE T"),
      item("orders", EntryKind::Rows, EntryAction::Insert),
  };
  OrderScript(scripts);
  std::vector<test::Entry> expected = {
      {"v_old", "x"},      {"trg_old", "x"},  {"trg_chg", "DROP T;"}, {"t_old", "x"},     {"s_new", "x"},
      {"t_new", "x"},      {"t_alt", "x"},    {"f", "x"},             {"v_b", "x"},       {"v_a", "x"},
      {"orders", "x"},     {"trg_new", "x"},  {"trg_chg", "CREATE T"},
  };
  EXPECT_EQ(test::Entries(scripts), expected);
  EXPECT_EQ(scripts[2].Action, EntryAction::Drop);
  EXPECT_EQ(scripts[12].Action, EntryAction::Create);

  // Without rows to copy a changed trigger stays one entry.
  ScriptList no_rows = {item("trg_chg", EntryKind::Trigger, EntryAction::Replace, "DROP T;" + separator + "CREATE T")};
  OrderScript(no_rows);
  ASSERT_EQ(no_rows.size(), 1u);
  EXPECT_EQ(no_rows[0].Action, EntryAction::Replace);
}

}  // namespace
}  // namespace qm
