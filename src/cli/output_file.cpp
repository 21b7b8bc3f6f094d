#include "cli/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "db/status.h"

namespace qm::cli {
namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string SystemMessage() { return std::strerror(errno); }

// The temporary file a SIGINT or SIGTERM removes while the script is being
// written, so an interrupted run leaves the old file and nothing beside it.
// The handler may only touch these (async-signal-safe: unlink, signal, raise).
char g_temp_path[PATH_MAX];
volatile sig_atomic_t g_temp_armed = 0;
std::mutex g_temp_mutex;  // one temporary file at a time per process

extern "C" void RemoveTemporaryFileAndDie(int signal_number) {
  if (g_temp_armed != 0) unlink(g_temp_path);
  // Die of the signal itself, so the caller sees 130 or 143 as for any
  // interrupted program.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Holds SIGINT and SIGTERM back while the temporary file is created or
// renamed, and installs the handler above between the two; a signal the
// program was started ignoring (a background job's SIGINT) stays ignored.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
  }
  void Block() { pthread_sigmask(SIG_BLOCK, &signals_, &mask_); }
  void Unblock() { pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
  // Signals blocked, g_temp_path naming the file mkstemp just made.
  void Arm() {
    g_temp_armed = 1;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFileAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 2; ++i) {
      sigaction(kSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
    armed_ = true;
  }
  // Signals blocked: the temporary file is renamed or removed.
  void Disarm() {
    if (!armed_) return;
    g_temp_armed = 0;
    for (size_t i = 0; i < 2; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    armed_ = false;
  }

 private:
  static constexpr int kSignals[2] = {SIGINT, SIGTERM};
  sigset_t signals_{};
  sigset_t mask_{};
  struct sigaction previous_[2] {};
  bool armed_ = false;
};

// FILE that is no regular file (a device such as /dev/null or /dev/full, a
// FIFO): written where it is, never renamed over, and no fsync (they have
// none). A FIFO waits for its reader.
Status WriteInPlace(const std::string& shown_path, const std::string& path, const TextProducer& produce) {
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::Error("Writing " + shown_path + " failed: " + SystemMessage());
  int write_errno = 0;
  bool ok = produce([fd, &write_errno](std::string_view piece) {
    if (WriteAll(fd, piece)) return true;
    write_errno = errno;
    return false;
  });
  std::string message = ok ? "" : (write_errno != 0 ? std::strerror(write_errno) : "the script could not be made");
  if (close(fd) != 0 && ok) {
    ok = false;
    message = SystemMessage();
  }
  if (!ok) return Status::Error("Writing " + shown_path + " failed: " + message);
  return Status::Ok();
}

}  // namespace

Status WriteFileAtomically(const std::string& shown_path, const TextProducer& produce) {
  if (shown_path.empty()) return Status::Error("Writing the script failed: the file name is empty");
  // FILE given as a symbolic link names the file it points to: the rename
  // below would otherwise replace the link and leave that file as it was.
  std::string path = shown_path;
  struct stat link {};
  if (lstat(shown_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* target = realpath(shown_path.c_str(), nullptr)) {
      path = target;
      std::free(target);
    }
  }
  // The temporary file lives in FILE's folder, so the rename stays on one
  // file system and is atomic.
  std::string folder = ".";
  std::string name = path;
  if (size_t slash = path.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  if (name.empty()) {
    return Status::Error("Writing " + shown_path + " failed: the name is a folder");
  }
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return WriteInPlace(shown_path, path, produce);
  // The rename needs only the folder's permission: a file that may not be
  // written is refused rather than replaced.
  if (exists && (existing.st_mode & 0222) == 0) {
    return Status::Error("Writing " + shown_path + " failed: the file is read-only");
  }
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return Status::Error("Writing " + shown_path + " failed: " + SystemMessage());
  }
  std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
  if (pattern.size() >= sizeof g_temp_path) {
    return Status::Error("Writing " + shown_path + " failed: " + std::strerror(ENAMETOOLONG));
  }
  std::lock_guard<std::mutex> one_at_a_time(g_temp_mutex);
  TemporaryFileGuard guard;
  guard.Block();
  std::memcpy(g_temp_path, pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(g_temp_path);
  if (fd < 0) {
    const std::string message = SystemMessage();
    guard.Unblock();
    return Status::Error("Writing " + shown_path + " failed: cannot create a file in " + folder + ": " + message);
  }
  guard.Arm();
  guard.Unblock();
  const char* temp = g_temp_path;
  // mkstemp makes the file private; give it the permissions a new file of
  // this user would get.
  mode_t mask = umask(0);
  umask(mask);
  mode_t mode = (0666 & ~mask);
  if (exists) mode = existing.st_mode & 07777;
  fchmod(fd, mode);
  int write_errno = 0;
  bool ok = produce([fd, &write_errno](std::string_view piece) {
    if (WriteAll(fd, piece)) return true;
    write_errno = errno;
    return false;
  });
  std::string message = ok ? "" : (write_errno != 0 ? std::strerror(write_errno) : "the script could not be made");
  if (ok && fsync(fd) != 0) {
    ok = false;
    message = SystemMessage();
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    message = SystemMessage();
  }
  // A signal now waits until the file is renamed or removed.
  guard.Block();
  if (ok && rename(temp, path.c_str()) != 0) {
    ok = false;
    message = SystemMessage();
  }
  if (!ok) unlink(temp);
  guard.Disarm();
  guard.Unblock();
  if (!ok) return Status::Error("Writing " + shown_path + " failed: " + message);
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& path, std::string_view text) {
  return WriteFileAtomically(path,
                             [text](const std::function<bool(std::string_view)>& sink) { return sink(text); });
}

Status WriteStandardOutput(const TextProducer& produce) {
  int write_errno = 0;
  bool ok = produce([&write_errno](std::string_view piece) {
    if (WriteAll(STDOUT_FILENO, piece)) return true;
    write_errno = errno;
    return false;
  });
  if (!ok) {
    return Status::Error("Writing the script to standard output failed: " +
                         std::string(write_errno != 0 ? std::strerror(write_errno) : "the script could not be made"));
  }
  return Status::Ok();
}

Status WriteStandardOutput(std::string_view text) {
  return WriteStandardOutput([text](const std::function<bool(std::string_view)>& sink) { return sink(text); });
}

}  // namespace qm::cli
