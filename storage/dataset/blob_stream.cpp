/*
 * Buffers a blob field's content in memory. The constructor copies the content in unless the mode
 * is write-only, and Read, Write, Seek and Truncate work on that buffer and a position. Commit
 * hands the buffer back to the field only when something was written or truncated, and the
 * destructor calls it too.
 */
#include "storage/dataset/blob_stream.h"

#include <cstring>

#include "storage/engine/engine_error.h"

namespace kv {

TBlobStream::TBlobStream(TField& field, Mode mode) : field_(field), mode_(mode) {
  if (!field_.Definition().IsBlob()) throw EngineError(err::kInvalidBlobField, {field_.FieldName(), ""});
  // A write-only stream starts empty, so what is written replaces the whole content rather than
  // overlaying it.
  if (mode_ != Mode::kWrite) content_ = field_.AsBytes();
}

TBlobStream::~TBlobStream() {
  try {
    Commit();
  } catch (...) {
    // Destruction cannot report; callers who care call Commit themselves.
  }
}

size_t TBlobStream::Read(void* buf, size_t n) {
  if (position_ >= content_.size()) return 0;
  size_t take = std::min<uint64_t>(n, content_.size() - position_);
  std::memcpy(buf, content_.data() + position_, take);
  position_ += take;
  return take;
}

void TBlobStream::Write(const void* buf, size_t n) {
  if (mode_ == Mode::kRead) throw EngineError(err::kInvalidBlobHandle, {""});
  // Seek cannot pass the end, so growing here never leaves a gap; writing 10 bytes at position 95
  // of 100 makes the size 105.
  if (position_ + n > content_.size()) content_.resize(position_ + n);
  std::memcpy(content_.data() + position_, buf, n);
  position_ += n;
  modified_ = true;
}

void TBlobStream::Seek(uint64_t position) {
  if (position > content_.size()) throw EngineError(err::kInvalidBlobOffset, {""});
  position_ = position;
}

void TBlobStream::Truncate() {
  if (mode_ == Mode::kRead) throw EngineError(err::kInvalidBlobHandle, {""});
  content_.resize(position_);
  modified_ = true;
}

void TBlobStream::Commit() {
  if (!modified_) return;
  // Cleared before handing over, so if SetAsBytes throws, the destructor does not try the same
  // content again.
  modified_ = false;
  field_.SetAsBytes(content_);
}

}  // namespace kv
