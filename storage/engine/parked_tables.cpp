/*
 * Keeps parked tables in a list, oldest first. Park first drops any table under the same key, then
 * evicts the oldest until there is room. Take searches linearly and removes the entry it returns.
 */
#include "storage/engine/parked_tables.h"

#include "storage/engine/shared_table.h"

namespace kv {

ParkedTables::~ParkedTables() = default;

void ParkedTables::Park(std::string key, std::unique_ptr<SharedTable> table) {
  Drop(key);
  // With capacity 0 the table is closed at once.
  if (capacity_ == 0) return;
  while (tables_.size() >= capacity_) tables_.pop_front();
  tables_.emplace_back(std::move(key), std::move(table));
}

std::unique_ptr<SharedTable> ParkedTables::Take(const std::string& key) {
  for (auto it = tables_.begin(); it != tables_.end(); ++it)
    if (it->first == key) {
      auto table = std::move(it->second);
      tables_.erase(it);
      return table;
    }
  return nullptr;
}

void ParkedTables::Drop(const std::string& key) {
  Take(key);
}

void ParkedTables::Clear() {
  tables_.clear();
}

}  // namespace kv
