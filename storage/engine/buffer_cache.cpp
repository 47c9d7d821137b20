#include "storage/engine/buffer_cache.h"

#include <algorithm>

namespace kv {

BufferCache::Bytes* BufferCache::Find(uint32_t unit) {
  auto it = map_.find(unit);
  if (it == map_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second.lru);
  return &it->second.bytes;
}

BufferCache::Bytes& BufferCache::Put(uint32_t unit, Bytes bytes, bool dirty) {
  auto it = map_.find(unit);
  if (it != map_.end()) {
    it->second.bytes = std::move(bytes);
    if (dirty && !it->second.dirty) ++dirtyCount_;
    it->second.dirty = it->second.dirty || dirty;
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.bytes;
  }
  EvictIfFull();
  lru_.push_front(unit);
  auto& slot = map_[unit];
  slot.bytes = std::move(bytes);
  slot.dirty = dirty;
  slot.lru = lru_.begin();
  if (dirty) ++dirtyCount_;
  return slot.bytes;
}

void BufferCache::MarkDirty(uint32_t unit) {
  auto it = map_.find(unit);
  if (it != map_.end() && !it->second.dirty) {
    it->second.dirty = true;
    ++dirtyCount_;
  }
}

void BufferCache::EvictIfFull() {
  while (map_.size() >= capacity_ && !lru_.empty()) {
    uint32_t victim = lru_.back();
    auto it = map_.find(victim);
    if (it->second.dirty) {
      writer_(victim, it->second.bytes);
      --dirtyCount_;
    }
    lru_.pop_back();
    map_.erase(it);
    if (evicted_) evicted_(victim);
  }
}

void BufferCache::Flush() {
  if (dirtyCount_ == 0) return;
  std::vector<uint32_t> dirty;
  for (auto& [unit, slot] : map_)
    if (slot.dirty) dirty.push_back(unit);
  std::sort(dirty.begin(), dirty.end());
  for (uint32_t unit : dirty) {
    auto& slot = map_[unit];
    writer_(unit, slot.bytes);
    slot.dirty = false;
    --dirtyCount_;
  }
}

void BufferCache::DropAll() {
  map_.clear();
  lru_.clear();
  dirtyCount_ = 0;
}

void BufferCache::Drop(uint32_t unit) {
  auto it = map_.find(unit);
  if (it == map_.end()) return;
  if (it->second.dirty) --dirtyCount_;
  lru_.erase(it->second.lru);
  map_.erase(it);
}

}  // namespace kv
