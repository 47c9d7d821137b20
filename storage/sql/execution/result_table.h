// Canned results and SELECT ... INTO targets: a table made from the result
// columns' types, filled row by row. A temporary one lives in the session's
// result database (Session::ResultDatabase: this user's folder below the
// private folder, else memory), encrypted like the tables it was read from,
// and is deleted when the result is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/engine/table_spec.h"
#include "storage/sql/binder/bound_query.h"
#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

// The fields a result's columns become: each column's type, with text and
// byte lengths the type cannot hold brought within its limits.
TableSpec ResultTableSpec(const std::vector<OutputColumn>& columns);

class ResultTable {
 public:
  // A new table `name` in `db` (13060 when it exists), encrypted with
  // `password` unless it is empty.
  ResultTable(Database& db, std::string name, const std::vector<OutputColumn>& columns,
              bool temporary, const std::string& password = {});
  // A fresh temporary table for a result of `db`'s session. A result read
  // from an encrypted table passes that table's password, so its copy on
  // disk is no easier to read than the table.
  static std::unique_ptr<ResultTable> Temporary(Database& db,
                                                const std::vector<OutputColumn>& columns,
                                                const std::string& password);
  ~ResultTable();
  ResultTable(const ResultTable&) = delete;
  ResultTable& operator=(const ResultTable&) = delete;

  Database& GetDatabase() { return db_; }
  const std::string& Name() const { return name_; }
  // The table's files, open while rows are written.
  std::shared_ptr<SharedTable> Shared();
  // Lets go of the files, so a dataset may open the table alone; what the
  // caches of a scratch table still hold is written first.
  void CloseFiles();
  // Keeps a table made as temporary (SELECT ... INTO once it is filled).
  void Keep() { temporary_ = false; }

 private:
  Database& db_;
  std::string name_;
  bool temporary_;
  std::shared_ptr<SharedTable> shared_;
};

// Writes result rows into a table.
class TableSink : public RowSink {
 public:
  TableSink(std::shared_ptr<SharedTable> table, int64_t limit = -1)
      : table_(std::move(table)), limit_(limit) {}
  bool Add(std::vector<SqlValue>& row) override;
  int64_t Count() const { return count_; }

 private:
  std::shared_ptr<SharedTable> table_;
  int64_t limit_;
  int64_t count_ = 0;
};

}  // namespace kv::sql
