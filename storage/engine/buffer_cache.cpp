/*
 * A fixed-capacity cache of byte buffers keyed by unit number, evicting with a clock sweep that
 * gives recently used slots a second chance. Slots sit in a vector that map_ indexes, and emptied
 * slot indices wait in freeSlots_ for reuse. Dirty slots go out through writer_ one at a time, or
 * through runWriter_ as runs of consecutive dirty units, both on eviction and on Flush;
 * dirtyCount_ tracks how many await writing. DropAll and Drop discard buffers without writing
 * them.
 */
#include "storage/engine/buffer_cache.h"

#include <algorithm>

namespace kv {

BufferCache::BufferCache(size_t capacity, Writer writer)
    : capacity_(capacity ? capacity : 1), writer_(std::move(writer)) {
  slots_.reserve(capacity_);
}

BufferCache::Bytes* BufferCache::Find(uint32_t unit) {
  auto it = map_.find(unit);
  if (it == map_.end()) return nullptr;
  Slot& slot = slots_[it->second];
  slot.referenced = true;
  return &slot.bytes;
}

void BufferCache::WriteRun(size_t index) {
  Slot& first = slots_[index];
  if (!runWriter_) {
    writer_(first.unit, first.bytes);
    first.dirty = false;
    --dirtyCount_;
    return;
  }
  std::vector<const Bytes*> units{&first.bytes};
  std::vector<Slot*> run{&first};
  // The run stops at a missing or clean unit, at maxRunUnits_, or when the unit number wraps to 0.
  // Example: dirty 5, 6 and 7 with 8 clean are written as 5, 6, 7 in one call.
  for (uint32_t next = first.unit + 1; run.size() < maxRunUnits_ && next != 0; ++next) {
    auto it = map_.find(next);
    if (it == map_.end() || !slots_[it->second].dirty) break;
    units.push_back(&slots_[it->second].bytes);
    run.push_back(&slots_[it->second]);
  }
  runWriter_(first.unit, units);
  for (Slot* s : run) s->dirty = false;
  dirtyCount_ -= run.size();
}

void BufferCache::Evict(size_t index) {
  Slot& slot = slots_[index];
  uint32_t unit = slot.unit;
  if (slot.dirty) WriteRun(index);
  map_.erase(unit);
  slot = Slot();
  freeSlots_.push_back(index);
  if (evicted_) evicted_(unit);
}

size_t BufferCache::TakeSlot() {
  if (!freeSlots_.empty()) {
    size_t index = freeSlots_.back();
    freeSlots_.pop_back();
    return index;
  }
  if (slots_.size() < capacity_) {
    slots_.emplace_back();
    return slots_.size() - 1;
  }
  // Every slot is in use: sweep, giving referenced units a second chance.
  for (;;) {
    Slot& slot = slots_[hand_];
    size_t index = hand_;
    hand_ = (hand_ + 1) % slots_.size();
    if (slot.referenced) {
      slot.referenced = false;
      continue;
    }
    Evict(index);
    // Evict pushed this index onto freeSlots_; popping it hands that same slot to the caller.
    freeSlots_.pop_back();
    return index;
  }
}

BufferCache::Bytes& BufferCache::Put(uint32_t unit, Bytes bytes, bool dirty) {
  auto it = map_.find(unit);
  if (it != map_.end()) {
    Slot& slot = slots_[it->second];
    slot.bytes = std::move(bytes);
    // Dirtiness only accumulates: clean bytes put over a dirty slot keep it dirty, and the count
    // grows only on a clean-to-dirty change.
    if (dirty && !slot.dirty) ++dirtyCount_;
    slot.dirty = slot.dirty || dirty;
    slot.referenced = true;
    return slot.bytes;
  }
  size_t index = TakeSlot();
  Slot& slot = slots_[index];
  slot.bytes = std::move(bytes);
  slot.unit = unit;
  slot.used = true;
  slot.referenced = true;
  slot.dirty = dirty;
  if (dirty) ++dirtyCount_;
  map_[unit] = index;
  return slot.bytes;
}

void BufferCache::MarkDirty(uint32_t unit) {
  auto it = map_.find(unit);
  if (it == map_.end()) return;
  Slot& slot = slots_[it->second];
  if (!slot.dirty) {
    slot.dirty = true;
    ++dirtyCount_;
  }
}

void BufferCache::Flush() {
  if (dirtyCount_ == 0) return;
  std::vector<std::pair<uint32_t, size_t>> dirty;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].used && slots_[i].dirty) dirty.emplace_back(slots_[i].unit, i);
  // Sorted by unit so each run begins at its lowest dirty unit.
  std::sort(dirty.begin(), dirty.end());
  // A run written with an earlier unit has left the later ones clean.
  for (auto& [unit, index] : dirty)
    if (slots_[index].dirty) WriteRun(index);
}

void BufferCache::DropAll() {
  map_.clear();
  slots_.clear();
  freeSlots_.clear();
  hand_ = 0;
  dirtyCount_ = 0;
}

void BufferCache::Drop(uint32_t unit) {
  auto it = map_.find(unit);
  if (it == map_.end()) return;
  Slot& slot = slots_[it->second];
  if (slot.dirty) --dirtyCount_;
  freeSlots_.push_back(it->second);
  slot = Slot();
  map_.erase(it);
}

}  // namespace kv
