// DELETE FROM table [WHERE condition]
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/delete_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/matching_records.h"

namespace kv::sql {

StatementResult ExecuteDelete(Database& db, const DeleteStatement& s, const ParameterList& params,
                              const ExecuteOptions& options) {
  ExecutionContext ctx(db, params);
  ctx.progress = options.progress;
  Binder binder(db, params, ctx.info);
  // The table is bound as the only source, so the WHERE condition resolves against its columns.
  std::unique_ptr<BoundSelect> sel = binder.BindSingleTable(s.table);
  if (s.where) binder.BindScalar(*s.where, *sel);
  SharedTable& table = *sel->sources[0].shared;

  StatementResult out;
  out.type = StatementType::kDelete;
  std::vector<uint8_t> rec;
  // The search is the first half of the work, the changes the second.
  ctx.SetProgressPhase(0, 50);
  // All matching record numbers are collected before any delete, so deleting does not disturb the
  // search.
  std::vector<uint32_t> matches = MatchingRecords(ctx, *sel, s.where.get());
  ctx.SetProgressPhase(50, 100);
  uint64_t done = 0;
  for (uint32_t n : matches) {
    ctx.Progress(done++, matches.size());
    // A record that can no longer be read is skipped and not counted.
    if (!table.ReadRecord(n, rec)) continue;
    // A lock failure stops the statement; records deleted before it stay deleted.
    if (!table.LockRecord(n)) throw EngineError(err::kCannotLockRecord, {table.Name()});
    try {
      table.Delete(n, rec);
    } catch (...) {
      table.UnlockRecord(n);
      throw;
    }
    table.UnlockRecord(n);
    ++out.rowsAffected;
  }
  // Reports the end of the work even when nothing matched.
  ctx.Progress(1, 1);
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
