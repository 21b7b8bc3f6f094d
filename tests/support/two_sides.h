// The two sides of a comparison on the test server: a source and a
// destination database, each fresh and uniquely named, and a root connection
// to each with it as the current database. Test thread only; a connection the
// server refuses fails the test and stays null.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "support/test_server.h"

namespace qm::test {

class DatabasePair {
 public:
  // Both databases made with `options` (e.g. "CHARACTER SET latin1"); the tags
  // start their names.
  explicit DatabasePair(std::string_view options = "", std::string_view source_tag = "src",
                        std::string_view destination_tag = "dst");

  void Source(const std::vector<std::string>& statements) { ExecAllOrFail(source.get(), statements); }
  void Destination(const std::vector<std::string>& statements) { ExecAllOrFail(destination.get(), statements); }
  void Both(const std::vector<std::string>& statements) {
    Source(statements);
    Destination(statements);
  }

  TestDatabase source_db;
  TestDatabase destination_db;
  std::unique_ptr<db::DbConnection> source;
  std::unique_ptr<db::DbConnection> destination;
};

}  // namespace qm::test
