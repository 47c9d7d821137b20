// Before-images of every byte range a transaction overwrites, per file, so a
// rollback can put data, index and blob files back exactly as they were,
// sizes included. Ranges are replayed newest first, which restores the
// oldest image of any byte that was written twice. Files are remembered by
// path, so a cursor may close its files before the transaction ends.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv {

class Env;
class File;

class WriteJournal {
 public:
  explicit WriteJournal(Env* env) : env_(env) {}

  void BeforeWrite(File& file, uint64_t offset, size_t n);
  void BeforeTruncate(File& file, uint64_t newSize);
  void Rollback();
  void Clear();
  std::vector<std::string> Paths() const;

 private:
  struct Entry {
    std::string path;
    uint64_t offset;
    std::vector<uint8_t> before;
  };
  uint64_t& OriginalSize(File& file);
  Env* env_;
  std::vector<Entry> entries_;
  std::map<std::string, uint64_t> originalSize_;
};

}  // namespace kv
