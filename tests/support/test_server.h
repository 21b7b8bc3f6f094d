// Access to the private MariaDB server that the test fixture starts, and a
// uniquely named database per test that is dropped when the test ends.
//
// A missing server is a test failure, never a skip.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace qm::test {

struct ServerInfo {
  std::string port;
  std::string socket;
  std::string driver;  // full path of libmaodbc.so (or the driver's name)
};

// Reads the fixture's server.env (QUILLMERE_TEST_SERVER_FILE). Fails the
// current test (ADD_FAILURE) and returns an empty info when it is missing.
const ServerInfo& Server();

// A DSN-less connection string to the test server over TCP, as root, with an
// optional DATABASE key.
std::string ConnectionString(std::string_view database = "");
// The same over the unix socket.
std::string SocketConnectionString(std::string_view database = "");

// Opens a connection (ODBC selected first); fails the test and returns null
// when the server refuses.
std::unique_ptr<db::DbConnection> Connect(std::string_view database = "");

// Executes statements through `connection` and fails the test (with the
// statement and the server's message) when one fails.
void ExecOrFail(db::DbConnection* connection, std::string_view sql);
void ExecAllOrFail(db::DbConnection* connection, const std::vector<std::string>& statements);

// All rows of a query as texts ("NULL" never appears: NULL is nullopt).
std::vector<std::vector<std::optional<std::string>>> QueryRows(db::DbConnection* connection, std::string_view sql);
// The first value of a query that must give exactly one row ("NULL" for
// NULL); otherwise the test fails and the value is "<no row>".
std::string One(db::DbConnection* connection, std::string_view sql);

// Runs the mariadb command-line client against the test server (socket, root)
// with `args`; returns its exit code and, in `output`, what it printed.
int RunMariadbClient(const std::string& args, const std::string& input, std::string* output = nullptr);

// A database with a unique name (the tag plus a counter, the pid and a random
// part), created on construction and dropped on destruction.
class TestDatabase {
 public:
  explicit TestDatabase(std::string_view tag, std::string_view options = "");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& name() const { return name_; }
  // A connection whose current database is this one.
  std::unique_ptr<db::DbConnection> Connect() const;
  // Runs statements in this database on an admin connection.
  void Exec(std::string_view sql) const;
  void ExecAll(const std::vector<std::string>& statements) const;

 private:
  std::string name_;
};

// Unique name with the given prefix (for databases made by other means).
std::string UniqueName(std::string_view tag);

}  // namespace qm::test
