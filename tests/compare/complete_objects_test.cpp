// The complete rules for views, routines, triggers, events and sequences,
// through the whole pipeline: what they find that the classic rules leave
// out, that one pass of their script converges, and what becomes of the
// DEFINER of the objects the script creates.
#include <gtest/gtest.h>

#include "compare/comparison.h"
#include "compare_fixture.h"
#include "db/quoting.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::ContainsText;

ScriptList Compare(db::DbConnection* source, db::DbConnection* destination, ComparisonRules rules) {
  ScriptList scripts;
  test::RecordingResultView view;
  ComparisonOptions options;
  options.rules = rules;
  Status s = RunComparison(source, destination, "", "", {}, options, scripts, view);
  EXPECT_TRUE(s.ok()) << s.message();
  return scripts;
}

// Differences the classic rules do not see (or do not look for): the
// complete ones script them, and one pass leaves nothing.
TEST(CompleteObjectRules, FindWhatTheClassicRulesLeaveAndConvergeInOnePass) {
  struct Case {
    const char* name;
    std::vector<std::string> source;
    std::vector<std::string> destination;
    std::vector<std::pair<std::string, EntryKind>> entries;  // name and kind of the complete rules' entries
    std::string check;     // a query on the destination afterwards
    std::string expected;  // its one value
  } cases[] = {
      {"a view's SQL SECURITY",
       {"CREATE TABLE t (id int)", "CREATE SQL SECURITY INVOKER VIEW v AS SELECT id FROM t"},
       {"CREATE TABLE t (id int)", "CREATE SQL SECURITY DEFINER VIEW v AS SELECT id FROM t"},
       {{"v", EntryKind::View}},
       "SELECT SECURITY_TYPE FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'v'",
       "INVOKER"},
      {"a sequence only in the source",
       {"CREATE SEQUENCE s START WITH 100 INCREMENT BY 5"},
       {},
       {{"s", EntryKind::Sequence}},
       "SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 's'",
       "SEQUENCE"},
      // The source has handed out numbers (and cached 1,000 of them): the
      // created sequence goes on after them.
      {"a sequence the source has used",
       {"CREATE SEQUENCE s START WITH 100 INCREMENT BY 5", "DO NEXTVAL(s)"},
       {},
       {{"s", EntryKind::Sequence}},
       "SELECT NEXTVAL(s)",
       "5100"},
      {"a changed sequence",
       {"CREATE SEQUENCE s START WITH 100 INCREMENT BY 5"},
       {"CREATE SEQUENCE s START WITH 1"},
       {{"s", EntryKind::Sequence}},
       "SELECT NEXTVAL(s)",
       "100"},
      {"a sequence only in the destination",
       {},
       {"CREATE SEQUENCE s"},
       {{"s", EntryKind::Sequence}},
       "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()",
       "0"},
      {"an event only in the source",
       {"CREATE TABLE t (id int)",
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM t"},
       {"CREATE TABLE t (id int)"},
       {{"e", EntryKind::Event}},
       "SELECT INTERVAL_FIELD FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE()",
       "DAY"},
      {"a changed event",
       {"CREATE TABLE t (id int)",
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM t"},
       {"CREATE TABLE t (id int)",
        "CREATE EVENT e ON SCHEDULE EVERY 1 HOUR STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM t"},
       {{"e", EntryKind::Event}},
       "SELECT INTERVAL_FIELD FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE()",
       "DAY"},
      // The same STARTS text means another moment in another zone.
      {"an event defined in another time zone",
       {"CREATE TABLE t (id int)", "SET time_zone = '+05:00'",
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM t",
        "SET time_zone = '+00:00'"},
       {"CREATE TABLE t (id int)",
        "CREATE EVENT e ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM t"},
       {{"e", EntryKind::Event}},
       "SELECT CONCAT(TIME_ZONE, ' ', STARTS) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE()",
       "+05:00 2030-01-01 00:00:00"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(k.source);
    pair.Destination(k.destination);

    EXPECT_EQ(test::Entries(Compare(pair.source.get(), pair.destination.get(), ComparisonRules::Classic)),
              std::vector<test::Entry>{});
    ScriptList scripts = Compare(pair.source.get(), pair.destination.get(), ComparisonRules::Complete);
    std::vector<std::pair<std::string, EntryKind>> entries;
    for (const ScriptItem& item : scripts) entries.emplace_back(item.ObjectName, item.Kind);
    EXPECT_EQ(entries, k.entries);
    EXPECT_EQ(test::ExecuteEntries(pair.destination.get(), scripts), std::vector<std::string>{});
    EXPECT_EQ(test::One(pair.destination.get(), k.check), k.expected);
    EXPECT_EQ(test::Entries(Compare(pair.source.get(), pair.destination.get(), ComparisonRules::Complete)),
              std::vector<test::Entry>{});
  }
}

// The source's objects are defined by an account of their own. Where it
// exists on the destination and the destination's account may name it, the
// created objects keep it; where not, the entry says which account they get.
TEST(CompleteObjectRules, CreatedObjectsKeepTheirDefinerWhereTheDestinationAllows) {
  test::TestAccount owner({});
  const std::string definer = db::BackQuoted(owner.name) + "@`%`";
  const std::string missing = db::BackQuoted(test::UniqueName("gone")) + "@`%`";
  auto objects = [](const std::string& account) {
    return std::vector<std::string>{
        "CREATE TABLE t (id int)",
        "CREATE TABLE log (id int)",
        "CREATE DEFINER=" + account + " SQL SECURITY DEFINER VIEW v AS SELECT id FROM t",
        "CREATE DEFINER=" + account + " PROCEDURE p() SELECT id FROM t",
        "CREATE DEFINER=" + account + " TRIGGER tr AFTER INSERT ON t FOR EACH ROW INSERT INTO log VALUES (NEW.id)",
        "CREATE DEFINER=" + account +
            " EVENT e ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM log",
    };
  };
  const std::vector<std::string> kinds = {"VIEW", "PROCEDURE", "TRIGGER", "EVENT"};
  const std::vector<std::string> names = {"v", "p", "tr", "e"};

  struct Case {
    const char* name;
    std::string account;       // the source objects' DEFINER
    bool limited_destination;  // the destination connects with an account lacking SET USER
    std::string kept;          // the DEFINER the destination's objects get, "" for the executing account
    std::string note;          // a part of every entry's note, "" for none
  } cases[] = {
      {"the account exists", definer, false, definer, ""},
      {"the account is missing", missing, false, "", "the account " + missing + " does not exist on the destination"},
      {"the destination's account may not name it", definer, true, "", "may not name another DEFINER"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::DatabasePair pair;
    ASSERT_TRUE(pair.source && pair.destination);
    pair.Source(objects(k.account));
    pair.Destination({"CREATE TABLE t (id int)", "CREATE TABLE log (id int)"});
    std::unique_ptr<test::TestAccount> deployer;
    db::DbConnection* destination = pair.destination.get();
    std::unique_ptr<db::DbConnection> limited;
    if (k.limited_destination) {
      deployer = std::make_unique<test::TestAccount>(
          std::vector<std::string>{"ALL PRIVILEGES ON " + db::BackQuoted(pair.destination_db.name()) + ".*"});
      limited = deployer->Connect(pair.destination_db.name());
      ASSERT_TRUE(limited);
      destination = limited.get();
    }
    ScriptList scripts = Compare(pair.source.get(), destination, ComparisonRules::Complete);
    ASSERT_EQ(scripts.size(), 4u);
    for (const ScriptItem& item : scripts) {
      SCOPED_TRACE(item.ObjectName);
      if (k.note.empty()) {
        EXPECT_EQ(item.Note, "");
      } else {
        EXPECT_TRUE(ContainsText(item.Note, k.note));
        EXPECT_TRUE(ContainsText(item.Note, "the account that executes the script becomes its DEFINER"));
      }
    }
    EXPECT_EQ(test::ExecuteEntries(destination, scripts), std::vector<std::string>{});
    const std::string executing =
        k.limited_destination ? db::BackQuoted(deployer->name) + "@`%`" : std::string("`root`@`127.0.0.1`");
    for (size_t i = 0; i < kinds.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const std::string text = test::ServerCreateText(destination, names[i], kinds[i]);
      const std::string want = "DEFINER=" + (k.kept.empty() ? executing : k.kept) + " ";
      EXPECT_TRUE(ContainsText(text, want));
    }
    // The DEFINER is no difference: nothing is left either way.
    EXPECT_EQ(test::Entries(Compare(pair.source.get(), destination, ComparisonRules::Complete)),
              std::vector<test::Entry>{});
  }
}

}  // namespace
}  // namespace qm
