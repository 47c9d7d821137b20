// Removing duplicate rows (DISTINCT, UNION without ALL) within the memory
// budget: the first of equal rows is kept and the rows come out in the
// order they came in. While they fit the budget the rows are held in
// memory with a tree of them; beyond it every row goes into an external
// sort by its values (RowSorter), whose stable order puts the first of
// equal rows first, and a second sort by arrival puts the kept rows back
// in their first order. So the result is the same either way; only the
// memory differs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/sql/eval/sql_value.h"

namespace kv {
class Database;
}

namespace kv::sql {

class RowSorter;

class DistinctRows {
 public:
  // `budget` the bytes the rows may take in memory; `password` encrypts
  // what goes to disk (empty: the rows come from tables that are not
  // encrypted).
  DistinctRows(Database& db, size_t budget, std::string password);
  ~DistinctRows();
  DistinctRows(const DistinctRows&) = delete;
  DistinctRows& operator=(const DistinctRows&) = delete;

  // `extra` travels with the row (the first one's is kept) but takes no
  // part in telling rows apart: an ORDER BY's keys, for one.
  void Add(std::vector<SqlValue> row, std::vector<SqlValue> extra = {});
  using RowFn = std::function<bool(std::vector<SqlValue>& row, std::vector<SqlValue>& extra)>;
  // Hands on each kept row in arrival order until `fn` returns false.
  void Drain(const RowFn& fn);
  bool Spilled() const { return sorter_ != nullptr; }

 private:
  struct Entry {
    std::vector<SqlValue> row, extra;
  };
  struct EntryLess {
    const std::vector<Entry>* entries;
    bool operator()(uint32_t a, uint32_t b) const;
  };
  void Spill();
  void ToSorter(Entry& e);

  Database& db_;
  size_t budget_;
  std::string password_;
  std::vector<Entry> entries_;
  std::set<uint32_t, EntryLess> index_{EntryLess{&entries_}};
  size_t bytes_ = 0;
  size_t width_ = 0;  // values in a row
  uint64_t seq_ = 0;  // arrival of the next row
  std::unique_ptr<RowSorter> sorter_;
};

}  // namespace kv::sql
