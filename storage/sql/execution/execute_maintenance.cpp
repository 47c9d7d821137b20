#include "storage/engine/database.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteMaintenance(Database&, const MaintenanceStatement& s) {
  ThrowExecution(std::string(StatementTypeName(s.type)) + " statements are not supported");
}

}  // namespace kv::sql
