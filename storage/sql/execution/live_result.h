// A live result: the rows of a SELECT over one table, kept as the record
// numbers of that table rather than as a copy, so a dataset on it can edit,
// insert and delete through to the table. Only a plain SELECT can be live:
// one table, no join, DISTINCT, grouping or aggregates, HAVING, set
// operation, sub-select, INTO or row limit. Anything else gets a canned
// result, as the statement's text alone decides.
//
// Rows are read from the table when they are shown, so a row shows the
// table's values at that moment; which records belong to the result is
// decided when the statement runs (and again on refresh). A column that is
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

  // Finds the matching records (again), in the result's order: the WHERE
  // through the indexes where it can, then ORDER BY.
  void Collect();
  // The records the last Collect found; the caller takes them over.
  std::vector<uint32_t> TakeRecords() { return std::move(records_); }
  // How the last Collect read the table (plan lines).
  const std::string& Plan() const { return plan_; }

  // The result row of table record `base` (number `recordNo`).
  void Compose(std::vector<uint8_t>& base, uint32_t recordNo, std::vector<uint8_t>& row);
  // A calculated BLOB or MEMO column's contents for the record.
  std::vector<uint8_t> CalculatedBlob(size_t column, std::vector<uint8_t>& base, uint32_t recordNo);

 private:
  LiveResult() = default;
  bool Bind(Database& db);

  std::function<bool(int)> progress_;

  ParameterList params_;  // the binder points into these, so they live here
  StatementPtr statement_;
  std::unique_ptr<ExecutionContext> ctx_;
  std::unique_ptr<BoundQuery> query_;
  std::shared_ptr<SharedTable> table_;
  std::vector<TFieldDefinition> fields_;
  std::vector<int> baseFields_;
  uint32_t recordLength_ = 0;
  std::string plan_;
  std::vector<uint32_t> records_;
};

}  // namespace kv::sql
