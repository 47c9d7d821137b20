// SELECT: into a temporary result table, or with INTO into a new table.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/select_executor.h"

namespace kv::sql {

namespace {

// The password of an encrypted table the query reads, in its blocks or its
// sub-selects; empty when it reads none. Its result written to disk is
// encrypted with it, so the copy keeps what the table protects.
std::string SourcePassword(const BoundQuery& q, const BindInfo& info) {
  std::vector<const BoundQuery*> queries{&q};
  for (const auto& [node, sub] : info.subqueries) queries.push_back(sub.get());
  for (size_t i = 0; i < queries.size(); ++i) {
    const BoundQuery* query = queries[i];
    if (query->left) queries.push_back(query->left.get());
    if (query->right) queries.push_back(query->right.get());
    if (!query->select) continue;
    for (const BoundSource& source : query->select->sources)
      if (source.shared && source.shared->Data().Password())
        return source.shared->Data().Password()->Text();
  }
  return {};
}

}  // namespace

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
                    SourcePassword(*q, ctx.info));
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
