// The plan of one SELECT block: in which order its tables are joined, how
// the rows of each are found (read in file order, looked up through an
// index, probed in a hash table), which conditions are tested after which
// table, and the compiled expressions of its result columns, grouping,
// HAVING and ordering. The executor (select_executor.cpp) runs it; the plan
// text that `.plan` and TQuery::Plan show is its tree.
//
// A plan is made once per block and kept by the statement's context, so a
// prepared statement plans once and runs many times. What depends on the
// parameter values is decided again on every run, and is cheap: the index
// record set of the first table (its conditions' key ranges are computed
// from the values), and which index serves a lookup (found again by field,
// since an index may have been added or dropped between runs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/sql/binder/bound_query.h"
#include "storage/sql/planner/compiled_expression.h"

namespace kv::sql {

class ExecutionContext;

// A node of the plan as shown: a line and the nodes it reads from.
struct PlanNode {
  std::string text;
  std::vector<PlanNode> children;

  PlanNode& Add(std::string line) {
    children.push_back({std::move(line), {}});
    return children.back();
  }
  // The tree as lines, each child two blanks further in than its parent.
  void Render(std::vector<std::string>& lines, size_t depth = 0) const;
};

// How the rows of the table at one join level are found for each row of the
// levels before it.
struct JoinStep {
  enum Kind { kScan, kIndexLookup, kHash } kind = kScan;
  uint32_t source = 0;  // the block's table read at this level
  // kIndexLookup and kHash: the value computed from the rows so far, and
  // for kHash the joined table's side that the hash table is keyed on.
  const CompiledExpr* outerSide = nullptr;
  const CompiledExpr* innerSide = nullptr;
  const Expression* outerText = nullptr;
  const Expression* innerText = nullptr;
  // kIndexLookup: the field looked up and which index may serve it (the
  // mode of FindIndexOnField: 1 NOCASE only, 2 either).
  uint32_t field = 0;
  int nocase = 2;
  // Outer joins keep their FROM order and test ON at their level.
  const CompiledExpr* on = nullptr;
};

struct SelectPlan {
  std::vector<JoinStep> steps;  // by level
  bool reordered = false;       // the levels differ from the FROM order
  // Conditions on the first level's table alone, for its index record set;
  // empty when that table may be the null side of an outer join.
  std::vector<const Expression*> scanConditions;
  // Conditions by level, each tested as soon as every table it reads has
  // its row; [steps.size()] holds those only the finished row can answer.
  std::vector<std::vector<const CompiledExpr*>> filters;
  std::vector<std::vector<const Expression*>> filterTexts;
  // By table: the conditions on that table alone, applied while a hash
  // table is built so it holds only rows that can pass.
  std::vector<std::vector<const CompiledExpr*>> buildFilters;

  std::vector<const CompiledExpr*> outputs;  // by result column; null for a "*" column
  std::vector<const CompiledExpr*> groupBy;
  std::vector<const CompiledExpr*> aggregateArgs;  // null for COUNT(*)
  std::vector<const CompiledExpr*> orderKeys;      // null where the item names a result column
  const CompiledExpr* having = nullptr;
};

// Plans `sel` (its tables open); the plan's expressions belong to `ctx`.
std::unique_ptr<SelectPlan> PlanSelect(ExecutionContext& ctx, const BoundSelect& sel);

// The plan tree of a run: `firstTable` holds the first level's lines (its
// conditions with how far the index served them, and how it was read),
// decided anew each run; `limit` the rows wanted (-1 all); `ordered` false
// when the ORDER BY is left to an enclosing set operation.
PlanNode DescribePlan(const SelectPlan& plan, const BoundSelect& sel,
                      const std::vector<std::string>& firstTable, int64_t limit, bool ordered);

}  // namespace kv::sql
