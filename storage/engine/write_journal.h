// Before-images of every byte range a transaction overwrites, per file, so a
// rollback can put data, index and blob files back exactly as they were,
// sizes included. Ranges are replayed newest first, which restores the
// oldest image of any byte that was written twice. Files are remembered by
// path, so a cursor may close its files before the transaction ends. The
// images are also written to the transaction's journal file, so they
// survive the process (TransactionJournalFile).
//
// A journal without Begin stays in this process: a single write operation
// outside a transaction uses one to put the files back when it fails half-way.
// Images beyond a few megabytes move to an unnamed temporary file, so an
// operation that rewrites a whole table does not hold the table in memory;
// the images are the files' own (encrypted) bytes, so the spill shows nothing
// the table files do not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class Env;
class File;
class TransactionJournalFile;

class WriteJournal {
 public:
  explicit WriteJournal(Env* env);
  ~WriteJournal();

  // Starts journaling a transaction on the tables of `folder`, on disk too.
  void Begin(const std::string& folder);

  void BeforeWrite(File& file, uint64_t offset, size_t n);
  void BeforeTruncate(File& file, uint64_t newSize);
  void Rollback();
  // Forgets the images and removes the journal file: the transaction ended
  // (`durable`: a committed one whose removal must reach the disk).
  void Clear(bool durable = false);
  std::vector<std::string> Paths() const;

 private:
  // An image in memory (`before`) or, once the budget is spent, at
  // `spillOffset` in the spill file (`spillSize` bytes).
  struct Entry {
    std::string path;
    uint64_t offset;
    std::vector<uint8_t> before;
    uint64_t spillOffset = 0;
    uint64_t spillSize = 0;
  };
  static constexpr size_t kMemoryBudget = 8u << 20;
  struct SpillCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  uint64_t& OriginalSize(File& file);
  void Spill(Entry& e);
  std::vector<uint8_t> ImageOf(const Entry& e);
  Env* env_;
  std::unique_ptr<TransactionJournalFile> disk_;
  std::vector<Entry> entries_;
  std::map<std::string, uint64_t> originalSize_;
  size_t inMemory_ = 0;
  std::unique_ptr<std::FILE, SpillCloser> spill_;
  uint64_t spillEnd_ = 0;
};

}  // namespace kv
