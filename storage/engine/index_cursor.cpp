#include "storage/engine/index_cursor.h"

#include "storage/engine/engine_error.h"

namespace kv {

bool IndexCursor::Settle(const IndexFile::Position& pos) {
  generation_ = file_.Generation();
  if (!pos.Valid()) {
    valid_ = false;
    return false;
  }
  pos_ = pos;
  file_.ReadEntry(slot_, pos, key_, recordNo_);
  valid_ = true;
  return true;
}

bool IndexCursor::First() {
  return Settle(file_.FirstPosition(slot_));
}

bool IndexCursor::Last() {
  return Settle(file_.LastPosition(slot_));
}

bool IndexCursor::Next() {
  if (!valid_) return false;
  IndexFile::Position pos = pos_;
  if (Stale()) {
    // The index changed: the next key is the first one above ours, whether
    // or not ours is still there.
    pos = file_.LowerBound(slot_, key_.data(), key_.size(), true);
    if (!pos.Valid()) return false;
  } else if (!file_.StepNext(slot_, pos)) {
    return false;
  }
  return SettleInOrder(pos, 1);
}

bool IndexCursor::Prior() {
  if (!valid_) return false;
  IndexFile::Position pos = pos_;
  if (Stale()) {
    pos = file_.LowerBound(slot_, key_.data(), key_.size(), false);
    if (!pos.Valid()) {
      pos = file_.LastPosition(slot_);
      if (!pos.Valid()) return false;
    } else if (!file_.StepPrior(slot_, pos)) {
      return false;
    }
  } else if (!file_.StepPrior(slot_, pos)) {
    return false;
  }
  return SettleInOrder(pos, -1);
}

bool IndexCursor::SettleInOrder(const IndexFile::Position& pos, int direction) {
  // Keys are distinct, so every step must move strictly the same way; this
  // is what guarantees that a scan of a damaged tree ends.
  std::vector<uint8_t> previous = key_;
  Settle(pos);
  int c = file_.Layout(slot_).Compare(key_.data(), previous.data());
  if (direction > 0 ? c <= 0 : c >= 0)
    throw EngineError(err::kIndexPagesCorrupt, {file_.TableName()});
  return true;
}

bool IndexCursor::Seek(const uint8_t* key, size_t len, SeekMode mode) {
  IndexFile::Position pos;
  switch (mode) {
    case SeekMode::kFirstAtLeast:
      pos = file_.LowerBound(slot_, key, len, false);
      break;
    case SeekMode::kFirstAbove:
      pos = file_.LowerBound(slot_, key, len, true);
      break;
    case SeekMode::kLastAtMost:
    case SeekMode::kLastBelow:
      // The last key on the wanted side is the one before the first key past it.
      pos = file_.LowerBound(slot_, key, len, mode == SeekMode::kLastAtMost);
      if (!pos.Valid())
        pos = file_.LastPosition(slot_);
      else if (!file_.StepPrior(slot_, pos))
        pos = IndexFile::Position{};
      break;
  }
  return Settle(pos);
}

void IndexCursor::Save(Mark& mark) const {
  mark.valid = valid_;
  mark.key = key_;
  mark.recordNo = recordNo_;
}

void IndexCursor::Restore(const Mark& mark) {
  valid_ = mark.valid;
  key_ = mark.key;
  recordNo_ = mark.recordNo;
  generation_ = 0;  // no file's generation: the next step seeks the key
}

uint64_t IndexCursor::Ordinal() {
  if (!valid_) return 0;
  return file_.CountBefore(slot_, key_.data(), key_.size(), false);
}

uint64_t IndexCursor::CountBefore(const uint8_t* key, size_t len) {
  return file_.CountBefore(slot_, key, len, false);
}

}  // namespace kv
