#include "storage/engine/database.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteRenameTable(Database&, const RenameTableStatement& s) {
  ThrowExecution(std::string(StatementTypeName(s.type)) + " statements are not supported");
}

}  // namespace kv::sql
