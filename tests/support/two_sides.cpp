/*
 * Creates both databases before connecting; members are destroyed in reverse, closing the
 * connections before the databases are dropped.
 */
#include "support/two_sides.h"

namespace qm::test {

DatabasePair::DatabasePair(std::string_view options, std::string_view source_tag, std::string_view destination_tag)
    : source_db(source_tag, options), destination_db(destination_tag, options) {
  source = source_db.Connect();
  destination = destination_db.Connect();
}

}  // namespace qm::test
