// DROP TABLE [IF EXISTS] and DROP INDEX [IF EXISTS].
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/drop_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteDropTable(Database& db, const DropTableStatement& s) {
  StatementResult out;
  out.type = StatementType::kDropTable;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (!TableExists(target)) {
    // With IF EXISTS a missing table is no error and nothing changes.
    if (s.ifExists) return out;
    throw EngineError(err::kTableNotFound, {s.table.text});
  }
  // The database itself removes the table.
  target.db->DeleteTable(target.name);
  return out;
}

StatementResult ExecuteDropIndex(Database& db, const DropIndexStatement& s) {
  StatementResult out;
  out.type = StatementType::kDropIndex;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (!TableExists(target)) throw EngineError(err::kTableNotFound, {s.table.text});
  // The table is opened so its index list can be read.
  auto table = target.db->OpenTable(target.name);
  if (table->Index().FindSlot(s.index.text) <= 0 && s.ifExists) return out;
  // The table removes the index by name.
  table->DeleteIndex(s.index.text);
  return out;
}

}  // namespace kv::sql
