#include "storage/engine/database.h"
#include "storage/sql/ast/alter_table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteAlterTable(Database&, const AlterTableStatement& s) {
  ThrowExecution(std::string(StatementTypeName(s.type)) + " statements are not supported");
}

}  // namespace kv::sql
