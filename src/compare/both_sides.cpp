#include "compare/both_sides.h"

#include <optional>
#include <system_error>
#include <thread>

namespace qm {

Status ReadBothSides(db::DbConnection* source, db::DbConnection* destination,
                     const std::function<Status()>& read_source, const std::function<Status()>& read_destination) {
  Status source_status, destination_status;
  // One connection serves one thread at a time: a comparison of a connection
  // with itself reads the two sides one after the other.
  std::optional<std::thread> other;
  if (source != destination) {
    try {
      other.emplace([&] { destination_status = read_destination(); });
    } catch (const std::system_error&) {
      // No thread to be had: read the destination after the source below.
    }
  }
  if (other) {
    // Whatever the source's read does, the destination's thread is joined
    // before this returns: it uses this frame's statuses and functions.
    try {
      source_status = read_source();
    } catch (...) {
      other->join();
      throw;
    }
    other->join();
  } else {
    source_status = read_source();
    if (source_status.ok()) destination_status = read_destination();
  }
  if (!source_status.ok()) return source_status;
  return destination_status;
}

}  // namespace qm
