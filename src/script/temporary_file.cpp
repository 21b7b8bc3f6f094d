/*
 * Keeps bytes in a file that has no name on disk and lives only as long as its descriptor. Create
 * comes first and sets up an empty file; size_ then marks the logical end, where Append writes, to
 * which Read is clamped, and which Truncate can only lower. Reads and writes pass their own
 * offsets, so the descriptor's position plays no part.
 */
#include "script/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qm {

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source gives up its descriptor, or both destructors would close the same one.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
  other.size_ = 0;
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
    other.size_ = 0;
  }
  return *this;
}

std::string TemporaryFile::Folder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') return "/tmp";
  // Trailing slashes go, as Create adds its own: "/var/tmp//" becomes "/var/tmp", while a lone "/"
  // stays.
  std::string text = folder;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Status TemporaryFile::Failure(std::string_view what) const {
  return Status::Error(std::string(what) + " a temporary file in " + Folder() + " failed: " + std::strerror(errno));
}

Status TemporaryFile::Create() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  const std::string pattern = Folder() + "/quillmere-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return Failure("Making");
  // Unlinked at once: nothing is left behind, whatever ends the program.
  ::unlink(path.data());
  fd_ = fd;
  return Status::Ok();
}

Status TemporaryFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so Failure would report a stale one.
      if (n == 0) errno = ENOSPC;
      return Failure("Writing");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // Counted after each partial write, so the next round continues right behind it.
    size_ += static_cast<std::uint64_t>(n);
  }
  return Status::Ok();
}

Status TemporaryFile::Read(std::uint64_t offset, std::size_t length, std::string& out) const {
  if (offset >= size_) {
    out.clear();
    return Status::Ok();
  }
  // Subtracting cannot overflow as offset + length could. With size_ 10, offset 8 and length 5, 2
  // bytes are read.
  if (length > size_ - offset) length = static_cast<std::size_t>(size_ - offset);
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // shorter than what was written to it
      out.clear();
      return Failure("Reading");
    }
    done += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

Status TemporaryFile::Truncate(std::uint64_t size) {
  if (size >= size_) return Status::Ok();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Failure("Shortening");
  size_ = size;
  return Status::Ok();
}

}  // namespace qm
