#include "storage/sql/planner/select_plan.h"

#include <algorithm>
#include <limits>

#include "storage/engine/shared_table.h"
#include "storage/sql/execution/execution_context.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/index_optimizer.h"

namespace kv::sql {

void PlanNode::Render(std::vector<std::string>& lines, size_t depth) const {
  lines.push_back(std::string(depth * 2, ' ') + text);
  for (const auto& c : children) c.Render(lines, depth + 1);
}

namespace {

// A condition with the tables of its block that it reads.
struct Conjunct {
  const Expression* expression;
  ExpressionRefs refs;
};

// One way to use an equality `inner = outer` to find the rows of table
// `source` from the value of `outer`.
struct EquiSide {
  size_t conjunct;
  uint32_t source;     // the table `inner` reads, alone
  uint64_t outerUses;  // the tables `outer` reads
  const Expression* inner;
  const Expression* outer;
  bool indexed = false;  // an index serves `inner`: a lookup per row
  uint32_t field = 0;
  int nocase = 2;
};

uint64_t Bit(size_t s) {
  return uint64_t(1) << s;
}

// The equalities of `conjuncts` usable as joins onto one table, both ways
// round, each with whether an index can look its values up.
std::vector<EquiSide> EquiSides(const BoundSelect& sel, const BindInfo& info,
                                const std::vector<Conjunct>& conjuncts) {
  std::vector<EquiSide> found;
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    const Expression* c = conjuncts[i].expression;
    if (conjuncts[i].refs.opaque || c->expressionClass != ExpressionClass::kBinary ||
        c->Cast<BinaryExpression>().op != BinaryOp::kEqual)
      continue;
    const auto& b = c->Cast<BinaryExpression>();
    for (int side = 0; side < 2; ++side) {
      const Expression& in = side ? *b.right : *b.left;
      const Expression& out = side ? *b.left : *b.right;
      ExpressionRefs ri = RefsOf(in, info), ro = RefsOf(out, info);
      if (ri.opaque || ro.opaque || ri.sources == 0 || (ri.sources & (ri.sources - 1)) ||
          (ri.sources & ro.sources))
        continue;
      EquiSide e{i, uint32_t(__builtin_ctzll(ri.sources)), ro.sources, &in, &out};
      // An indexed column of the joined table (or UPPER of one, through a
      // NOCASE index): each value is looked up.
      const Expression* col = &in;
      bool upper = false;
      if (in.expressionClass == ExpressionClass::kFunction) {
        const auto& f = in.Cast<FunctionExpression>();
        if ((f.name == "UPPER" || f.name == "UCASE") && f.args.size() == 1) {
          col = f.args[0].get();
          upper = true;
        }
      }
      if (col->expressionClass == ExpressionClass::kColumnRef && !info.aliases.count(col)) {
        const ColumnBinding& cb = info.columns.at(col);
        SharedTable& t = *sel.sources[e.source].shared;
        const auto& def = t.Data().Fields()[cb.field];
        if (cb.depth == 0 && !def.IsBlob() && (!upper || def.DataType == ftString) &&
            FindIndexOnField(t, cb.field, upper ? 1 : 2) >= 0) {
          e.indexed = true;
          e.field = cb.field;
          e.nocase = upper ? 1 : 2;
        }
      }
      found.push_back(e);
    }
  }
  return found;
}

// How table `source` can be joined onto the tables in `bound`: the first
// usable equality with an index, and the first usable one for a hash
// table; both null when none is usable (every record is read for every
// row before it).
struct Ways {
  const EquiSide* index = nullptr;
  const EquiSide* hash = nullptr;
};
Ways WaysToJoin(const std::vector<EquiSide>& sides, uint32_t source, uint64_t bound) {
  Ways w;
  for (const EquiSide& e : sides) {
    if (e.source != source || (e.outerUses & ~bound)) continue;
    if (e.indexed && !w.index) w.index = &e;
    if (!w.hash) w.hash = &e;
  }
  return w;
}

// What joining a table of `records` records onto `rows` rows costs, and
// the way chosen: a lookup through an index costs a few units per row (a
// key to make, a tree to descend, a record to read), a hash table a read of
// the table once plus a probe per row, and without either the table is
// read once for every row.
struct Choice {
  const EquiSide* way = nullptr;
  bool index = false;
  double cost = 0;
};
Choice Cheapest(const Ways& w, double rows, double records) {
  constexpr double kLookupCost = 4;
  Choice c{nullptr, false, rows * records};
  if (w.hash) c = {w.hash, false, records + rows};
  if (w.index && rows * kLookupCost < c.cost) c = {w.index, true, rows * kLookupCost};
  return c;
}

// The join order of a block of inner joins, chosen greedily from each
// possible first table: the next table is the one that costs least to join
// onto the rows so far (see Cheapest). Rows are estimated from the tables'
// record counts, narrowed by the conditions on each table alone; an
// equality join is taken to keep the row count (the usual join on a key).
// n starts of n steps over n tables: a few thousand steps for 20 tables.
struct JoinOrder {
  std::vector<uint32_t> tables;
  std::vector<Choice> ways;  // by level: the equality used (none for the first)
};

JoinOrder ChooseOrder(const BoundSelect& sel, const std::vector<Conjunct>& conjuncts,
                      const std::vector<EquiSide>& sides) {
  size_t n = sel.sources.size();
  std::vector<double> records(n), estimate(n);
  for (size_t s = 0; s < n; ++s) {
    records[s] = std::max<double>(1, sel.sources[s].shared->RecordCount());
    estimate[s] = records[s];
  }
  for (const Conjunct& c : conjuncts) {
    if (c.refs.opaque || c.refs.sources == 0 || (c.refs.sources & (c.refs.sources - 1))) continue;
    size_t s = size_t(__builtin_ctzll(c.refs.sources));
    bool equality = c.expression->expressionClass == ExpressionClass::kBinary &&
                    c.expression->Cast<BinaryExpression>().op == BinaryOp::kEqual;
    estimate[s] = std::max(1.0, estimate[s] / (equality ? 10 : 2));
  }

  JoinOrder best;
  double bestCost = std::numeric_limits<double>::infinity();
  for (size_t start = 0; start < n; ++start) {
    JoinOrder order;
    order.tables.push_back(uint32_t(start));
    order.ways.push_back({});
    uint64_t bound = Bit(start);
    double rows = estimate[start], cost = estimate[start];
    while (order.tables.size() < n && cost < bestCost) {
      size_t pick = n;
      Choice pickChoice;
      for (size_t s = 0; s < n; ++s) {
        if (bound & Bit(s)) continue;
        Choice c = Cheapest(WaysToJoin(sides, uint32_t(s), bound), rows, records[s]);
        if (pick == n || c.cost < pickChoice.cost) {
          pick = s;
          pickChoice = c;
        }
      }
      order.tables.push_back(uint32_t(pick));
      order.ways.push_back(pickChoice);
      bound |= Bit(pick);
      cost += pickChoice.cost;
      if (!pickChoice.way) rows *= estimate[pick];
    }
    if (order.tables.size() == n && cost < bestCost) {
      bestCost = cost;
      best = std::move(order);
    }
  }
  return best;
}

}  // namespace

