// A bounded cache of the decoded (decrypted) units of one file: records,
// index pages or blob blocks. Dirty units are written back through the
// owner's writer when evicted or flushed, so memory stays at Capacity units
// however large the file grows.
//
// Replacement is CLOCK (second chance): a hit only sets a flag, which keeps
// lookups cheap on scans that touch thousands of units, and eviction sweeps
// past recently used units once before taking them.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kv {

class BufferCache {
 public:
  using Bytes = std::vector<uint8_t>;
  // Writes one decoded unit back to the file (encrypting it on the way).
  using Writer = std::function<void(uint32_t unit, const Bytes& bytes)>;

  BufferCache(size_t capacity, Writer writer);

  // The cached unit or nullptr. The reference stays valid until the unit
  // is evicted or dropped (a later Put may evict it).
  Bytes* Find(uint32_t unit);
  // Inserts or replaces a unit; evicts another one when full.
  Bytes& Put(uint32_t unit, Bytes bytes, bool dirty);
  void MarkDirty(uint32_t unit);
  // Writes dirty units that follow each other in one call: `units[k]` is
  // unit `first + k`. When set, an eviction takes the dirty units after the
  // evicted one along (they stay cached, now clean) and a flush writes each
  // such run at once, so a file filled front to back is written in large
  // pieces instead of one system call per unit.
  using RunWriter = std::function<void(uint32_t first, const std::vector<const Bytes*>& units)>;
  void SetRunWriter(RunWriter writer, size_t maxRunUnits) {
    runWriter_ = std::move(writer);
    maxRunUnits_ = maxRunUnits;
  }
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
    uint32_t unit = 0;
    bool used = false;
    bool referenced = false;
    bool dirty = false;
  };
  size_t TakeSlot();
  void Evict(size_t index);
  // Writes the dirty unit in `index` and the dirty units right after it,
  // up to the run limit, and marks them clean.
  void WriteRun(size_t index);

  size_t capacity_;
  Writer writer_;
  RunWriter runWriter_;
  size_t maxRunUnits_ = 1;
  std::function<void(uint32_t)> evicted_;
  std::vector<Slot> slots_;  // reserved up front, so slots never move
  std::vector<size_t> freeSlots_;
  std::unordered_map<uint32_t, size_t> map_;
  size_t hand_ = 0;
  size_t dirtyCount_ = 0;
};

}  // namespace kv
