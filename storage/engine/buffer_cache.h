// A bounded LRU cache of the decoded (decrypted) units of one file: records,
// index pages or blob blocks. Dirty units are written back through the
// owner's writer when evicted or flushed, so memory stays at Capacity units
// however large the file grows.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

namespace kv {

class BufferCache {
 public:
  using Bytes = std::vector<uint8_t>;
  // Writes one decoded unit back to the file (encrypting it on the way).
  using Writer = std::function<void(uint32_t unit, const Bytes& bytes)>;

  BufferCache(size_t capacity, Writer writer) : capacity_(capacity ? capacity : 1), writer_(std::move(writer)) {}

  // The cached unit or nullptr. The pointer is valid until the next Put,
  // Load or Drop on this cache.
  Bytes* Find(uint32_t unit);
  // Inserts or replaces a unit; evicts the least recently used one when full.
  Bytes& Put(uint32_t unit, Bytes bytes, bool dirty);
  void MarkDirty(uint32_t unit);
  // Told after a unit left the cache (written first when dirty).
  void SetEvictionObserver(std::function<void(uint32_t unit)> observer) { evicted_ = std::move(observer); }
  // Writes every dirty unit, in unit order so the file grows front to back.
  void Flush();
  // Forgets every unit without writing; used when another cursor changed the file.
  void DropAll();
  // Forgets one unit without writing it.
  void Drop(uint32_t unit);
  bool HasDirty() const { return dirtyCount_ > 0; }
  size_t Size() const { return map_.size(); }

 private:
  struct Slot {
    Bytes bytes;
    bool dirty;
    std::list<uint32_t>::iterator lru;
  };
  void EvictIfFull();
  size_t capacity_;
  Writer writer_;
  std::function<void(uint32_t)> evicted_;
  std::unordered_map<uint32_t, Slot> map_;
  std::list<uint32_t> lru_;  // front = most recently used
  size_t dirtyCount_ = 0;
};

}  // namespace kv