std::unique_ptr<SelectPlan> PlanSelect(ExecutionContext& ctx, const BoundSelect& sel) {
  auto plan = std::make_unique<SelectPlan>();
  const BindInfo& info = ctx.info;
  size_t n = sel.sources.size();
  auto compiled = [&](const Expression* e) { return e ? &ctx.Compiled(*e) : nullptr; };

  bool outer = false;
  for (const auto& s : sel.sources)
    if (s.join == JoinType::kLeft || s.join == JoinType::kRight) outer = true;

  std::vector<Conjunct> conjuncts;
  auto add = [&](const Expression* e) {
    std::vector<const Expression*> parts;
    SplitConjuncts(e, parts);
    for (const Expression* p : parts) conjuncts.push_back({p, RefsOf(*p, info)});
  };
  if (sel.node) add(sel.node->where.get());
  // Inner joins: an ON condition says no more than the same condition in
  // WHERE, so all conditions go into one pool and the order is free.
  bool free = !outer && n >= 2 && n <= 64;
  if (free)
    for (const auto& s : sel.sources) add(s.on);

  std::vector<uint32_t> order(n);
  for (size_t s = 0; s < n; ++s) order[s] = uint32_t(s);
  std::vector<EquiSide> sides;
  JoinOrder chosen;
  if (free) {
    sides = EquiSides(sel, info, conjuncts);
    chosen = ChooseOrder(sel, conjuncts, sides);
    order = chosen.tables;
  }
  std::vector<size_t> levelOf(n);
  for (size_t l = 0; l < n; ++l) {
    levelOf[order[l]] = l;
    if (order[l] != l) plan->reordered = true;
  }

  // A table on the null side of an outer join may lack its row, and only
  // the finished row can tell whether a condition on it holds.
  std::vector<bool> nullable(n, false);
  for (size_t s = 0; s < n; ++s) {
    if (sel.sources[s].join == JoinType::kLeft) nullable[s] = true;
    if (sel.sources[s].join == JoinType::kRight)
      for (size_t p = 0; p < s; ++p) nullable[p] = true;
  }
  plan->filters.assign(n + 1, {});
  plan->filterTexts.assign(n + 1, {});
  plan->buildFilters.assign(n, {});
  for (const Conjunct& c : conjuncts) {
    size_t level = n;
    const ExpressionRefs& r = c.refs;
    if (!r.opaque && r.sources != 0) {
      bool safe = true;
      size_t last = 0;
      for (size_t s = 0; s < n && s < 64; ++s) {
        if (!(r.sources & Bit(s))) continue;
        if (nullable[s]) safe = false;
        last = std::max(last, levelOf[s]);
      }
      if (safe) {
        level = last;
        if ((r.sources & (r.sources - 1)) == 0)
          plan->buildFilters[size_t(__builtin_ctzll(r.sources))].push_back(compiled(c.expression));
      }
    }
    plan->filters[level].push_back(compiled(c.expression));
    plan->filterTexts[level].push_back(c.expression);
  }
  if (n > 0 && !nullable[order[0]]) plan->scanConditions = plan->filterTexts[0];

  plan->steps.resize(n);
  uint64_t bound = 0;
  for (size_t l = 0; l < n; ++l) {
    JoinStep& step = plan->steps[l];
    step.source = order[l];
    const BoundSource& src = sel.sources[step.source];
    if (l > 0 && l < 64) {
      const EquiSide* e = nullptr;
      bool byIndex = false;
      std::vector<EquiSide> onSides;
      if (free) {
        e = chosen.ways[l].way;
        byIndex = chosen.ways[l].index;
      } else if (src.on) {
        // An outer join's ON condition: its equalities onto the tables before.
        std::vector<Conjunct> on;
        std::vector<const Expression*> parts;
        SplitConjuncts(src.on, parts);
        for (const Expression* p : parts) on.push_back({p, RefsOf(*p, info)});
        onSides = EquiSides(sel, info, on);
        Ways w = WaysToJoin(onSides, step.source, bound);
        e = w.index ? w.index : w.hash;
        byIndex = w.index != nullptr;
      }
      if (e) {
        step.kind = byIndex ? JoinStep::kIndexLookup : JoinStep::kHash;
        step.outerSide = compiled(e->outer);
        step.outerText = e->outer;
        step.innerSide = compiled(e->inner);
        step.innerText = e->inner;
        step.field = e->field;
        step.nocase = e->nocase;
      }
    }
    if (!free && l > 0) step.on = compiled(src.on);
    if (step.source < 64) bound |= Bit(step.source);
  }

  for (const auto& c : sel.columns) plan->outputs.push_back(compiled(c.expression));
  for (const Expression* g : sel.groupBy) plan->groupBy.push_back(compiled(g));
  for (const auto& a : sel.aggregates)
    plan->aggregateArgs.push_back(a.function->star ? nullptr : compiled(a.function->args[0].get()));
  for (const auto& o : sel.orderBy) plan->orderKeys.push_back(compiled(o.expression));
  if (sel.node) plan->having = compiled(sel.node->having.get());
  return plan;
}

