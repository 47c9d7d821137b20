// UPDATE table SET column = value, ... [WHERE condition]
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/update_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/matching_records.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

StatementResult ExecuteUpdate(Database& db, const UpdateStatement& s, const ParameterList& params) {
  ExecutionContext ctx(db, params);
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
  std::vector<SourceRow> rows(1);
  RowContext row{sel.get(), &rows, nullptr, nullptr};
  for (uint32_t n : MatchingRecords(ctx, *sel, s.where.get())) {
    if (!table.ReadRecord(n, rows[0].rec)) continue;
    rows[0].recordNo = n;
    rows[0].present = true;
    // Every new value is computed from the record as it was.
    std::vector<SqlValue> values;
    for (const auto& set : s.sets) values.push_back(ctx.Evaluate(*set.value, row));
    std::vector<uint8_t> expected = rows[0].rec, rec = rows[0].rec;
    BlobChanges blobs;
    for (size_t i = 0; i < fields.size(); ++i)
      PutValue(table.Data().Fields()[fields[i]], fields[i], rec, values[i], blobs);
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
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
