// The review of a result from the command line: the JSON records a program
// parses, the diff of the definitions, the safety switch that refuses by the
// counted loss, and the summary on a terminal.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// The measured case: a table of 3 rows the source lacks, a column with 3
// values the source lacks, a column renamed in place, an empty table dropped.
struct ReviewPair {
  // orders is created with legacy_ref and then loses it, so the source keeps only id. Against the
  // destination this gives four entries: orders and contacts altered, newsletter_signups and
  // empty_one dropped.
  ReviewPair() : source("cli_review_a"), destination("cli_review_b") {
    source.ExecAll({"CREATE TABLE orders (id int, legacy_ref varchar(20))", "CREATE TABLE contacts (id int, phone varchar(20))"});
    source.Exec("ALTER TABLE orders DROP COLUMN legacy_ref");
    // orders has four rows, but the NULL in row 4 is not a lost value, so dropping legacy_ref
    // loses 3. fax and phone have the same type and position, and the tests expect them to be
    // treated as one renamed column.
    destination.ExecAll({"CREATE TABLE orders (id int, legacy_ref varchar(20))",
                         "INSERT INTO orders VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, NULL)",
                         "CREATE TABLE contacts (id int, fax varchar(20))", "INSERT INTO contacts VALUES (1, '555')",
                         "CREATE TABLE newsletter_signups (email varchar(80))",
                         "INSERT INTO newsletter_signups VALUES ('a'), ('b'), ('c')", "CREATE TABLE empty_one (x int)"});
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"compare", "--source", ConnectionString(source.name()), "--destination",
                                     ConnectionString(destination.name())};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  TestDatabase source, destination;
};

TEST(CliReview, JsonHoldsOneRecordPerEntryWithItsLoss) {
  ReviewPair pair;
  CliResult result = RunCli(pair.Args({"--format", "json"}));
  ASSERT_EQ(result.exit_code, 1) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["destination"]["database"], pair.destination.name());
  // Only the drop of newsletter_signups and the alter of orders destroy data; the rename keeps its
  // values and empty_one has no rows.
  EXPECT_EQ(report["summary"], "4 entries: table 2 alter, 2 drop; 2 statements destroy data");
  // Keyed by name, so the checks do not depend on the order of the entries. The size check must
  // come first, as operator[] would insert a null for an absent name.
  std::map<std::string, nlohmann::json> by_object;
  for (const nlohmann::json& entry : report["entries"]) by_object[entry["object"].get<std::string>()] = entry;
  ASSERT_EQ(by_object.size(), 4u) << result.out;

  const nlohmann::json& dropped = by_object["newsletter_signups"];
  EXPECT_EQ(dropped["kind"], "table");
  EXPECT_EQ(dropped["action"], "drop");
  EXPECT_EQ(dropped["statements"], nlohmann::json::array({"DROP TABLE IF EXISTS `newsletter_signups`;"}));
  EXPECT_TRUE(dropped["source_definition"].is_null());
  EXPECT_TRUE(ContainsText(dropped["destination_definition"].get<std::string>(), "CREATE TABLE `newsletter_signups`"));
  ASSERT_EQ(dropped["data_loss"].size(), 1u);
  EXPECT_EQ(dropped["data_loss"][0]["count"], 3);
  EXPECT_EQ(dropped["data_loss"][0]["estimated"], false);
  EXPECT_EQ(dropped["data_loss"][0]["statement"], 0);

  ASSERT_EQ(by_object["orders"]["data_loss"].size(), 1u);
  EXPECT_EQ(by_object["orders"]["data_loss"][0]["text"], "loses 3 non-NULL values of `orders`.`legacy_ref`");
  ASSERT_EQ(by_object["contacts"]["data_loss"].size(), 1u);
  // A rename is listed in data_loss as well, so the destroys flag has to be read to tell it from a
  // real loss.
  EXPECT_EQ(by_object["contacts"]["data_loss"][0]["destroys"], false);
  EXPECT_EQ(by_object["empty_one"]["data_loss"], nlohmann::json::array()) << "an empty table loses nothing";
}

// The script says above each statement what it destroys, and runs as it is
// through the mariadb client: the destination then matches the source.
TEST(CliReview, TheScriptSaysWhatEachStatementDestroys) {
  ReviewPair pair;
  CliResult result = RunCli(pair.Args({}));
  ASSERT_EQ(result.exit_code, 1) << result.err;
  // The first three parts run from the note across the line break into the statement, so a note
  // placed above the wrong statement does not match.
  for (const std::string& part : {
           std::string("-- destroys 3 rows of `newsletter_signups`\nDROP TABLE IF EXISTS `newsletter_signups`;\n"),
           std::string("-- loses 3 non-NULL values of `orders`.`legacy_ref`\nALTER TABLE `orders` \n"),
           std::string("-- keeps the values of `fax` under the name `phone`\nALTER TABLE `contacts` \n"),
           std::string("DROP TABLE IF EXISTS `empty_one`;\n"),
       }) {
    EXPECT_TRUE(ContainsText(result.out, part));
  }
  EXPECT_FALSE(ContainsText(result.out, "-- destroys 0"));
  std::string client_output;
  // This changes the destination, so the comparison below sees the result of the script; exit code
  // 0 means no differences.
  ASSERT_EQ(RunMariadbClient(pair.destination.name(), result.out, &client_output), 0) << client_output;
  EXPECT_EQ(RunCli(pair.Args({})).exit_code, 0) << "the script left differences";
}

