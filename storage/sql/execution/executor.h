// Runs SQL text against a database: parse, bind, execute, statement by
// statement in order. A SELECT without INTO yields a canned result (a
// temporary table the caller reads and drops); the other statements report
// how many rows they changed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "storage/sql/ast/statement.h"
#include "storage/sql/binder/bound_query.h"
#include "storage/sql/execution/live_result.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/result_table.h"

namespace kv {
class Database;
}

namespace kv::sql {

class SelectStatement;
class InsertStatement;
class UpdateStatement;
class DeleteStatement;
class CreateTableStatement;
class CreateIndexStatement;
class DropTableStatement;
class DropIndexStatement;
class EmptyTableStatement;
class AlterTableStatement;
class RenameTableStatement;
class MaintenanceStatement;
class TransactionStatement;

struct ExecuteOptions {
  int64_t maxRowCount = -1;  // most rows a SELECT returns; -1 for all
  // A live result was asked for: a SELECT that qualifies (see
  // live_result.h) then yields one instead of a canned copy.
  bool requestLive = false;
  // Told the percentage done of a long statement; returns false to stop it
  // (the statement then raises 11950 "The statement was aborted").
  std::function<bool(int percent)> progress;
  // A small canned result may be handed over in memory (StatementResult::
  // memory) instead of as a temporary table.
  bool memoryResults = false;
};

struct StatementResult {
  StatementType type = StatementType::kSelect;
  // SELECT without INTO, canned: in memory when small, else a table.
  std::unique_ptr<MemoryResult> memory;
  std::unique_ptr<ResultTable> result;
  std::unique_ptr<LiveResult> live;     // SELECT without INTO, live
  int64_t rowsAffected = 0;
  std::string plan;
};

class Executor {
 public:
  explicit Executor(Database& db) : db_(db) {}

  // Every statement of the text in order; returns the last SELECT's result
  // (or the last statement's when none selects). With requestLive, a SELECT
  // that can be live gives a live result.
  StatementResult Execute(std::string_view sql, const ParameterList& params,
                          const ExecuteOptions& options = {});
  StatementResult ExecuteStatement(const Statement& s, const ParameterList& params,
                                   const ExecuteOptions& options);
  // Parses the text and binds a lone SELECT, so faults in names show before
  // the statement runs.
  void Prepare(std::string_view sql, const ParameterList& params);
  // Whether running the text yields rows (a SELECT without INTO), told
  // before anything runs.
  static bool ReturnsRows(std::string_view sql);

 private:
  Database& db_;
};

// One function per statement kind (execute_<kind>.cpp).
StatementResult ExecuteSelect(Database& db, const SelectStatement& s, const ParameterList& params,
                              const ExecuteOptions& options);
StatementResult ExecuteInsert(Database& db, const InsertStatement& s, const ParameterList& params);
StatementResult ExecuteUpdate(Database& db, const UpdateStatement& s, const ParameterList& params,
                              const ExecuteOptions& options);
StatementResult ExecuteDelete(Database& db, const DeleteStatement& s, const ParameterList& params,
                              const ExecuteOptions& options);
StatementResult ExecuteCreateTable(Database& db, const CreateTableStatement& s);
StatementResult ExecuteCreateIndex(Database& db, const CreateIndexStatement& s);
StatementResult ExecuteDropTable(Database& db, const DropTableStatement& s);
StatementResult ExecuteDropIndex(Database& db, const DropIndexStatement& s);
StatementResult ExecuteEmptyTable(Database& db, const EmptyTableStatement& s);
StatementResult ExecuteTransaction(Database& db, const TransactionStatement& s);
StatementResult ExecuteAlterTable(Database& db, const AlterTableStatement& s);
StatementResult ExecuteRenameTable(Database& db, const RenameTableStatement& s);
// OPTIMIZE, VERIFY, REPAIR, UPGRADE, BACKUP and RESTORE: the maintenance layer's work.
StatementResult ExecuteMaintenance(Database& db, const MaintenanceStatement& s);
// EXPORT TABLE and IMPORT TABLE: the table's rows to and from a text file.
StatementResult ExecuteExportImport(Database& db, const MaintenanceStatement& s);

}  // namespace kv::sql
