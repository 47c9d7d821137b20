#include "storage/sql/execution/matching_records.h"

#include <optional>

#include "storage/engine/shared_table.h"
#include "storage/engine/table_cursor.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/index_optimizer.h"

namespace kv::sql {

namespace {

// The blocks of each record a scan of an encrypted table must decrypt: those
// of the fields the WHERE and the callback read. Nothing when either may
// read more than its column references show, or the table is not encrypted
// (its records cost nothing to decode, and the cache serves them).
std::optional<DataFile::BlockRanges> BlocksToRead(ExecutionContext& ctx, SharedTable& table,
                                                  const Expression* where, bool onMatch,
                                                  const std::vector<uint32_t>* onMatchFields) {
  if (!table.Data().Password() || (onMatch && !onMatchFields)) return std::nullopt;
  std::vector<uint32_t> fields = onMatchFields ? *onMatchFields : std::vector<uint32_t>{};
  if (where && !AddTableFields(*where, ctx.info, fields)) return std::nullopt;
  return table.Data().BlocksOfFields(fields);
}

}  // namespace

std::vector<uint32_t> MatchingRecords(ExecutionContext& ctx, const BoundSelect& sel,
                                      const Expression* where, const MatchCallback& onMatch,
                                      const std::vector<uint32_t>* onMatchFields) {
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
  // Compiled once here, so a row costs no look-up of its form.
  const CompiledExpr* condition = where ? &ctx.Compiled(*where) : nullptr;
  auto test = [&]() {
    if (condition && ctx.Test(*condition, row) != Truth::kTrue) return false;
    if (onMatch) onMatch(rows[0].recordNo, row);
    return true;
  };
  if (candidates) {
    uint64_t done = 0;
    for (uint32_t n : *candidates) {
      ctx.Progress(done++, candidates->size());
      if (!table.ReadRecord(n, rows[0].rec)) continue;
      rows[0].recordNo = n;
      rows[0].present = true;
      if (test()) out.push_back(n);
    }
    ctx.Progress(1, 1);
    return out;
  }
  // No index narrows the search: every record is read in the order of the
  // file, which reads whole runs of records at once, where the primary
  // index's order would read them one by one all over the file.
  table.Refresh();
  if (!where && !onMatch) {
    // Every record is wanted and none of its fields: its status will do.
    std::vector<uint32_t> all =
        table.ActiveRecords([&](uint32_t done, uint32_t total) { ctx.Progress(done, total); });
    ctx.Progress(1, 1);
    return all;
  }
  uint32_t slots = table.Data().SlotCount();
  std::optional<DataFile::BlockRanges> blocks =
      BlocksToRead(ctx, table, where, bool(onMatch), onMatchFields);
  DataFile::RawRun window;
  for (uint32_t n = 1; n <= slots; ++n) {
    ctx.Progress(n - 1, slots);
    bool active = blocks ? table.ReadRecordPart(n, rows[0].rec, *blocks, window)
                         : table.ReadRecord(n, rows[0].rec);
    if (!active) continue;
    rows[0].recordNo = n;
    rows[0].present = true;
    if (test()) out.push_back(n);
  }
  ctx.Progress(1, 1);
  return out;
}

}  // namespace kv::sql