TEST(CliReview, DiffOfAKnownPair) {
  TestDatabase source("cli_review_da"), destination("cli_review_db");
  source.Exec("CREATE TABLE t (id int NOT NULL, name varchar(40) DEFAULT NULL, PRIMARY KEY (id))");
  destination.Exec("CREATE TABLE t (id int NOT NULL, name varchar(20) DEFAULT NULL, PRIMARY KEY (id))");
  CliResult result = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                             ConnectionString(destination.name()), "--format", "diff"});
  ASSERT_EQ(result.exit_code, 1) << result.err;
  // Minus lines come from the destination and plus lines from the source, so the diff reads as the
  // change the destination needs. Both definitions have five lines and fit in one hunk, hence 1,5
  // on each side. The text is compared whole, including the int(11) and the table options that the
  // server adds to the definition.
  EXPECT_EQ(result.out,
            "--- destination/table/t\n"
            "+++ source/table/t\n"
            "@@ -1,5 +1,5 @@\n"
            " CREATE TABLE `t` (\n"
            "   `id` int(11) NOT NULL,\n"
            "-  `name` varchar(20) DEFAULT NULL,\n"
            "+  `name` varchar(40) DEFAULT NULL,\n"
            "   PRIMARY KEY (`id`)\n"
            " ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n");
}

// Refused by what the destination would lose, not by the statement kind: the
// empty table's DROP alone passes.
TEST(CliReview, SafeRefusesByTheCountedLoss) {
  ReviewPair pair;
  // The script is withheld as a whole: stdout stays empty though two of the four entries destroy
  // nothing.
  CliResult refused = RunCli(pair.Args({"--safe"}));
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(ContainsText(refused.err, "refused (--safe)"));
  EXPECT_TRUE(ContainsText(refused.err, "  newsletter_signups: destroys 3 rows of `newsletter_signups`\n"));
  EXPECT_TRUE(ContainsText(refused.err, "  orders: loses 3 non-NULL values of `orders`.`legacy_ref`\n"));
  EXPECT_FALSE(ContainsText(refused.err, "empty_one"));

  // The losses are 3 rows and 3 values, each below 4 although they add up to 6, so the limit
  // applies to each loss and not to the total.
  CliResult below = RunCli(pair.Args({"--safe-below-rows", "4", "--execute"}));
  EXPECT_EQ(below.exit_code, 0) << below.err;  // the destination, compared again, matches
  // The pair now matches, so --safe has nothing to refuse; this run depends on the execution
  // above.
  CliResult after = RunCli(pair.Args({"--safe"}));
  EXPECT_EQ(after.exit_code, 0) << "the executed script left differences: " << after.out;

  // A fresh pair is needed, as the first one no longer differs. The source is empty, so the drop
  // is the only entry.
  TestDatabase source("cli_review_ea"), destination("cli_review_eb");
  destination.Exec("CREATE TABLE nothing_in_it (x int)");
  CliResult empty = RunCli({"compare", "--source", ConnectionString(source.name()), "--destination",
                            ConnectionString(destination.name()), "--safe"});
  EXPECT_EQ(empty.exit_code, 1) << empty.err;
  EXPECT_TRUE(ContainsText(empty.out, "DROP TABLE IF EXISTS `nothing_in_it`;"));
}

TEST(CliReview, TheSummaryGoesToATerminal) {
  ReviewPair pair;
  // The third argument puts stderr on a pseudo-terminal. The expected texts contain no line break,
  // which a terminal by default turns into a carriage return and a newline.
  CliResult shown = RunCli(pair.Args({}), {}, true);
  EXPECT_EQ(shown.exit_code, 1) << shown.err;
  EXPECT_TRUE(ContainsText(shown.err, "quillmere-cli: 4 entries: table 2 alter, 2 drop; 2 statements destroy data"));
  TestDatabase same_a("cli_review_sa"), same_b("cli_review_sb");
  CliResult none = RunCli({"compare", "--source", ConnectionString(same_a.name()), "--destination",
                           ConnectionString(same_b.name())},
                          {}, true);
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_TRUE(ContainsText(none.err, "No differences: the destination matches the source"));
}

}  // namespace
}  // namespace qm::test
