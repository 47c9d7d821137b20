/*
 * Keeps a transaction's before-images so Rollback can restore bytes and sizes. BeforeWrite and
 * BeforeTruncate capture the bytes about to change, and OriginalSize each file's size at first
 * touch; after Begin both also go to a TransactionJournalFile first. Images past the memory budget
 * live in a temporary spill file until ImageOf reads them back.
 */
#include "storage/engine/write_journal.h"

#include <algorithm>

#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "storage/engine/transaction_journal_file.h"

namespace kv {

WriteJournal::WriteJournal(Env* env) : env_(env) {}

WriteJournal::~WriteJournal() = default;

void WriteJournal::Begin(const std::string& folder) {
  Clear();
  disk_ = std::make_unique<TransactionJournalFile>(*env_, folder);
}

// The first call per path stores the size and journals it, so on disk a file's size comes before
// its images, which recovery requires.
uint64_t& WriteJournal::OriginalSize(File& file) {
  auto it = originalSize_.find(file.Path());
  if (it == originalSize_.end()) {
    it = originalSize_.emplace(file.Path(), file.Size()).first;
    if (disk_) disk_->RecordSize(file.Path(), it->second);
  }
  return it->second;
}

void WriteJournal::BeforeWrite(File& file, uint64_t offset, size_t n) {
  uint64_t original = OriginalSize(file);
  // Bytes beyond the original end need no image: the final truncate drops
  // them. A write that starts inside and reaches past it (a file grown by
  // the transaction) keeps only the inside part, the one recovery accepts.
  if (offset >= original) return;
  // Example: original 1000, file now 1200, write at 900 of 300 bytes: end = min(1200, 1000, 1200)
  // = 1000, so only 100 bytes are imaged.
  uint64_t end = std::min<uint64_t>({offset + n, original, file.Size()});
  if (end <= offset) return;
  Entry e{file.Path(), offset, std::vector<uint8_t>(end - offset)};
  size_t got = file.ReadSome(offset, e.before.data(), e.before.size());
  e.before.resize(got);
  // On disk before the write it protects goes out.
  if (disk_) disk_->RecordBefore(e.path, e.offset, e.before.data(), e.before.size());
  // Past the 8 MiB budget the image moves to the spill file and inMemory_ does not grow.
  if (inMemory_ + e.before.size() > kMemoryBudget)
    Spill(e);
  else
    inMemory_ += e.before.size();
  entries_.push_back(std::move(e));
}

void WriteJournal::Spill(Entry& e) {
  if (!spill_) {
    spill_.reset(std::tmpfile());
    if (!spill_) throw EngineError(err::kWriteError, {"temporary file"});
  }
  if (std::fseek(spill_.get(), long(spillEnd_), SEEK_SET) != 0 ||
      std::fwrite(e.before.data(), 1, e.before.size(), spill_.get()) != e.before.size())
    throw EngineError(err::kWriteError, {"temporary file"});
  e.spillOffset = spillEnd_;
  e.spillSize = e.before.size();
  spillEnd_ += e.spillSize;
  e.before = {};
}

std::vector<uint8_t> WriteJournal::ImageOf(const Entry& e) {
  if (e.spillSize == 0) return e.before;
  std::vector<uint8_t> bytes(e.spillSize);
  // The flush separates earlier stdio writes from this read on the same stream, which the C
  // library requires.
  if (std::fflush(spill_.get()) != 0 ||
      std::fseek(spill_.get(), long(e.spillOffset), SEEK_SET) != 0 ||
      std::fread(bytes.data(), 1, bytes.size(), spill_.get()) != bytes.size())
    throw EngineError(err::kReadError, {"temporary file"});
  return bytes;
}

void WriteJournal::BeforeTruncate(File& file, uint64_t newSize) {
  OriginalSize(file);
  uint64_t size = file.Size();
  // Cutting is journaled as an image of the bytes from newSize to the end; growing needs only the
  // recorded size.
  if (newSize < size) BeforeWrite(file, newSize, size - newSize);
}

void WriteJournal::Rollback() {
  std::map<std::string, std::unique_ptr<File>> open;
  auto fileFor = [&](const std::string& path) -> File& {
    auto& f = open[path];
    if (!f) f = env_->Open(path, OpenMode::kReadWrite);
    return *f;
  };
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    std::vector<uint8_t> image = ImageOf(*it);
    fileFor(it->path).WriteAt(it->offset, image.data(), image.size());
  }
  // Sizes go back after the images, so bytes the transaction appended are cut off.
  for (auto& [path, size] : originalSize_) fileFor(path).Truncate(size);
  for (auto& [path, f] : open) f->Sync();
  Clear();
}

void WriteJournal::Clear(bool durable) {
  entries_.clear();
  originalSize_.clear();
  inMemory_ = 0;
  spill_.reset();
  spillEnd_ = 0;
  if (disk_) disk_->Remove(durable);
  disk_.reset();
}

std::vector<std::string> WriteJournal::Paths() const {
  std::vector<std::string> out;
  for (auto& [path, size] : originalSize_) out.push_back(path);
  return out;
}

}  // namespace kv
