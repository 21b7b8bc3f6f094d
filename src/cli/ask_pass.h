// Reading a password from the person at the terminal, as the mariadb client's
// -p does: the prompt and the typing go through /dev/tty (so stdin and
// stdout stay free for data), echo is off while the password is typed, and
// the terminal's settings are put back on every way out: the end of the line,
// end of input, an error, and a signal (Ctrl-C, a hang-up, a kill, or a
// stop with Ctrl-Z, after which the prompt is shown again). Those signals
// are blocked but while it waits for the typing, so none is lost between the
// prompt and the wait; each is then sent again with the program's own
// disposition, once the terminal is as it was.
//
// Main thread only (it changes signal dispositions while it reads).
// Failure: a Status with a message; a process without a terminal is refused
// with a message that says so.
#pragma once

#include <string>
#include <string_view>

#include "db/status.h"

namespace qm::cli {

// Writes `prompt` to the terminal and reads one line, without its line end,
// into `password`.
Status ReadPasswordFromTerminal(std::string_view prompt, std::string& password);

}  // namespace qm::cli
