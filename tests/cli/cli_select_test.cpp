// --include, --exclude and --kinds end to end: the script and --execute leave
// out the same objects (their creates, alters and drops and their rows), and
// the option errors each exit 2 with one message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Builds a source and a destination whose objects differ in known ways, runs the command line on
// them with selection options, and checks the exit code, the output and what the server holds
// afterwards. MakeSource and MakeDestination fill the databases, Compare turns them into an
// argument list, and Names reads a database back as a sorted list for the assertions. One test
// applies a single selection by two routes to two equal destinations; the other passes option
// errors. The expected lists follow from the exact objects the two Make functions create, so a
// change there has to be carried into the assertions.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Objects chosen by how the selection treats them: orders and order_items match `order*`,
// orders_old matches it too but is excluded, customers matches no include, and products exists on
// both sides but has rows only here.
void MakeSource(const TestDatabase& source) {
  // Tables come before the views and the trigger, which refer to them.
  source.ExecAll({
      "CREATE TABLE orders (id int PRIMARY KEY, total int)",
      "CREATE TABLE order_items (id int PRIMARY KEY, order_id int)",
      "CREATE TABLE customers (id int PRIMARY KEY, name varchar(40))",
      "CREATE TABLE orders_old (id int)",
      "CREATE TABLE products (sku char(4) PRIMARY KEY)",
      "INSERT INTO products VALUES ('a'), ('b')",
      "INSERT INTO orders VALUES (1, 10)",
      "CREATE VIEW v_orders AS SELECT id FROM orders",
      "CREATE VIEW v_customers AS SELECT id FROM customers",
      "CREATE PROCEDURE p_orders() SELECT 1",
      "CREATE TRIGGER orders_ai AFTER INSERT ON orders FOR EACH ROW SET @n = 1",
  });
}

// stale, v_stale and p_stale exist only here, so an unrestricted comparison would want to drop
// them. customers.name is 20 wide against 40 in the source, a difference the first test later
// expects to find still in place.
void MakeDestination(const TestDatabase& destination) {
  destination.ExecAll({
      "CREATE TABLE customers (id int PRIMARY KEY, name varchar(20))",
      "CREATE TABLE orders_old (id int, note text)",
      "CREATE TABLE products (sku char(4) PRIMARY KEY)",
      "CREATE TABLE stale (id int)",
      "CREATE VIEW v_stale AS SELECT 1",
      "CREATE PROCEDURE p_stale() SELECT 2",
  });
}

