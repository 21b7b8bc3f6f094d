// A file of the program's own on disk for what would not fit in memory (a
// data entry's statements): made in TMPDIR (else /tmp) and unlinked at once,
// so it goes when it is closed or the program ends, however it ends.
//
// Move-only; one thread at a time (reads through a const file may come from
// any thread, since they do not move its position).
// Failure: a Status naming the file's folder and the system's message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/status.h"

namespace qm {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // A new, empty file (any file this one had is closed first).
  Status Create();
  bool IsOpen() const { return fd_ >= 0; }
  // Bytes written so far (less what Truncate took back).
  std::uint64_t Size() const { return size_; }

  // Appends `bytes` at the end.
  Status Append(std::string_view bytes);
  // Replaces `out` with the `length` bytes from `offset` (fewer at the end).
  Status Read(std::uint64_t offset, std::size_t length, std::string& out) const;
  // Keeps the first `size` bytes.
  Status Truncate(std::uint64_t size);

  // The folder new files are made in: $TMPDIR when set, else /tmp.
  static std::string Folder();

 private:
  Status Failure(std::string_view what) const;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace qm
