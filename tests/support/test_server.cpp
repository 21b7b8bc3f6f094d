/*
 * Gives tests their way to the MariaDB server: settings are read from a key=value file, turned
 * into ODBC connection strings and used to open connections through the db layer. The helpers that
 * run SQL record a gtest failure and carry on instead of throwing, so callers have to cope with a
 * null connection or a placeholder result. TestDatabase builds on them by opening a new connection
 * for each operation, with only its generated name linking one to the next.
 */
#include "support/test_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "db/quoting.h"

namespace qm::test {
namespace {

std::string Unquote(std::string v) {
  // The size check stops a lone quote from counting as both ends: "3307" in quotes becomes 3307,
  // while a single quote character stays as it is.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

ServerInfo LoadServer() {
  ServerInfo info;
  const char* file = std::getenv("QUILLMERE_TEST_SERVER_FILE");
  if (file == nullptr) return info;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so a value may itself contain '='. When a key is repeated, the last
    // line wins.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = Unquote(line.substr(eq + 1));
    if (key == "QM_PORT") info.port = value;
    if (key == "QM_SOCKET") info.socket = value;
    if (key == "QM_DRIVER") info.driver = value;
  }
  return info;
}

}  // namespace

const ServerInfo& Server() {
  // Loaded once per process, so later changes to the environment or the file go unseen. The port
  // check below runs on every call, so each test that needs the server fails, not just the first.
  static const ServerInfo info = LoadServer();
  if (info.port.empty()) {
    ADD_FAILURE() << "the test server is not running: QUILLMERE_TEST_SERVER_FILE ("
                  << (std::getenv("QUILLMERE_TEST_SERVER_FILE") ? std::getenv("QUILLMERE_TEST_SERVER_FILE") : "unset")
                  << ") names no server.env; run the tests through ctest";
  }
  return info;
}

std::string ConnectionString(std::string_view database) {
  const ServerInfo& s = Server();
  std::string c = "DRIVER={" + s.driver + "};SERVER=127.0.0.1;PORT=" + s.port + ";UID=root;PWD=;";
  // The braces keep a ';' inside the name from ending the value.
  if (!database.empty()) c += "DATABASE={" + std::string(database) + "};";
  return c;
}

std::string SocketConnectionString(std::string_view database) {
  const ServerInfo& s = Server();
  std::string c = "DRIVER={" + s.driver + "};SOCKET=" + s.socket + ";UID=root;PWD=;";
  if (!database.empty()) c += "DATABASE={" + std::string(database) + "};";
  return c;
}

std::unique_ptr<db::DbConnection> Connect(std::string_view database) {
  db::SelectOdbc();
  auto c = db::OpenConnectionString(ConnectionString(database));
  if (!c) ADD_FAILURE() << "cannot connect to the test server: " << db::LastErrorText();
  return c;
}

void ExecOrFail(db::DbConnection* connection, std::string_view sql) {
  if (!db::Execute(connection, sql)) {
    ADD_FAILURE() << "statement failed: " << sql << "\n  " << db::LastErrorText();
  }
}

void ExecAllOrFail(db::DbConnection* connection, const std::vector<std::string>& statements) {
  // A failed statement does not stop the ones after it.
  for (const auto& s : statements) ExecOrFail(connection, s);
}

std::vector<std::vector<std::optional<std::string>>> QueryRows(db::DbConnection* connection, std::string_view sql) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  if (!db::Query(connection, sql)) {
    ADD_FAILURE() << "query failed: " << sql << "\n  " << db::LastErrorText();
    return rows;
  }
  // The column count belongs to the result set, so it is read once, before the rows.
  int n = db::ColumnCount(connection);
  while (db::NextRow(connection)) {
    std::vector<std::optional<std::string>> row;
    for (int i = 0; i < n; ++i) row.push_back(db::ColumnValue(connection, i));
    rows.push_back(std::move(row));
  }
  db::FinishQuery(connection);
  return rows;
}

std::string One(db::DbConnection* connection, std::string_view sql) {
  const auto rows = QueryRows(connection, sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  // EXPECT_EQ does not leave the function, so the size is tested again before indexing.
  if (rows.size() != 1 || rows[0].empty()) return "<no row>";
  return rows[0][0].value_or("NULL");
}

int RunMariadbClient(const std::string& args, const std::string& input, std::string* output) {
  // A writable array, because mkstemp replaces the X's in place.
  char in_path[] = "/tmp/qm-client-in-XXXXXX";
  int fd = mkstemp(in_path);
  if (fd < 0) return -1;
  {
    // The inner scope closes the stream, which flushes the input to disk before the client reads
    // it.
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  close(fd);
  // The shell splits args into separate options, and 2>&1 puts the client's error messages into
  // the captured output.
  std::string cmd = "mariadb --no-defaults --socket='" + Server().socket + "' -uroot " + args + " < '" +
                    in_path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (p != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  }
  // pclose waits for the client, so the input file is removed only after use. It gives a wait
  // status, not an exit code: on Linux, exit code 1 arrives as 256. The -1 of a failed popen does
  // not count as a normal exit, so the result is -1 then too.
  int status = p ? pclose(p) : -1;
  unlink(in_path);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UniqueName(std::string_view tag) {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}();
  std::ostringstream s;
  // The counter separates names within a process, the pid and salt those of different processes,
  // e.g. qt_src_4211_90817_0.
  s << "qt_" << tag << "_" << getpid() << "_" << (salt % 100000) << "_" << counter++;
  return s.str();
}

TestDatabase::TestDatabase(std::string_view tag, std::string_view options) : name_(UniqueName(tag)) {
  auto c = test::Connect();
  if (c) ExecOrFail(c.get(), "CREATE DATABASE " + db::BackQuoted(name_) + " " + std::string(options));
}

TestDatabase::~TestDatabase() {
  // Opens directly instead of through test::Connect, so a refused connection or failed DROP during
  // cleanup adds no test failure.
  db::SelectOdbc();
  auto c = db::OpenConnectionString(ConnectionString());
  if (c) db::Execute(c.get(), "DROP DATABASE IF EXISTS " + db::BackQuoted(name_));
}

std::unique_ptr<db::DbConnection> TestDatabase::Connect() const {
  // Qualified because a plain Connect would name this member function.
  auto c = test::Connect();
  if (c && !db::Execute(c.get(), "USE " + db::BackQuoted(name_))) {
    ADD_FAILURE() << "USE " << name_ << " failed: " << db::LastErrorText();
  }
  return c;
}

void TestDatabase::Exec(std::string_view sql) const {
  // Session state such as SET variables or temporary tables ends with this call; statements that
  // share it belong in one ExecAll.
  auto c = Connect();
  if (c) ExecOrFail(c.get(), sql);
}

void TestDatabase::ExecAll(const std::vector<std::string>& statements) const {
  auto c = Connect();
  if (c) ExecAllOrFail(c.get(), statements);
}

}  // namespace qm::test
