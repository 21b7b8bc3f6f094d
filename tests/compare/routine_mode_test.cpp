// A routine's or trigger's body is read under the sql_mode it was created
// with. A copy created under another mode can behave differently (|| as OR
// instead of concatenation) or not parse at all (double-quoted names), so the
// script creates it under the source object's own mode.
#include <gtest/gtest.h>

#include "compare/comparison.h"
#include "compare/object_comparison.h"
#include "db/catalogue.h"
#include "execute/executor.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"

namespace qm {
namespace {

using test::ContainsText;

// Held as a std::string so the expected scripts can be built with +; adjacent pieces would not
// join if both were plain character pointers.
const std::string Sep(StatementSeparator);

// The object's mode matters for the FUNCTION and TRIGGER cases, while a VIEW passes through
// untouched even when the modes differ. A wrapped script is four statements, save, set, create,
// restore, with a separator between them and none at the end.
TEST(CreateUnderMode, WrapsOnlyRoutinesAndTriggersWhoseModeDiffers) {
  const std::string create = "CREATE FUNCTION `g`() RETURNS int(11)\nRETURN 1;";
  struct Case {
    const char* name;
    const char* kind;
    // An empty object_mode is a real value, not "unknown": against STRICT_TRANS_TABLES it must
    // give SET SESSION sql_mode = ''.
    std::string object_mode, session_mode, expected;
  } cases[] = {
      {"same mode: unchanged", "FUNCTION", "STRICT_TRANS_TABLES", "STRICT_TRANS_TABLES", create},
      {"view: unchanged", "VIEW", "", "STRICT_TRANS_TABLES", create},
      {"other mode: wrapped", "FUNCTION", "PIPES_AS_CONCAT", "STRICT_TRANS_TABLES",
       "SET @quillmere_saved_sql_mode = @@SESSION.sql_mode;" + Sep + "SET SESSION sql_mode = 'PIPES_AS_CONCAT';" +
           Sep + create + Sep + "SET SESSION sql_mode = @quillmere_saved_sql_mode;"},
      {"empty object mode is a mode too", "TRIGGER", "", "STRICT_TRANS_TABLES",
       "SET @quillmere_saved_sql_mode = @@SESSION.sql_mode;" + Sep + "SET SESSION sql_mode = '';" + Sep + create +
           Sep + "SET SESSION sql_mode = @quillmere_saved_sql_mode;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(CreateUnderMode(create, k.kind, k.object_mode, k.session_mode), k.expected);
  }
}

struct ModeCase {
  const char* name;
  // Pasted between single quotes into a SET statement, so it may be a comma-separated list but
  // must not hold a quote.
  std::string mode;
  std::vector<std::string> source;  // created under `mode`
  std::string check;                // on the destination after the copy
  std::string expected;
};

// The result shows which mode the copy was created under: read without PIPES_AS_CONCAT, 'a' || 'b'
// is a logical OR of two zero-valued strings and g() would give 0 instead of ab.
TEST(RoutineMode, CopiesBehaveAsTheSourceAndConverge) {
  const ModeCase cases[] = {
      {"|| concatenates under PIPES_AS_CONCAT", "PIPES_AS_CONCAT",
       {"CREATE FUNCTION g() RETURNS VARCHAR(20) DETERMINISTIC RETURN 'a' || 'b'"}, "SELECT g()", "ab"},
      {"double-quoted names under ANSI_QUOTES", "ANSI_QUOTES,STRICT_TRANS_TABLES",
       {"CREATE TABLE t (id INT PRIMARY KEY, n INT)",
        "CREATE TRIGGER \"trg\" BEFORE INSERT ON \"t\" FOR EACH ROW SET NEW.n = NEW.id * 2",
        "CREATE FUNCTION \"f\"() RETURNS INT DETERMINISTIC RETURN 7"},
       "SELECT f()", "7"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::TestDatabase source("msrc"), destination("mdst");
    {
      // The special mode is set on a session of its own. The comparison's sessions are opened
      // later and start with the server's default, so they cannot get the object's mode by
      // accident.
      auto c = source.Connect();
      ASSERT_TRUE(c);
      test::ExecOrFail(c.get(), "SET SESSION sql_mode = '" + k.mode + "'");
      test::ExecAllOrFail(c.get(), k.source);
    }
    auto src = source.Connect();
    auto dst = destination.Connect();
    ASSERT_TRUE(src && dst);
    ScriptList scripts;
    test::RecordingResultView view;
    Status s = RunComparison(src.get(), dst.get(), source.name(), destination.name(), {}, scripts, view);
    ASSERT_TRUE(s.ok()) << s.message();
    ASSERT_FALSE(scripts.empty());
    ExecutionState state;
    // The entries share one destination session, so a mode that one of them failed to restore
    // would still be in force for the next and for the checks below.
    for (const ScriptItem& item : scripts) {
      EXPECT_EQ(RunStatements(dst.get(), item.CommandText, state), 0) << state.ItemErrorText;
    }
    auto rows = test::QueryRows(dst.get(), k.check);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], k.expected);
    // The session's own mode is back after the entries.
    auto mode = test::QueryRows(dst.get(), "SELECT @@SESSION.sql_mode");
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_FALSE(ContainsText(mode[0][0].value_or(""), "ANSI_QUOTES"));
    EXPECT_FALSE(ContainsText(mode[0][0].value_or(""), "PIPES_AS_CONCAT"));

    ScriptList again;
    s = RunComparison(src.get(), dst.get(), source.name(), destination.name(), {}, again, view);
    ASSERT_TRUE(s.ok()) << s.message();
    // The message calls front() on the list, which is valid because gtest evaluates it just when
    // the check fails, that is, when the list has an entry.
    EXPECT_TRUE(again.empty()) << again.front().ObjectName << ": " << again.front().CommandText;
  }
}

}  // namespace
}  // namespace qm