namespace {

std::string Joined(const std::vector<const Expression*>& items, const char* separator) {
  std::string out;
  for (const Expression* e : items) out += (out.empty() ? "" : separator) + e->ToSql();
  return out;
}

}  // namespace

PlanNode DescribePlan(const SelectPlan& plan, const BoundSelect& sel,
                      const std::vector<std::string>& firstTable, int64_t limit, bool ordered) {
  // Built from the rows' source outward: the first table, each join onto
  // it, the filters, grouping, duplicates, ordering and the row limit.
  size_t n = plan.steps.size();
  PlanNode node;
  if (n == 0) {
    node.text = "No table: one row";
  } else {
    node.text = "Table " + sel.sources[plan.steps[0].source].alias + ":";
    for (const auto& line : firstTable) node.Add(line);
  }
  for (size_t l = 1; l < n; ++l) {
    const JoinStep& step = plan.steps[l];
    const BoundSource& src = sel.sources[step.source];
    std::string how;
    switch (step.kind) {
      case JoinStep::kIndexLookup: {
        int slot = FindIndexOnField(*src.shared, step.field, step.nocase);
        how = slot >= 0 ? "index " + src.shared->Index().DisplayName(slot) + " on " +
                              step.outerText->ToSql()
                        : "every record (its index is gone)";
        break;
      }
      case JoinStep::kHash:
        how = "hash table on " + step.innerText->ToSql() + " = " + step.outerText->ToSql();
        break;
      case JoinStep::kScan:
        how = "nested loop";
        break;
    }
    const char* kind = src.join == JoinType::kLeft    ? "Left join "
                       : src.join == JoinType::kRight ? "Right join "
                                                      : "Join ";
    PlanNode parent{std::string(kind) + src.alias + ": " + how, {}};
    if (!plan.filterTexts[l].empty()) parent.Add("then " + Joined(plan.filterTexts[l], " AND "));
    parent.children.insert(parent.children.begin(), std::move(node));
    node = std::move(parent);
  }
  auto wrap = [&](std::string text) {
    PlanNode parent{std::move(text), {std::move(node)}};
    node = std::move(parent);
  };
  if (n > 1 && plan.reordered) {
    std::string order;
    for (const auto& s : plan.steps)
      order += (order.empty() ? "" : ", ") + sel.sources[s.source].alias;
    wrap("Join order: " + order);
  }
  if (!plan.filterTexts[n].empty()) wrap("Filter: " + Joined(plan.filterTexts[n], " AND "));
  if (sel.grouped) {
    std::string text = sel.groupBy.empty() ? "Aggregate" : "Group by " + Joined(sel.groupBy, ", ");
    if (sel.node && sel.node->having) text += " having " + sel.node->having->ToSql();
    wrap(text);
  } else if (sel.distinct) {
    wrap("Distinct");
  }
  if (ordered && !sel.orderBy.empty()) {
    std::string keys;
    for (size_t i = 0; i < sel.orderBy.size(); ++i) {
      const BoundOrder& o = sel.orderBy[i];
      keys += (i ? ", " : "") +
              (o.expression ? o.expression->ToSql() : sel.columns[size_t(o.outputIndex)].name) +
              (o.descending ? " DESC" : "") + (o.nocase ? " NOCASE" : "");
    }
    wrap((limit >= 0 ? "Top " + std::to_string(limit) + " by " : "Sort by ") + keys);
  } else if (limit >= 0) {
    wrap("First " + std::to_string(limit) + " rows");
  }
  return node;
}

}  // namespace kv::sql
