// Before-images of every byte range a transaction overwrites, per file, so a
// rollback can put data, index and blob files back exactly as they were,
// sizes included. Ranges are replayed newest first, which restores the
// oldest image of any byte that was written twice. Files are remembered by
// path, so a cursor may close its files before the transaction ends. The
// images are also written to the transaction's journal file, so they
// survive the process (TransactionJournalFile).
#pragma once

#include <cstdint>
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
  struct Entry {
    std::string path;
    uint64_t offset;
    std::vector<uint8_t> before;
  };
  uint64_t& OriginalSize(File& file);
  Env* env_;
  std::unique_ptr<TransactionJournalFile> disk_;
  std::vector<Entry> entries_;
  std::map<std::string, uint64_t> originalSize_;
};

}  // namespace kv
