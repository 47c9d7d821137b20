// A stream over a BLOB, MEMO or GRAPHIC field of a dataset's current record.
// Reading streams load the content once; writing streams need the dataset
// in edit or insert mode and hand the content to the field when committed
// or destroyed, so a picture can be written in pieces.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/dataset/field.h"

namespace kv {

class TBlobStream {
 public:
  enum class Mode { kRead, kWrite, kReadWrite };

  TBlobStream(TField& field, Mode mode);
  ~TBlobStream();
  TBlobStream(const TBlobStream&) = delete;
  TBlobStream& operator=(const TBlobStream&) = delete;

  size_t Read(void* buf, size_t n);
  void Write(const void* buf, size_t n);
  // Positions from the start; beyond the end raises 9998.
  void Seek(uint64_t position);
  uint64_t Position() const { return position_; }
  uint64_t Size() const { return content_.size(); }
  void Truncate();
  // Hands a written content to the field now (also done on destruction).
  void Commit();

 private:
  TField& field_;
  Mode mode_;
  std::vector<uint8_t> content_;
  uint64_t position_ = 0;
  bool modified_ = false;
};

}  // namespace kv
