// Writing the script: to stdout, or to FILE through a temporary file beside
// it that is renamed over FILE once it is complete, so FILE is either the old
// file or the whole new script, never a part of one. A SIGINT or SIGTERM
// while the script is written removes the temporary file, then ends the
// program as the signal would. FILE that is no regular file (a device, a
// FIFO) is written where it is, never replaced; a read-only FILE and an
// empty name are refused.
//
// Threads: any (one file at a time). Failure: a Status naming the file and the system's message;
// the temporary file is removed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "db/status.h"

namespace qm::cli {

Status WriteFileAtomically(const std::string& path, std::string_view text);
Status WriteStandardOutput(std::string_view text);

// The same, with the text produced piece by piece: `produce` calls the sink
// it is given with each piece and returns false when it or the sink failed.
using TextProducer = std::function<bool(const std::function<bool(std::string_view)>& sink)>;
Status WriteFileAtomically(const std::string& path, const TextProducer& produce);
Status WriteStandardOutput(const TextProducer& produce);

}  // namespace qm::cli
