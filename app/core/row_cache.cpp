/*
 * Keeps chunks of chunkRows_ rows keyed by chunk index, with lru_ ordering them by use. Get loads
 * a missing chunk through Load and moves a chunk it finds to the front.
 */
#include "app/core/row_cache.h"

#include <algorithm>

namespace kv::app {

RowCache::RowCache(RowSource& source, int chunkRows, int maxChunks)
    : source_(source), chunkRows_(std::max(1, chunkRows)), maxChunks_(std::max(1, maxChunks)) {}

int RowCache::RowCount() {
  if (rowCount_ < 0) rowCount_ = std::max(0, source_.RowCount());
  return rowCount_;
}

const Row* RowCache::Get(int row) {
  if (row < 0 || row >= RowCount()) return nullptr;
  int index = row / chunkRows_;
  auto it = chunks_.find(index);
  Chunk& chunk = it != chunks_.end() ? it->second : Load(index);
  if (it != chunks_.end()) lru_.splice(lru_.begin(), lru_, chunk.lru);
  size_t offset = size_t(row % chunkRows_);
  // A source that delivered fewer rows than it counted (the table shrank
  // under us) gives no row rather than a read past the end.
  return offset < chunk.rows.size() ? &chunk.rows[offset] : nullptr;
}

RowCache::Chunk& RowCache::Load(int index) {
  // Evicts from the back of lru_, the least recently used end, until there is room for the new
  // chunk.
  while (int(chunks_.size()) >= maxChunks_) {
    chunks_.erase(lru_.back());
    lru_.pop_back();
  }
  int first = index * chunkRows_;
  // The last chunk is short: 1000 rows in chunks of 256 put rows 768 to 999 in chunk 3, a count of
  // 232.
  int count = std::min(chunkRows_, RowCount() - first);
  Chunk chunk;
  chunk.rows.reserve(size_t(count));
  source_.Fetch(first, count, chunk.rows);
  ++fetches_;
  lru_.push_front(index);
  chunk.lru = lru_.begin();
  return chunks_.emplace(index, std::move(chunk)).first->second;
}

void RowCache::Update(int row, Row values) {
  auto it = chunks_.find(row / chunkRows_);
  if (it == chunks_.end()) return;
  size_t offset = size_t(row % chunkRows_);
  if (offset < it->second.rows.size()) it->second.rows[offset] = std::move(values);
}

void RowCache::Reset() {
  chunks_.clear();
  lru_.clear();
  rowCount_ = -1;
}

}  // namespace kv::app
