// Ordered reading of one index. The cursor remembers the key and record
// number it stands on; when the index file changed since it last moved (its
// generation moved: an insert, a delete, a reload) it finds its place again
// from that key, so it survives changes made by itself or anyone else.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/index_file.h"

namespace kv {

enum class SeekMode {
  kFirstAtLeast,  // first key >= the partial key
  kFirstAbove,    // first key > the partial key
  kLastAtMost,    // last key <= the partial key
  kLastBelow,     // last key < the partial key
};

class IndexCursor {
 public:
  IndexCursor(IndexFile& file, int slot) : file_(file), slot_(slot) {}

  int Slot() const { return slot_; }
  // Each returns false when there is no such key: First/Last/Seek leave the
  // cursor without a position then; Next/Prior at the ends keep it where it is.
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // key holds len bytes (at most KeySize): a partial key compares on its
  // first len bytes only.
  bool Seek(const uint8_t* key, size_t len, SeekMode mode);

  bool Valid() const { return valid_; }
  const std::vector<uint8_t>& Key() const { return key_; }
  int32_t RecordNo() const { return recordNo_; }
  // 0-based position of the current key among all keys of the index.
  uint64_t Ordinal();
  // Number of keys below a partial key.
  uint64_t CountBefore(const uint8_t* key, size_t len);

  // Where the cursor stands, to go back there when a step has to be run
  // again (SharedTable::ReadStep). Coming back, the cursor finds its key
  // again in the index as it is then.
  struct Mark {
    bool valid = false;
    std::vector<uint8_t> key;
    int32_t recordNo = 0;
  };
  void Save(Mark& mark) const;
  void Restore(const Mark& mark);

 private:
  bool Settle(const IndexFile::Position& pos);
  // Settle after a step; 8965 unless the key moved in the step's direction.
  bool SettleInOrder(const IndexFile::Position& pos, int direction);
  bool Stale() const { return generation_ != file_.Generation(); }

  IndexFile& file_;
  int slot_;
  bool valid_ = false;
  IndexFile::Position pos_;
  uint64_t generation_ = 0;
  std::vector<uint8_t> key_;
  int32_t recordNo_ = 0;
};

}  // namespace kv
