// EMPTY TABLE table: every record goes, the table stays.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

// Throws kTableNotFound before anything is opened. The reported count is the number of records the
// table held just before it was emptied.
StatementResult ExecuteEmptyTable(Database& db, const EmptyTableStatement& s) {
  StatementResult out;
  out.type = StatementType::kEmptyTable;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (!TableExists(target)) throw EngineError(err::kTableNotFound, {s.table.text});
  auto table = target.db->OpenTable(target.name);
  // This is read before Empty, because the table holds no records afterwards.
  out.rowsAffected = table->RecordCount();
  table->Empty();
  return out;
}

}  // namespace kv::sql
