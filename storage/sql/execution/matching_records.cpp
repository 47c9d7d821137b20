#include "storage/sql/execution/matching_records.h"

#include "storage/engine/shared_table.h"
#include "storage/engine/table_cursor.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/index_optimizer.h"

namespace kv::sql {

std::vector<uint32_t> MatchingRecords(ExecutionContext& ctx, const BoundSelect& sel,
                                      const Expression* where) {
  std::vector<SourceRow> rows(1);
  RowContext row{&sel, &rows, nullptr, nullptr};
  std::vector<const Expression*> conjuncts;
  SplitConjuncts(where, conjuncts);
  std::vector<std::string> plan{"Table " + sel.sources[0].alias + ":"};
  std::optional<std::vector<uint32_t>> candidates;
  if (!conjuncts.empty()) {
    std::vector<SourceRow> none(1);
    RowContext known{&sel, &none, nullptr, nullptr};
    ScanRestriction r = OptimizeScan(ctx, sel, 0, conjuncts, known);
    candidates = std::move(r.records);
    plan.insert(plan.end(), r.plan.begin(), r.plan.end());
  }
  ctx.AddPlan(&sel, std::move(plan));

  SharedTable& table = *sel.sources[0].shared;
  std::vector<uint32_t> out;
  auto test = [&]() { return !where || ctx.Test(*where, row) == Truth::kTrue; };
  if (candidates) {
    for (uint32_t n : *candidates) {
      if (!table.ReadRecord(n, rows[0].rec)) continue;
      rows[0].recordNo = n;
      rows[0].present = true;
      if (test()) out.push_back(n);
    }
    return out;
  }
  TableCursor cur(sel.sources[0].shared, 0);
  for (bool ok = cur.First(); ok; ok = cur.Next()) {
    rows[0].rec = cur.Record();
    rows[0].recordNo = cur.RecordNo();
    rows[0].present = true;
    if (test()) out.push_back(cur.RecordNo());
  }
  return out;
}

}  // namespace kv::sql
