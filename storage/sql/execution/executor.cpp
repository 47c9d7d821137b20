/*
 * Runs SQL text by handing it to a PreparedScript, and runs one parsed statement by sending it to
 * the execute function for its kind. Execute and Prepare each build a new PreparedScript over the
 * same database and drop it on return, so no binding or compiled state carries from one call to
 * the next. ReturnsRows only parses the text; it binds and runs nothing.
 */
#include "storage/sql/execution/executor.h"

#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "storage/sql/ast/alter_table_statement.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/prepared_script.h"
#include "storage/sql/parser.h"

namespace kv::sql {

StatementResult Executor::Execute(std::string_view sql, const ParameterList& params,
                                  const ExecuteOptions& options) {
  // The script is a temporary: it is built, run and destroyed within this call.
  return PreparedScript(db_, sql).Execute(params, options);
}

void Executor::Prepare(std::string_view sql, const ParameterList& params) {
  // Only binds with the given parameters; no statement runs, and the script is dropped on return.
  PreparedScript(db_, sql).Bind(params);
}

bool Executor::ReturnsRows(std::string_view sql) {
  for (const auto& s : ParseScript(sql)) {
    // A statement other than SELECT never yields rows, wherever it stands in the script.
    if (s->type != StatementType::kSelect) continue;
    const QueryNode* first = s->Cast<SelectStatement>().query.get();
    // For a chain of set operations only the leftmost SELECT is checked for INTO; for (A UNION B)
    // EXCEPT C that is A.
    while (first->nodeType == QueryNodeType::kSetOperation)
      first = first->Cast<SetOperationNode>().left.get();
    // The first SELECT without INTO decides the answer; the statements after it are not looked at.
    if (!first->Cast<SelectNode>().into) return true;
  }
  return false;
}

StatementResult Executor::ExecuteStatement(const Statement& s, const ParameterList& params,
                                           const ExecuteOptions& options) {
  // Only SELECT, INSERT, UPDATE and DELETE receive the parameters, and only SELECT, UPDATE and
  // DELETE the options.
  switch (s.type) {
    case StatementType::kSelect:
      return ExecuteSelect(db_, s.Cast<SelectStatement>(), params, options);
    case StatementType::kInsert:
      return ExecuteInsert(db_, s.Cast<InsertStatement>(), params);
    case StatementType::kUpdate:
      return ExecuteUpdate(db_, s.Cast<UpdateStatement>(), params, options);
    case StatementType::kDelete:
      return ExecuteDelete(db_, s.Cast<DeleteStatement>(), params, options);
    case StatementType::kCreateTable:
      return ExecuteCreateTable(db_, s.Cast<CreateTableStatement>());
    case StatementType::kCreateIndex:
      return ExecuteCreateIndex(db_, s.Cast<CreateIndexStatement>());
    case StatementType::kDropTable:
      return ExecuteDropTable(db_, s.Cast<DropTableStatement>());
    case StatementType::kDropIndex:
      return ExecuteDropIndex(db_, s.Cast<DropIndexStatement>());
    case StatementType::kEmptyTable:
      return ExecuteEmptyTable(db_, s.Cast<EmptyTableStatement>());
    case StatementType::kStartTransaction:
    case StatementType::kCommit:
    case StatementType::kRollback:
      return ExecuteTransaction(db_, s.Cast<TransactionStatement>());
    case StatementType::kAlterTable:
      return ExecuteAlterTable(db_, s.Cast<AlterTableStatement>());
    case StatementType::kRenameTable:
      return ExecuteRenameTable(db_, s.Cast<RenameTableStatement>());
    case StatementType::kOptimizeTable:
    case StatementType::kVerifyTable:
    case StatementType::kRepairTable:
    case StatementType::kUpgradeTable:
    case StatementType::kBackup:
    case StatementType::kRestore:
      return ExecuteMaintenance(db_, s.Cast<MaintenanceStatement>());
    case StatementType::kExportTable:
    case StatementType::kImportTable:
      return ExecuteExportImport(db_, s.Cast<MaintenanceStatement>());
    default:
      break;
  }
  // Every kind not listed above ends here with an error naming the kind; no result is returned
  // after this call.
  ThrowExecution(std::string(StatementTypeName(s.type)) + " statements are not supported");
}

}  // namespace kv::sql
