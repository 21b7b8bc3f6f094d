#include "script/statement_spool.h"

#include <algorithm>

namespace qm {
namespace {

constexpr std::size_t kBlock = 1 << 20;

// One entry's stretch of the spool's file.
class SpooledEntry : public EntryStatements {
 public:
  SpooledEntry(std::shared_ptr<const TemporaryFile> file, std::uint64_t offset, std::uint64_t length, std::size_t count)
      : file_(std::move(file)), offset_(offset), length_(length), count_(count) {}
  std::size_t Count() const override { return count_; }
  Status ForEach(const StatementVisitor& each) const override {
    return ForEachStatementInFile(*file_, offset_, length_, each);
  }

 private:
  std::shared_ptr<const TemporaryFile> file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::size_t count_;
};

}  // namespace

Status ForEachStatementInFile(const TemporaryFile& file, std::uint64_t offset, std::uint64_t length,
                              const StatementVisitor& each) {
  // `text` holds the piece being read from `start` on; a separator is looked
  // for from `searched`, so bytes are scanned once however many blocks a
  // long statement spans.
  std::string text, block;
  std::size_t start = 0, searched = 0;
  std::uint64_t read = 0;
  while (true) {
    const std::size_t at = text.find(StatementSeparator, searched);
    if (at != std::string::npos) {
      if (!each(std::string_view(text).substr(start, at - start))) return Status::Ok();
      start = searched = at + StatementSeparator.size();
      continue;
    }
    if (read == length) {
      each(std::string_view(text).substr(start));
      return Status::Ok();
    }
    // The piece so far moves to the front, and the next block goes after it.
    text.erase(0, start);
    start = 0;
    searched = text.size() < StatementSeparator.size() ? 0 : text.size() - (StatementSeparator.size() - 1);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, length - read));
    if (Status s = file.Read(offset + read, want, block); !s.ok()) return s;
    if (block.size() != want) {
      return Status::Error("Reading a temporary file in " + TemporaryFile::Folder() +
                           " failed: it ended before its statements did");
    }
    read += want;
    text += block;
  }
}

StatementSpool::StatementSpool() = default;
StatementSpool::~StatementSpool() = default;

Status StatementSpool::Begin() {
  if (!file_) {
    auto file = std::make_shared<TemporaryFile>();
    if (Status s = file->Create(); !s.ok()) return s;
    file_ = std::move(file);
  }
  entry_start_ = file_->Size() + buffer_.size();
  entry_bytes_ = 0;
  separators_ = 0;
  tail_.clear();
  return Status::Ok();
}

Status StatementSpool::Append(std::string_view bytes) {
  if (bytes.empty()) return Status::Ok();
  // Separators never overlap one another, so each is counted once: those
  // that begin in the last bytes before `bytes`, then those inside it.
  constexpr std::size_t kKept = StatementSeparator.size() - 1;
  const std::string head = tail_ + std::string(bytes.substr(0, std::min(bytes.size(), kKept)));
  for (std::size_t at = head.find(StatementSeparator); at != std::string::npos && at < tail_.size();
       at = head.find(StatementSeparator, at + 1)) {
    ++separators_;
  }
  for (std::size_t at = bytes.find(StatementSeparator); at != std::string_view::npos;
       at = bytes.find(StatementSeparator, at + StatementSeparator.size())) {
    ++separators_;
  }
  tail_.append(bytes.substr(bytes.size() - std::min(bytes.size(), kKept)));
  if (tail_.size() > kKept) tail_.erase(0, tail_.size() - kKept);
  entry_bytes_ += bytes.size();
  buffer_.append(bytes);
  if (buffer_.size() >= kBlock) return Flush();
  return Status::Ok();
}

Status StatementSpool::Flush() {
  if (buffer_.empty()) return Status::Ok();
  Status s = file_->Append(buffer_);
  buffer_.clear();
  return s;
}

Status StatementSpool::End(std::shared_ptr<const EntryStatements>& statements) {
  statements.reset();
  if (Status s = Flush(); !s.ok()) return s;
  // The last statement's separator: its carriage return and line feed stay
  // with the statement, its group separator goes.
  const std::uint64_t length = entry_bytes_ > 0 ? entry_bytes_ - 1 : 0;
  const std::size_t count = separators_ > 0 ? separators_ : 1;
  statements = std::make_shared<SpooledEntry>(file_, entry_start_, length, count);
  return Status::Ok();
}

}  // namespace qm
