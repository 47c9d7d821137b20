// UNION, INTERSECT and EXCEPT: both queries' rows are collected, combined
// row by row (equal when every column sorts equal), de-duplicated unless
// ALL, and handed on in the order of the left query, then the right.
#include <algorithm>
#include <map>
#include <set>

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

}  // namespace

void RunSetOperation(ExecutionContext& ctx, const BoundQuery& q, const RowContext* outer,
                     RowSink& sink, int64_t limit, bool outermost) {
  const BoundSelect* order = outermost ? WholeResultOrder(q) : nullptr;
  CollectSink left, right;
  if (q.left->select)
    RunSelectBlock(ctx, *q.left->select, outer, left, -1, false);
  else
    RunSetOperation(ctx, *q.left, outer, left, -1, false);
  if (q.right->select)
    RunSelectBlock(ctx, *q.right->select, outer, right, -1, order != nullptr);
  else
    RunSetOperation(ctx, *q.right, outer, right, -1, false);
  std::vector<std::vector<SqlValue>> out;
  if (q.op == SetOperationType::kUnion) {
    out = std::move(left.rows);
    for (auto& r : right.rows) out.push_back(std::move(r));
  } else {
    // How often each row occurs on the right, used up by ALL one at a time.
    std::map<std::vector<SqlValue>, size_t, RowLess> counts;
    for (auto& r : right.rows) ++counts[r];
    for (auto& r : left.rows) {
      auto it = counts.find(r);
      bool inRight = it != counts.end() && it->second > 0;
      if (q.all && inRight) --it->second;
      if ((q.op == SetOperationType::kIntersect) == inRight) out.push_back(std::move(r));
    }
  }
  if (!q.all) {
    std::set<std::vector<SqlValue>, RowLess> seen;
    std::vector<std::vector<SqlValue>> unique;
    for (auto& r : out)
      if (seen.insert(r).second) unique.push_back(std::move(r));
    out = std::move(unique);
  }
  if (order) {
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
      for (const auto& o : order->orderBy) {
        size_t i = size_t(o.outputIndex);
        int c = CompareForSort(a[i], b[i], o.nocase);
        if (c) return o.descending ? c > 0 : c < 0;
      }
      return false;
    });
  }
  int64_t delivered = 0;
  for (auto& r : out) {
    if (limit >= 0 && delivered >= limit) break;
    ++delivered;
    if (!sink.Add(r)) break;
  }
}

}  // namespace kv::sql
