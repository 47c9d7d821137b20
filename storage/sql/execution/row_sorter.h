// ORDER BY over more rows than memory should hold: rows are sorted in
// memory while they fit the memory budget; beyond it each full batch is
// sorted and written out as a run, and the runs are merged at the end
// (an external merge sort). A run is a temporary table of the session's
// result database, one record per row, so it is private to the user and
// encrypted like the tables the rows came from, as a spilled result is.
//
// The order is the one SortOrder gives (equal rows in their first order):
// runs hold consecutive stretches of the rows, and the merge takes the
// earlier run's row on a tie.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sql/eval/sql_value.h"

namespace kv {
class Database;
}

namespace kv::sql {

class ResultTable;

class RowSorter {
 public:
  // `descending` one flag a key; `budget` the bytes the rows may take in
  // memory; `password` encrypts the runs (empty: the rows come from tables
  // that are not encrypted).
  RowSorter(Database& db, std::vector<bool> descending, size_t budget, std::string password);
  ~RowSorter();

  using RowFn = std::function<bool(std::vector<SqlValue>& keys, std::vector<SqlValue>& values)>;

  void Add(std::vector<SqlValue> keys, std::vector<SqlValue> values);
  // Hands each row's values on in order until `fn` returns false; the
  // runs' tables are deleted after it.
  void Drain(const std::function<bool(std::vector<SqlValue>&)>& fn);
  // The same with each row's keys beside its values.
  void DrainRows(const RowFn& fn);
  // How many runs are on disk (0 while everything fits in memory).
  size_t Runs() const { return runs_.size(); }

  // Each run is a table of three open files: once this many runs of one
  // size are written they are merged into one run of the next size, so a
  // sort far beyond the budget keeps a few dozen files open, not thousands.
  static constexpr size_t kFanIn = 16;

 private:
  struct Row {
    std::vector<SqlValue> keys;
    std::vector<SqlValue> values;
  };
  std::vector<uint32_t> Order();
  std::unique_ptr<ResultTable> NewRun();
  void SpillRun();
  // Merges the runs from `first` on, and with `memory` the rows still in
  // memory as the last run, handing each row on in order.
  void Merge(size_t first, bool memory, const RowFn& fn);

  Database& db_;
  std::vector<bool> descending_;
  size_t budget_;
  std::string password_;
  std::vector<Row> rows_;
  size_t bytes_ = 0;
  std::vector<std::unique_ptr<ResultTable>> runs_;
  std::vector<int> levels_;  // by run: 0 written from memory, n merged from runs of n - 1
};

// The memory a row of values takes, roughly: what the budget counts.
size_t ValuesBytes(const std::vector<SqlValue>& values);

// A row of values as bytes and back, exactly (kind, NULL and value).
void EncodeValues(const std::vector<SqlValue>& values, std::string& out);
// Decodes `count` values from `in` at `pos` (kToTheEnd: every value left);
// false when the bytes end early.
inline constexpr size_t kToTheEnd = size_t(-1);
bool DecodeValues(std::string_view in, size_t& pos, size_t count, std::vector<SqlValue>& out);

}  // namespace kv::sql
