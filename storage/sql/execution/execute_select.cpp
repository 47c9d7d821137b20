// SELECT: into a temporary result table, or with INTO into a new table.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/select_executor.h"

namespace kv::sql {

StatementResult ExecuteSelect(Database& db, const SelectStatement& s, const ParameterList& params,
                              const ExecuteOptions& options) {
  ExecutionContext ctx(db, params);
  ctx.progress = options.progress;
  std::unique_ptr<BoundQuery> q = Binder(db, params, ctx.info).BindQuery(*s.query, nullptr);
  StatementResult out;
  out.type = StatementType::kSelect;

  // INTO stands in the first block of the query.
  const QueryNode* first = s.query.get();
  while (first->nodeType == QueryNodeType::kSetOperation)
    first = first->Cast<SetOperationNode>().left.get();
  const auto& into = first->Cast<SelectNode>().into;

  if (!into) {
    // A canned result: in memory while it is small, else a temporary table.
    CannedSink sink(db, q->Columns(), options.maxRowCount, options.memoryResults,
                    ResultPassword(*q, ctx.info));
    RunQuery(ctx, *q, nullptr, sink, options.maxRowCount);
    ctx.Progress(1, 1);
    out.rowsAffected = sink.Count();
    out.memory = sink.TakeMemory();
    out.result = sink.TakeTable();
    out.plan = ctx.PlanText();
    return out;
  }
  ResolvedTable target = ResolveTable(db, into->table.text);
  if (TableExists(target)) throw EngineError(err::kTableExists, {into->table.text});
  // Dropped again unless every row made it in.
  auto table = std::make_unique<ResultTable>(*target.db, target.name, q->Columns(), true);
  {
    TableSink sink(table->Shared());
    RunQuery(ctx, *q, nullptr, sink, options.maxRowCount);
    ctx.Progress(1, 1);
    out.rowsAffected = sink.Count();
  }
  table->CloseFiles();
  table->Keep();
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
