#include "cli/ask_pass.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace qm::cli {
namespace {

// The signals that would end or stop the program while echo is off. Each is
// noted while the password is read, then sent again once the terminal is as
// it was, with the program's own dispositions back in place.
constexpr int kSignals[] = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));

volatile sig_atomic_t g_arrived[kSignalCount];

void NoteSignal(int signal_number) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal_number) g_arrived[i] = 1;
  }
}

bool AnySignalArrived() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (g_arrived[i] != 0) return true;
  }
  return false;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void Wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

}  // namespace

Status ReadPasswordFromTerminal(std::string_view prompt, std::string& password) {
  for (;;) {
    for (int i = 0; i < kSignalCount; ++i) g_arrived[i] = 0;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return Status::Error(
          std::string("--ask-pass reads the password from the terminal, and this process has none (/dev/tty: ") +
          std::strerror(errno) +
          "); give the password through a DSN, QUILLMERE_SOURCE_PASSWORD / QUILLMERE_DESTINATION_PASSWORD "
          "or --defaults-file instead");
    }
    termios saved_terminal{};
    if (tcgetattr(fd, &saved_terminal) != 0) {
      Status failure = Status::Error(std::string("--ask-pass cannot read the terminal's settings: ") +
                                     std::strerror(errno));
      ::close(fd);
      return failure;
    }
    // The signals stay blocked except while ppoll waits for the typing, so
    // one that comes between the prompt and the wait is not lost: it ends
    // the wait at once.
    sigset_t blocked, unblocked;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &unblocked);
    struct sigaction noting {};
    noting.sa_handler = NoteSignal;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = 0;
    struct sigaction saved_actions[kSignalCount];
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &noting, &saved_actions[i]);

    termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    const bool echo_off = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    const int set_errno = errno;

    std::string line;
    bool ended = false;  // the input ended before a line end
    int read_errno = 0;
    if (echo_off) {
      WriteAll(fd, prompt);
      for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &unblocked) < 0) {
          if (errno != EINTR) {
            read_errno = errno;
            break;
          }
          if (AnySignalArrived()) break;
          continue;
        }
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
          if (c == '\n' || c == '\r') break;
          line += c;
        } else if (n == 0) {
          ended = true;
          break;
        } else if (errno == EINTR) {
          if (AnySignalArrived()) break;
        } else {
          read_errno = errno;
          break;
        }
      }
      // The line end the person typed was not echoed.
      WriteAll(fd, "\n");
      tcsetattr(fd, TCSAFLUSH, &saved_terminal);
    }
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &saved_actions[i], nullptr);
    // A signal still pending now meets the program's own disposition.
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    ::close(fd);

    bool stopped = false;
    for (int i = 0; i < kSignalCount; ++i) {
      if (g_arrived[i] == 0) continue;
      // With the program's own dispositions: Ctrl-C ends it as it would
      // have, Ctrl-Z stops it, and after `fg` the prompt comes again.
      ::kill(::getpid(), kSignals[i]);
      stopped = stopped || kSignals[i] == SIGTSTP || kSignals[i] == SIGTTIN || kSignals[i] == SIGTTOU;
    }
    if (stopped) {
      Wipe(line);
      continue;
    }
    if (!echo_off) {
      return Status::Error(std::string("--ask-pass cannot turn off the terminal's echo: ") + std::strerror(set_errno));
    }
    if (read_errno != 0 || AnySignalArrived()) {
      Wipe(line);
      return Status::Error(std::string("--ask-pass could not read the password: ") +
                           (read_errno != 0 ? std::strerror(read_errno) : "interrupted"));
    }
    if (ended && line.empty()) {
      return Status::Error("--ask-pass: the input ended before a password was typed");
    }
    password = std::move(line);
    return Status::Ok();
  }
}

}  // namespace qm::cli
