#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

}  // namespace

Status WriteFileAtomically(const std::string& shown_path, const TextProducer& produce) {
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
  std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    return Status::Error("Writing " + shown_path + " failed: cannot create a file in " + folder + ": " +
                         SystemMessage());
  }
  // mkstemp makes the file private; give it the permissions a new file of
  // this user would get.
  mode_t mask = umask(0);
  umask(mask);
  struct stat existing {};
  mode_t mode = (0666 & ~mask);
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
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
  if (ok && rename(temp.data(), path.c_str()) != 0) {
    ok = false;
    message = SystemMessage();
  }
  if (!ok) {
    unlink(temp.data());
    return Status::Error("Writing " + shown_path + " failed: " + message);
  }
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