// The caller's options go after the fixed ones; with an empty `more` the comparison covers
// everything.
std::vector<std::string> Compare(const TestDatabase& source, const TestDatabase& destination,
                                 std::vector<std::string> more) {
  std::vector<std::string> args = {"compare", "--quiet", "--source", ConnectionString(source.name()),
                                   "--destination", ConnectionString(destination.name())};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Keeps only the first column of each row, with SQL NULL turned into the text "NULL".
std::vector<std::string> Names(const TestDatabase& database, const std::string& sql) {
  auto connection = database.Connect();
  std::vector<std::string> names;
  for (const auto& row : QueryRows(connection.get(), sql)) names.push_back(row.at(0).value_or("NULL"));
  // Sorting makes the result independent of server order. The order is by byte: "order_items"
  // comes before "orders" because '_' is less than 's', and expected lists must be written that
  // way.
  std::sort(names.begin(), names.end());
  return names;
}

// SHOW FULL TABLES lists views as well as tables, which is why v_stale turns up among the expected
// tables.
std::vector<std::string> Tables(const TestDatabase& d) { return Names(d, "SHOW FULL TABLES"); }
std::vector<std::string> Routines(const TestDatabase& d) {
  // information_schema covers every schema on the server, so the query has to filter by this
  // database's name.
  return Names(d, "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '" + d.name() + "'");
}
std::vector<std::string> Triggers(const TestDatabase& d) { return Names(d, "SHOW TRIGGERS"); }

// The script run by the mariadb client on one destination and --execute on
// another, equal one: both leave the same database, changed where the
// options select and untouched elsewhere.
TEST(CliSelect, TheScriptAndExecuteLeaveOutTheSame) {
  TestDatabase source("cli_sel_src"), by_script("cli_sel_script"), by_execute("cli_sel_exec");
  MakeSource(source);
  MakeDestination(by_script);
  MakeDestination(by_execute);
  // An object must match an include, no exclude and a listed kind. v_stale matches `*stale*` but
  // falls to `v_*`; p_stale matches too, but procedure is not among the kinds; the trigger
  // orders_ai passes through `order*`. The two --kinds options add up.
  const std::vector<std::string> selection = {"--include", "order*", "--include", "*stale*", "--include", "products",
                                              "--exclude", "orders_old", "--exclude", "v_*",
                                              "--kinds", "table,trigger", "--kinds", "view", "--all-primary-keys"};

  CliResult script = RunCli(Compare(source, by_script, selection));
  // Exit code 1 means differences were found. The script is run further down, so the test stops
  // here on any other code.
  ASSERT_EQ(script.exit_code, 1) << script.err;
  for (const char* part : {"CREATE TABLE `orders`", "CREATE TABLE `order_items`", "DROP TABLE IF EXISTS `stale`",
                           "`.`products` VALUES", "`.`orders` VALUES", "orders_ai"}) {
    EXPECT_TRUE(Contains(script.out, part)) << "no " << part << " in\n" << script.out;
  }
  // These are substring checks, so "customers" also rules out v_customers.
  for (const char* part : {"customers", "orders_old", "v_orders", "v_stale", "p_orders", "p_stale"}) {
    EXPECT_FALSE(Contains(script.out, part)) << part << " in\n" << script.out;
  }
  std::string client_output;
  ASSERT_EQ(RunMariadbClient(by_script.name(), script.out, &client_output), 0) << client_output;

  std::vector<std::string> execute_args = selection;
  // The script goes to /dev/null because this route is judged by the state of the database.
  execute_args.insert(execute_args.end(), {"--execute", "--output", "/dev/null"});
  CliResult executed = RunCli(Compare(source, by_execute, execute_args));
  // The check after the run compares the selected part only: it matches.
  ASSERT_EQ(executed.exit_code, 0) << executed.err;

  // What was left out is as it was, on both.
  for (const TestDatabase* d : {&by_script, &by_execute}) {
    SCOPED_TRACE(d->name());
    // stale is dropped, orders and order_items are new, and orders_old and v_stale survive.
    // v_orders and v_customers must not have been created.
    EXPECT_EQ(Tables(*d), (std::vector<std::string>{"customers", "order_items", "orders", "orders_old", "products",
                                                    "v_stale"}));
    EXPECT_EQ(Routines(*d), std::vector<std::string>{"p_stale"});
    EXPECT_EQ(Triggers(*d), std::vector<std::string>{"orders_ai"});
    auto connection = d->Connect();
    // Both rows came from the source, as this table started empty in the destination.
    EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*) FROM products").at(0).at(0), "2");
    EXPECT_EQ(QueryRows(connection.get(), "SELECT COUNT(*) FROM orders").at(0).at(0), "1");
    // Still 20 and not the source's 40: the ALTER of an unselected table was not run.
    EXPECT_EQ(QueryRows(connection.get(), "SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
                                          "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'customers' AND "
                                          "COLUMN_NAME = 'name'")
                  .at(0)
                  .at(0),
              "20");
  }
  // The two destinations agree with each other, and the selected part agrees
  // with the source; the rest still differs.
  CliResult same = RunCli(Compare(by_script, by_execute, {"--all-primary-keys"}));
  // No selection here, so this also compares the objects that were left out.
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  CliResult again = RunCli(Compare(source, by_execute, selection));
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  CliResult everything = RunCli(Compare(source, by_execute, {}));
  // Without the selection the customers width and p_stale, among others, still differ. This shows
  // that the 0 above comes from the selection and not from everything having been copied.
  EXPECT_EQ(everything.exit_code, 1) << everything.err;
}

TEST(CliSelect, OptionErrorsExitTwoWithOneMessage) {
  TestDatabase source("cli_sel_err_a"), destination("cli_sel_err_b");
  MakeSource(source);
  MakeDestination(destination);
  // `message` is the complete standard error, final newline included.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"an unknown kind",
       {"--kinds", "table,tables"},
       "quillmere-cli: --kinds table,tables: unknown kind 'tables'; the kinds are table, view, procedure, function, "
       "trigger, event, sequence\n"},
      {"an empty kind", {"--kinds", "view,"}, "quillmere-cli: --kinds view,: an empty kind; the kinds are table, view, "
                                              "procedure, function, trigger, event, sequence\n"},
      {"a --data table excluded",
       {"--exclude", "prod*", "--data", "products:sku"},
       "quillmere-cli: --data products:sku: table `products` is left out by --include, --exclude or --kinds\n"},
      {"a --data table not included",
       {"--include", "orders", "--data", "products:sku"},
       "quillmere-cli: --data products:sku: table `products` is left out by --include, --exclude or --kinds\n"},
      {"a --data table whose kind is not listed",
       {"--kinds", "view", "--data", "products:sku"},
       "quillmere-cli: --data products:sku: table `products` is left out by --include, --exclude or --kinds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = RunCli(Compare(source, destination, c.args));
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    // Equality rather than a substring search, so a second message or a stray line fails the case.
    EXPECT_EQ(result.err, c.message);
  }
  // An unknown kind is named before anything is connected.
  CliResult unconnected = RunCli({"compare", "--source", "no-such-dsn", "--destination", "no-such-dsn", "--kinds",
                                  "index"});
  EXPECT_EQ(unconnected.exit_code, 2);
  // Had the connection been tried first, the error would be about the data source and not the
  // kind.
  EXPECT_TRUE(Contains(unconnected.err, "unknown kind 'index'")) << unconnected.err;
}

}  // namespace
}  // namespace qm::test
