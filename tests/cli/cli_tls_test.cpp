// TLS to the server: a private server of its own with a certificate made for
// this run (a CA, and a server certificate for 127.0.0.1 that it signs), an
// account that may only connect over TLS, and quillmere-cli's --ssl-* options
// and the defaults file's ssl-* settings against it: the right CA connects, a
// wrong CA is refused, and verifying the name refuses "localhost", which the
// certificate does not name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/test_server.h"

namespace qm::test {
namespace {

// Runs a shell command; its output goes to `log`. True on exit status 0.
bool Shell(const std::string& command, const std::string& log) {
  // Appends, so the output of successive steps collects in one log. The path is placed in single
  // quotes and must not contain one itself.
  return std::system((command + " >>'" + log + "' 2>&1").c_str()) == 0;
}

// One server and one set of certificates serve the whole suite, so the state is static and tests
// only read it.
class CliTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/qm-cli-tls-XXXXXX";
    // mkdtemp replaces the X's in place, which needs a writable array. dir_ is set only on
    // success, and the teardown relies on that.
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string log = dir_ + "/setup.log";
    const std::string d = "'" + dir_ + "'";
    WriteFile(dir_ + "/server.ext", "subjectAltName=IP:127.0.0.1\n");
    // The order matters: the CA must exist before it signs, the request before it is signed, and
    // the signed certificate before the server starts. -nodes leaves the keys without a
    // passphrase, so nothing prompts.
    const std::vector<std::string> steps = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quillmere test CA' -keyout " + d +
            "/ca.key -out " + d + "/ca.pem",
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Some other CA' -keyout " + d +
            "/other.key -out " + d + "/other.pem",
        "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + d + "/server.key -out " + d +
            "/server.csr",
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial " +
            "-days 2 -extfile " + d + "/server.ext -out " + d + "/server.pem",
        "QM_SERVER_OPTIONS='--ssl-ca=" + dir_ + "/ca.pem --ssl-cert=" + dir_ + "/server.pem --ssl-key=" + dir_ +
            "/server.key --innodb-buffer-pool-size=32M' " + Script() + " start " + d + "/server",
    };
    for (const std::string& step : steps) {
      ASSERT_TRUE(Shell(step, log)) << step << "\n" << ReadFile(log);
    }
    std::ifstream env(dir_ + "/server/server.env");
    // Takes the text after the prefix, whose length is the substr argument: "QM_PORT=" has 8
    // characters, so "QM_PORT=3310" gives "3310".
    for (std::string line; std::getline(env, line);) {
      if (line.rfind("QM_PORT=", 0) == 0) port_ = line.substr(8);
      if (line.rfind("QM_SOCKET=", 0) == 0) socket_ = line.substr(10);
    }
    // A missing server.env makes the loop run zero times and is caught here.
    ASSERT_FALSE(port_.empty()) << ReadFile(log);
    // Table t exists only in tls_a, so a comparison that connects always finds a difference. The
    // text is passed to the shell in double quotes, so it must not contain any.
    const std::string sql =
        "CREATE DATABASE tls_a; CREATE DATABASE tls_b; CREATE TABLE tls_a.t (id INT PRIMARY KEY); "
        "CREATE USER tls_only@'%' IDENTIFIED BY 'Tls-Pw-1' REQUIRE SSL; "
        "GRANT ALL ON tls_a.* TO tls_only@'%'; GRANT ALL ON tls_b.* TO tls_only@'%'; "
        "GRANT SELECT ON mysql.proc TO tls_only@'%'";
    // Root connects through the socket, since the TLS-only account does not exist yet.
    ASSERT_TRUE(Shell("mariadb --no-defaults -uroot -S '" + socket_ + "' -e \"" + sql + "\"", log)) << ReadFile(log);
  }

  static void TearDownTestSuite() {
    // Without a folder there is nothing to stop or remove.
    if (dir_.empty()) return;
    // The server is stopped before its folder is deleted. Output goes to /dev/null because
    // setup.log lies in that folder.
    Shell(Script() + " stop '" + dir_ + "/server'", "/dev/null");
    Shell("rm -rf '" + dir_ + "'", "/dev/null");
  }

  static std::string Script() {
    const char* source = std::getenv("QUILLMERE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/scripts/mariadb-server.sh";
  }

  // The TLS-only account over TCP, with its password, no TLS keys.
  static std::string Conn(const std::string& database, const std::string& host = "127.0.0.1") {
    // The driver comes from the shared test server, but the port is the private server's.
    return "DRIVER={" + Server().driver + "};SERVER=" + host + ";PORT=" + port_ +
           ";UID=tls_only;PWD=Tls-Pw-1;DATABASE=" + database + ";";
  }

  static std::string dir_, port_, socket_;
};

std::string CliTls::dir_, CliTls::port_, CliTls::socket_;

TEST_F(CliTls, TheRightCaConnectsAWrongOneIsRefused) {
  const std::string ca = dir_ + "/ca.pem", other = dir_ + "/other.pem";
  const std::string cnf = dir_ + "/tls.cnf";
  // The same two settings as the options, to be read through --defaults-file.
  WriteFile(cnf, "[client]\nssl-ca=" + ca + "\nssl-verify-server-cert\n");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int exit_code;
    std::string part;  // in stderr when refused
    std::string host = "127.0.0.1";
  };
  // Exit code 1 means the run connected and found the missing table; 2 means the connection was
  // refused. The last two cases differ only in --ssl-verify-server-cert, so the name check alone
  // decides between them.
  const std::vector<Case> cases = {
      {"without TLS the account is refused", {}, 2, "Access denied"},
      {"--ssl-ca with the CA that signed the server's certificate", {"--ssl-ca", ca}, 1, ""},
      {"the same, and the name verified", {"--ssl-ca", ca, "--ssl-verify-server-cert"}, 1, ""},
      {"the defaults file's ssl-ca and ssl-verify-server-cert", {"--defaults-file", cnf}, 1, ""},
      {"a CA that did not sign it", {"--ssl-ca", other}, 2, "TLS/SSL error"},
      {"a wrong CA, verifying", {"--ssl-ca", other, "--ssl-verify-server-cert"}, 2, "TLS/SSL error"},
      {"--ssl-ca (a wrong CA) wins over the file's right one", {"--defaults-file", cnf, "--ssl-ca", other}, 2,
       "TLS/SSL error"},
      {"a name the certificate lacks, not verified", {"--ssl-ca", ca}, 1, "", "localhost"},
      {"a name the certificate lacks, verified", {"--ssl-ca", ca, "--ssl-verify-server-cert"}, 2,
       "Validation of SSL server certificate failed", "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"compare", "--quiet", "--source", Conn("tls_a", c.host), "--destination",
                                     Conn("tls_b", c.host)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliResult result = RunCli(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.exit_code == 1) {
      // The statement can appear only after both databases were reached and read.
      EXPECT_TRUE(ContainsText(result.out, "CREATE TABLE `t`"));
    } else {
      // Both sides use the same host and options, and the source is the one reported.
      EXPECT_TRUE(ContainsText(result.err, "Connecting to the source failed"));
      EXPECT_TRUE(ContainsText(result.err, c.part));
    }
    // The password is part of the connection string, and it must stay out of messages whether the
    // run connects or not.
    EXPECT_FALSE(ContainsText(result.err, "Tls-Pw-1"));
  }
}

}  // namespace
}  // namespace qm::test
