// Shared pieces of the comparison tests: one comparison step run on a pair of
// databases (tests/support/two_sides.h), the server's CREATE text, accounts
// with limited grants, and killing a session. The entries of a comparison as
// plain pairs come from tests/support/text_helpers.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/comparison_options.h"
#include "db/connection.h"
#include "db/status.h"
#include "script/script_item.h"
#include "support/recording_views.h"
#include "support/test_server.h"
#include "support/text_helpers.h"
#include "support/two_sides.h"

namespace qm::test {

// What one comparison step gave.
struct Outcome {
  Status status;
  ScriptList scripts;
  RecordingResultView view;
};
Outcome RunCompareTables(db::DbConnection* source, db::DbConnection* destination,
                         const ComparisonOptions& options = {});
Outcome RunCompareObjects(db::DbConnection* source, db::DbConnection* destination);
// Both steps, as the pipeline runs them (tables, then objects).
Outcome RunSchemaComparison(db::DbConnection* source, db::DbConnection* destination,
                            const ComparisonOptions& options = {});

// Runs every statement of the entries on `destination` as the executor does
// (foreign-key checks off around them); returns the statements the server
// rejected, "object: statement -> message".
std::vector<std::string> ExecuteEntries(db::DbConnection* destination, const ScriptList& scripts);

// The server's CREATE statement for an object, with ";" (fails the test when
// it cannot be read).
std::string ServerCreateText(db::DbConnection* connection, const std::string& name, const std::string& kind);

// An account with a password and the given grants ("SELECT ON `db`.*", ...),
// dropped when the test ends. Its name is unique per test run.
class TestAccount {
 public:
  explicit TestAccount(const std::vector<std::string>& grants);
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  // "'name'@'%'" for GRANT and REVOKE statements.
  std::string Grantee() const;
  void Grant(const std::string& what) const;
  void Revoke(const std::string& what) const;
  // Connects over TCP with UID and PWD, `database` current.
  std::unique_ptr<db::DbConnection> Connect(const std::string& database) const;

  std::string name;
};

// Ends another session's connection from an administrator's connection and
// waits until the server has let the session go, so the victim's next
// statement meets a closed link.
void KillConnection(db::DbConnection* victim);
// The same by the session's CONNECTION_ID().
void KillConnectionById(db::DbConnection* admin, const std::string& id);

}  // namespace qm::test
