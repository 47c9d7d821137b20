// A live result: the rows of a SELECT over one table, kept as the record
// numbers of that table rather than as a copy, so a dataset on it can edit,
// insert and delete through to the table. Only a plain SELECT can be live:
// one table, no join, DISTINCT, grouping or aggregates, HAVING, set
// operation, sub-select, INTO or row limit. Anything else gets a canned
// result, as the statement's text alone decides.
//
// Which records belong to the result is decided when the statement runs
// (and again on refresh). A row shows the table's values at the moment it
// is shown: while the search reads a record anyway, the result keeps that
// record's row packed (KeepRow, within the memory budget), and the cursor
// shows the kept row for as long as the table's generation says nothing was
// written since; after a write it reads the record again. A column that is
// a bare column of the table maps to that field and can be edited; every
// other column is calculated from the record and is read-only (a value put
// into it is not stored).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/format/field_definition.h"
#include "storage/sql/ast/statement.h"
#include "storage/sql/binder/bound_query.h"

namespace kv {
class Database;
class SharedTable;
}  // namespace kv

namespace kv::sql {

class ExecutionContext;
struct CompiledExpr;
struct RowContext;

class LiveResult {
 public:
  // A live result for the statement when it qualifies, taking the
  // statement over; null (and the statement untouched) when it does not.
  static std::unique_ptr<LiveResult> TryOpen(Database& db, StatementPtr& statement,
                                             const ParameterList& params,
                                             std::function<bool(int)> progress = nullptr);
  ~LiveResult();
  LiveResult(const LiveResult&) = delete;
  LiveResult& operator=(const LiveResult&) = delete;

  SharedTable& Table() { return *table_; }
  std::shared_ptr<SharedTable> SharedHandle() { return table_; }

  // The result's fields, laid out as a record of their own.
  const std::vector<TFieldDefinition>& Fields() const { return fields_; }
  uint32_t RecordLength() const { return recordLength_; }
  // The table field a result column shows, or -1 for a calculated column.
  int BaseField(size_t column) const { return baseFields_[column]; }

  // A row of the result: its table record and the handle of its kept row
  // (kNoRow when the result keeps none for it).
  struct Entry {
    uint32_t recordNo;
    uint32_t row;
  };
  static constexpr uint32_t kNoRow = UINT32_MAX;

  // Finds the matching records (again), in the result's order: the WHERE
  // through the indexes where it can, then ORDER BY. Keeps the rows of the
  // records it reads for that.
  void Collect();
  // The rows the last Collect found; the caller takes them over.
  std::vector<Entry> TakeEntries() { return std::move(entries_); }
  // The table generation (SharedTable::Generation) the kept rows show; 0
  // when the last Collect kept none.
  uint64_t RowsGeneration() const { return rowsGeneration_; }
  // Keeps the result row of table record `base` (number `recordNo`);
  // kNoRow when the memory budget is spent.
  uint32_t KeepRow(const std::vector<uint8_t>& base, uint32_t recordNo);
  // Puts a kept row into `row`, laid out as Compose lays it out.
  void UnpackRow(uint32_t handle, std::vector<uint8_t>& row) const;
  // Whether record `base` still shows as kept row `handle`.
  bool RowShows(uint32_t handle, const std::vector<uint8_t>& base, uint32_t recordNo);
  // How the last Collect read the table (plan lines).
  const std::string& Plan() const { return plan_; }

  // The result row of table record `base` (number `recordNo`).
  void Compose(const std::vector<uint8_t>& base, uint32_t recordNo, std::vector<uint8_t>& row);
  // A calculated BLOB or MEMO column's contents for the record.
  std::vector<uint8_t> CalculatedBlob(size_t column, std::vector<uint8_t>& base, uint32_t recordNo);

 private:
  LiveResult() = default;
  bool Bind(Database& db);
  // Appends the packed row of the record `row` shows to `out`: per column
  // its null flag and value, cut after the last byte that matters, behind
  // its length.
  void PackRow(const RowContext& row, std::vector<uint8_t>& out);

  std::function<bool(int)> progress_;

  ParameterList params_;  // the binder points into these, so they live here
  StatementPtr statement_;
  std::unique_ptr<ExecutionContext> ctx_;
  std::unique_ptr<BoundQuery> query_;
  std::shared_ptr<SharedTable> table_;
  std::vector<TFieldDefinition> fields_;
  std::vector<int> baseFields_;
  std::vector<const CompiledExpr*> calculated_;  // per column, null for a table field
  uint32_t recordLength_ = 0;
  std::string plan_;
  std::vector<Entry> entries_;
  // The kept rows, one after another; a handle is a row's offset.
  std::vector<uint8_t> packed_;
  uint64_t rowsGeneration_ = 0;
  std::vector<uint8_t> scratch_;  // a calculated column's value on its way into a row
};

}  // namespace kv::sql
