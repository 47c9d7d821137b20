// Tables that no cursor of the session uses any more, kept for a while with
// their caches so that the next open of the same table (a query run again
// with new values, a statement of a script) reads from memory instead of
// reading and decrypting the files again.
//
// A parked table holds no lock: other sessions may open it exclusively,
// write, repair or replace it meanwhile. Taking it back out therefore checks
// that its files are still the very files in the same state (SharedTable::
// Unpark), and a table that fails the check is closed and opened afresh.
//
// At most a handful stay parked, the least recently parked leaving first, so
// memory stays within a few tables' caches.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <utility>

namespace kv {

class SharedTable;

class ParkedTables {
 public:
  explicit ParkedTables(size_t capacity) : capacity_(capacity) {}
  ~ParkedTables();
  ParkedTables(const ParkedTables&) = delete;
  ParkedTables& operator=(const ParkedTables&) = delete;

  // Keeps the table under its key (upper-case name); closes the oldest when full.
  void Park(std::string key, std::unique_ptr<SharedTable> table);
  // The table parked under the key, or nullptr.
  std::unique_ptr<SharedTable> Take(const std::string& key);
  // Closes the table parked under the key, if any.
  void Drop(const std::string& key);
  void Clear();

 private:
  size_t capacity_;
  std::list<std::pair<std::string, std::unique_ptr<SharedTable>>> tables_;  // oldest first
};

}  // namespace kv
