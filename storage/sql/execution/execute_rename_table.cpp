// RENAME TABLE table TO new_name: the table's files take the new name.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteRenameTable(Database& db, const RenameTableStatement& s) {
  StatementResult out;
  out.type = StatementType::kRenameTable;
  ResolvedTable from = ResolveTable(db, s.table.text);
  ResolvedTable to = ResolveTable(db, s.newName.text);
  if (!TableExists(from)) throw EngineError(err::kTableNotFound, {s.table.text});
  // Files stay in their database: an in-memory table cannot become a file
  // one by a rename, nor the other way round.
  if (from.db != to.db)
    ThrowExecution("RENAME TABLE cannot move '" + s.table.text + "' to another database");
  from.db->RenameTable(from.name, to.name);
  return out;
}

}  // namespace kv::sql
