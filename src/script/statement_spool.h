// The data entries' statements on disk: one temporary file (temporary_file.h)
// holding each entry's text one after the other, so that a data script of any
// size costs memory for a block of it only. The command line hands it to the
// comparison as its sink; each data entry of the list then reads its
// statements back from here, as often as it is written or run.
//
// Threads: the comparison's thread writes; the entries may be read by one
// thread at a time afterwards, the spool gone or not (they share its file).
// Failure: a Status naming the temporary file's folder and the system's
// message (the disk is full, the folder cannot be written).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/entry_statements.h"
#include "script/temporary_file.h"

namespace qm {

class StatementSpool : public RowStatementSink {
 public:
  StatementSpool();
  ~StatementSpool() override;

  Status Begin() override;
  Status Append(std::string_view bytes) override;
  Status End(std::shared_ptr<const EntryStatements>& statements) override;

 private:
  Status Flush();
  std::shared_ptr<TemporaryFile> file_;  // made at the first Begin
  std::string buffer_;                   // written at the file's end when it grows past a block
  std::uint64_t entry_start_ = 0;
  std::uint64_t entry_bytes_ = 0;
  std::size_t separators_ = 0;
  std::string tail_;  // the entry's last bytes, for a separator cut between two pieces
};

// Calls `each` with the pieces ForEachStatement gives for the `length` bytes
// of `file` from `offset`, reading a block at a time.
Status ForEachStatementInFile(const TemporaryFile& file, std::uint64_t offset, std::uint64_t length,
                              const StatementVisitor& each);

}  // namespace qm
