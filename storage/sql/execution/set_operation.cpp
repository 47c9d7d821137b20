// UNION, INTERSECT and EXCEPT: rows are equal when every column sorts
// equal; duplicates go unless ALL; the rows come in the order of the left
// query, then the right. Nothing is held whole: UNION ALL streams both
// queries through, duplicates go through DistinctRows, and INTERSECT and
// EXCEPT sort both sides together by value (RowSorter), the right query's
// rows first, so each left row meets the count of its equals on the right
// without either side kept in memory; a second sort by arrival puts the
// left rows that stay back in their order. Each sort keeps to the memory
// budget and writes runs beyond it.
#include <functional>

#include "storage/engine/engine_settings.h"
#include "storage/sql/execution/distinct_rows.h"
#include "storage/sql/execution/row_sorter.h"
#include "storage/sql/execution/select_executor.h"

namespace kv::sql {

namespace {

// The ORDER BY of the last block of a chain orders the whole result when
// it names result columns (by position or name), as "... UNION SELECT ...
// ORDER BY 1" is meant.
const BoundSelect* WholeResultOrder(const BoundQuery& q) {
  const BoundSelect* last = q.right ? q.right->select.get() : nullptr;
  if (!last || last->orderBy.empty()) return nullptr;
  for (const auto& o : last->orderBy)
    if (o.outputIndex < 0) return nullptr;
  return last;
}

class FnSink : public RowSink {
 public:
  explicit FnSink(std::function<bool(std::vector<SqlValue>&)> fn) : fn_(std::move(fn)) {}
  bool Add(std::vector<SqlValue>& row) override { return fn_(row); }

 private:
  std::function<bool(std::vector<SqlValue>&)> fn_;
};

bool SameRow(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (CompareForSort(a[i], b[i]) != 0) return false;
  return true;
}

void RunSide(ExecutionContext& ctx, const BoundQuery& side, const RowContext* outer, RowSink& sink,
             bool unordered) {
  if (side.select)
    RunSelectBlock(ctx, *side.select, outer, sink, -1, unordered);
  else
    RunSetOperation(ctx, side, outer, sink, -1, false);
}

}  // namespace

void RunSetOperation(ExecutionContext& ctx, const BoundQuery& q, const RowContext* outer,
                     RowSink& sink, int64_t limit, bool outermost) {
  const BoundSelect* order = outermost ? WholeResultOrder(q) : nullptr;
  const size_t budget = Engine().MaxMemoryResultSize;
  const std::string password = ResultPassword(q, ctx.info);

  // The last step: the rows to the sink, up to the limit, through the
  // ORDER BY when there is one (ties keep the order the rows came in).
  int64_t delivered = 0;
  bool done = limit == 0;
  auto deliver = [&](std::vector<SqlValue>& row) {
    if (done) return false;
    ++delivered;
    if (!sink.Add(row) || (limit >= 0 && delivered >= limit)) done = true;
    return !done;
  };
  std::unique_ptr<RowSorter> sorter;
  if (order) {
    std::vector<bool> descending;
    for (const auto& o : order->orderBy) descending.push_back(o.descending);
    sorter = std::make_unique<RowSorter>(ctx.db, descending, budget, password);
  }
  auto combined = [&](std::vector<SqlValue>& row) {
    if (!sorter) return deliver(row);
    std::vector<SqlValue> keys;
    for (const auto& o : order->orderBy)
      keys.push_back(SortKey(row[size_t(o.outputIndex)], o.nocase));
    sorter->Add(std::move(keys), std::move(row));
    return true;
  };

  if (q.op == SetOperationType::kUnion) {
    std::unique_ptr<DistinctRows> distinct;
    if (!q.all) distinct = std::make_unique<DistinctRows>(ctx.db, budget, password);
    FnSink both([&](std::vector<SqlValue>& row) {
      if (!distinct) return combined(row);
      distinct->Add(std::move(row));
      return true;
    });
    RunSide(ctx, *q.left, outer, both, false);
    if (!done) RunSide(ctx, *q.right, outer, both, order != nullptr);
    if (distinct)
      distinct->Drain(
          [&](std::vector<SqlValue>& row, std::vector<SqlValue>&) { return combined(row); });
  } else {
    // Sorted by value, the right query's rows (marked -1) before the left
    // query's (marked with their arrival) among equal rows.
    std::unique_ptr<RowSorter> sideBySide;
    size_t width = 0;
    int64_t arrival = 0;
    auto add = [&](std::vector<SqlValue>& row, int64_t mark) {
      if (!sideBySide) {
        width = row.size();
        sideBySide =
            std::make_unique<RowSorter>(ctx.db, std::vector<bool>(width, false), budget, password);
      }
      sideBySide->Add(std::move(row), {SqlValue::Integer(mark)});
      return true;
    };
    FnSink right([&](std::vector<SqlValue>& row) { return add(row, -1); });
    FnSink left([&](std::vector<SqlValue>& row) { return add(row, arrival++); });
    RunSide(ctx, *q.right, outer, right, order != nullptr);
    RunSide(ctx, *q.left, outer, left, false);
    if (sideBySide) {
      // The left rows that stay, back in their order.
      RowSorter byArrival(ctx.db, {false}, budget, password);
      bool intersect = q.op == SetOperationType::kIntersect;
      std::vector<SqlValue> group;
      bool any = false;
      int64_t inRight = 0, seenLeft = 0;
      sideBySide->DrainRows([&](std::vector<SqlValue>& row, std::vector<SqlValue>& mark) {
        if (!any || !SameRow(row, group)) {
          group = row;
          any = true;
          inRight = seenLeft = 0;
        }
        int64_t m = mark[0].AsInteger();
        if (m < 0) {
          ++inRight;
          return true;
        }
        // ALL pairs the n-th left copy with the n-th right one; without
        // ALL any right copy counts, and only the first left copy stays.
        ++seenLeft;
        bool matched = q.all ? seenLeft <= inRight : inRight > 0;
        if (matched != intersect) return true;
        if (!q.all && seenLeft > 1) return true;
        byArrival.Add({SqlValue::Integer(m)}, std::move(row));
        return true;
      });
      byArrival.Drain(combined);
    }
  }
  if (sorter) sorter->Drain(deliver);
}

}  // namespace kv::sql
