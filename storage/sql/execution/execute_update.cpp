// UPDATE table SET column = value, ... [WHERE condition]
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/update_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/matching_records.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

// Binds the table, each SET field and value, and WHERE. It first finds every matching record
// number. For each match it rereads the record, evaluates all new values against it, writes them
// into a copy, and updates the record while holding its lock.
StatementResult ExecuteUpdate(Database& db, const UpdateStatement& s, const ParameterList& params,
                              const ExecuteOptions& options) {
  ExecutionContext ctx(db, params);
  ctx.progress = options.progress;
  Binder binder(db, params, ctx.info);
  std::unique_ptr<BoundSelect> sel = binder.BindSingleTable(s.table);
  SharedTable& table = *sel->sources[0].shared;
  std::vector<uint32_t> fields;
  for (const auto& set : s.sets) {
    fields.push_back(FieldIndexOf(table, set.column));
    binder.BindScalar(*set.value, *sel);
  }
  if (s.where) binder.BindScalar(*s.where, *sel);

  StatementResult out;
  out.type = StatementType::kUpdate;
  // rows[0] is the single source row. It is refilled for each match, so SET expressions and WHERE
  // read the current record.
  std::vector<SourceRow> rows(1);
  RowContext row{sel.get(), &rows, nullptr, nullptr};
  // The search is the first half of the work, the changes the second.
  ctx.SetProgressPhase(0, 50);
  std::vector<uint32_t> matches = MatchingRecords(ctx, *sel, s.where.get());
  ctx.SetProgressPhase(50, 100);
  uint64_t done = 0;
  for (uint32_t n : matches) {
    ctx.Progress(done++, matches.size());
    // A record that can no longer be read is skipped and not counted.
    if (!table.ReadRecord(n, rows[0].rec)) continue;
    rows[0].recordNo = n;
    rows[0].present = true;
    // Every new value is computed from the record as it was.
    std::vector<SqlValue> values;
    for (const auto& set : s.sets) values.push_back(ctx.Evaluate(*set.value, row));
    // expected keeps the record as it was read and is handed to Update beside the changed copy.
    std::vector<uint8_t> expected = rows[0].rec, rec = rows[0].rec;
    BlobChanges blobs;
    for (size_t i = 0; i < fields.size(); ++i)
      PutValue(table.Data().Fields()[fields[i]], fields[i], rec, values[i], blobs);
    // A record that cannot be locked ends the whole statement. Rows already updated are not undone
    // here.
    if (!table.LockRecord(n)) throw EngineError(err::kCannotLockRecord, {table.Name()});
    try {
      table.Update(n, expected, rec, blobs);
    } catch (...) {
      table.UnlockRecord(n);
      throw;
    }
    table.UnlockRecord(n);
    ++out.rowsAffected;
  }
  ctx.Progress(1, 1);
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
