#include "storage/sql/execution/select_executor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/engine/table_cursor.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/eval/encoded_sort.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/index_optimizer.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

namespace {

// What kind of value a hash table key is, so a probe of another kind (a
// number against texts) falls back to reading every record.
int Category(const SqlValue& v) {
  if (v.IsText()) return 1;
  if (v.IsNumeric() || v.Kind() == ValueKind::kBoolean) return 2;
  if (v.IsTemporal()) return 3;
  return 0;
}

// How the rows of one joined table are found for the rows before it.
struct JoinPlan {
  enum Kind { kScan, kIndex, kHash } kind = kScan;
  const Expression* outerSide = nullptr;  // computed from the rows so far
  const Expression* innerSide = nullptr;  // kHash: computed from the joined table
  int slot = -1;                          // kIndex
  uint32_t field = 0;
  bool built = false;
  std::map<SqlValue, std::vector<uint32_t>, ValueLess> hash;
  std::set<int> categories;
};

class SelectRun {
 public:
  SelectRun(ExecutionContext& ctx, const BoundSelect& sel, const RowContext* outer, RowSink& sink,
            int64_t limit, bool unordered = false)
      : ctx_(ctx),
        sel_(sel),
        outer_(outer),
        sink_(sink),
        n_(sel.sources.size()),
        unordered_(unordered) {
    limit_ = limit;
    if (sel.node && sel.node->top && (limit_ < 0 || *sel.node->top < limit_))
      limit_ = *sel.node->top;
    rows_.resize(n_);
    row_.select = &sel;
    row_.rows = &rows_;
    row_.outer = outer;
  }

  void Run() {
    if (limit_ == 0) return;
    Plan();
    if (!unordered_) orderBy_ = sel_.orderBy;
    buffered_ = sel_.grouped || sel_.distinct || !orderBy_.empty();
    Emit(0);
    for (size_t k = 0; k < n_ && !done_; ++k)
      if (sel_.sources[k].join == JoinType::kRight) EmitUnmatchedRight(k);
    if (sel_.grouped) FinishGroups();
    if (buffered_) FlushBuffered();
  }

 private:
  // --- planning
  void Plan() {
    std::vector<bool> nullable(n_, false);
    for (size_t s = 0; s < n_; ++s) {
      if (sel_.sources[s].join == JoinType::kLeft) nullable[s] = true;
      if (sel_.sources[s].join == JoinType::kRight)
        for (size_t p = 0; p < s; ++p) nullable[p] = true;
    }
    filters_.assign(n_ + 1, {});
    buildFilters_.assign(n_, {});
    std::vector<const Expression*> conjuncts;
    if (sel_.node) SplitConjuncts(sel_.node->where.get(), conjuncts);
    // A condition is tested as soon as every table it reads has its row,
    // unless one of them may be the null side of an outer join: then only
    // the finished row can tell.
    for (const Expression* c : conjuncts) {
      ExpressionRefs r = RefsOf(*c, ctx_.info);
      size_t level = n_;
      if (!r.opaque && r.sources != 0) {
        size_t top = 63 - size_t(__builtin_clzll(r.sources));
        bool safe = true;
        for (size_t s = 0; s <= top && s < n_; ++s)
          if ((r.sources >> s & 1) && nullable[s]) safe = false;
        if (safe && top < n_) level = top;
        if (safe && top < n_ && r.sources == (uint64_t(1) << top)) buildFilters_[top].push_back(c);
      }
      filters_[level].push_back(c);
    }

    std::vector<std::string> plan;
    if (n_ > 0) {
      plan.push_back("Table " + sel_.sources[0].alias + ":");
      if (!nullable[0] && !filters_[0].empty()) {
        RowContext known = row_;
        std::vector<SourceRow> none(n_);
        known.rows = &none;
        ScanRestriction r = OptimizeScan(ctx_, sel_, 0, filters_[0], known);
        baseRecords_ = std::move(r.records);
        for (auto& l : r.plan) plan.push_back(l);
      }
      plan.push_back(baseRecords_ ? "  read through index record set (" +
                                        std::to_string(baseRecords_->size()) + " records)"
                                  : "  read every record");
    }
    joins_.resize(n_);
    for (size_t k = 1; k < n_; ++k) {
      PlanJoin(k);
      const JoinPlan& j = joins_[k];
      const auto& src = sel_.sources[k];
      std::string how = j.kind == JoinPlan::kIndex
                            ? "index " + src.shared->Index().DisplayName(j.slot)
                        : j.kind == JoinPlan::kHash ? "hash table on " + j.innerSide->ToSql()
                                                    : "nested loop";
      plan.push_back("Join " + src.alias + ": " + how);
    }
    ctx_.AddPlan(&sel_, std::move(plan));
    matched_.resize(n_);
    cursors_.resize(n_);
  }

  void PlanJoin(size_t k) {
    JoinPlan& plan = joins_[k];
    const BoundSource& src = sel_.sources[k];
    if (!src.on) return;
    std::vector<const Expression*> conjuncts;
    SplitConjuncts(src.on, conjuncts);
    uint64_t inner = uint64_t(1) << k, before = inner - 1;
    for (const Expression* c : conjuncts) {
      if (c->expressionClass != ExpressionClass::kBinary ||
          c->Cast<BinaryExpression>().op != BinaryOp::kEqual)
        continue;
      const auto& b = c->Cast<BinaryExpression>();
      for (int side = 0; side < 2; ++side) {
        const Expression& in = side ? *b.right : *b.left;
        const Expression& out = side ? *b.left : *b.right;
        ExpressionRefs ri = RefsOf(in, ctx_.info), ro = RefsOf(out, ctx_.info);
        if (k >= 64 || ri.opaque || ro.opaque || ri.sources != inner || (ro.sources & ~before))
          continue;
        // An indexed column of the joined table: look each value up.
        const Expression* col = &in;
        bool upper = false;
        if (in.expressionClass == ExpressionClass::kFunction) {
          const auto& f = in.Cast<FunctionExpression>();
          if ((f.name == "UPPER" || f.name == "UCASE") && f.args.size() == 1) {
            col = f.args[0].get();
            upper = true;
          }
        }
        if (col->expressionClass == ExpressionClass::kColumnRef && !ctx_.info.aliases.count(col)) {
          const ColumnBinding& cb = ctx_.info.columns.at(col);
          const auto& def = src.shared->Data().Fields()[cb.field];
          if (!def.IsBlob() && (!upper || def.DataType == ftString)) {
            int slot = FindIndexOnField(*src.shared, cb.field, upper ? 1 : 2);
            if (slot >= 0) {
              plan.kind = JoinPlan::kIndex;
              plan.slot = slot;
              plan.field = cb.field;
              plan.outerSide = &out;
              return;
            }
          }
        }
        if (plan.kind == JoinPlan::kScan) {
          plan.kind = JoinPlan::kHash;
          plan.innerSide = &in;
          plan.outerSide = &out;
        }
      }
    }
  }

  // --- reading
  TableCursor& CursorFor(size_t k, int slot) {
    if (!cursors_[k] || cursors_[k]->Slot() != slot)
      cursors_[k] = std::make_unique<TableCursor>(sel_.sources[k].shared, slot);
    return *cursors_[k];
  }

  bool Load(size_t k, uint32_t recordNo) {
    SourceRow& r = rows_[k];
    if (!sel_.sources[k].shared->ReadRecord(recordNo, r.rec)) return false;
    r.recordNo = recordNo;
    r.present = true;
    return true;
  }

  bool Passes(const std::vector<const Expression*>& conditions) {
    for (const Expression* c : conditions)
      if (ctx_.Test(*c, row_) != Truth::kTrue) return false;
    return true;
  }

  // Calls fn for each candidate record of table k (rows_[k] loaded); stops
  // when fn returns false.
  template <class Fn>
  void ForEachCandidate(size_t k, Fn fn) {
    if (k == 0 && baseRecords_) {
      uint64_t done = 0;
      for (uint32_t n : *baseRecords_) {
        ctx_.Progress(done++, baseRecords_->size());
        if (Load(0, n) && !fn()) return;
      }
      return;
    }
    JoinPlan& plan = joins_[k];
    if (k > 0 && plan.kind == JoinPlan::kIndex) {
      SqlValue v = ctx_.Evaluate(*plan.outerSide, row_);
      TableCursor& cur = CursorFor(k, plan.slot);
      if (auto key = KeyForValue(cur, plan.field, v)) {
        cur.SetRange(key, key);
        std::vector<uint32_t> found;
        for (bool ok = cur.First(); ok; ok = cur.Next()) found.push_back(cur.RecordNo());
        for (uint32_t n : found)
          if (Load(k, n) && !fn()) return;
        return;
      }
      cur.ClearRange();
    } else if (k > 0 && plan.kind == JoinPlan::kHash) {
      BuildHash(k);
      SqlValue v = ctx_.Evaluate(*plan.outerSide, row_);
      if (v.IsNull() || plan.categories.empty() || plan.categories.count(Category(v))) {
        auto it = plan.hash.find(v);
        if (it == plan.hash.end()) return;
        for (uint32_t n : it->second)
          if (Load(k, n) && !fn()) return;
        return;
      }
    }
    ScanInFileOrder(k, fn);
  }

  // Every record of table k in the order of its data file: whole runs of
  // records are read at once, where an index's order would read them one
  // by one all over the file. Without ORDER BY rows come in this order.
  template <class Fn>
  void ScanInFileOrder(size_t k, Fn&& fn) {
    SharedTable& t = *sel_.sources[k].shared;
    t.Refresh();
    uint32_t slots = t.Data().SlotCount();
    for (uint32_t n = 1; n <= slots; ++n) {
      if (k == 0) ctx_.Progress(n - 1, slots);
      SourceRow& r = rows_[k];
      if (!t.ReadRecord(n, r.rec)) continue;
      r.recordNo = n;
      r.present = true;
      if (!fn()) return;
    }
  }

  void BuildHash(size_t k) {
    JoinPlan& plan = joins_[k];
    if (plan.built) return;
    plan.built = true;
    SourceRow saved = rows_[k];
    ScanInFileOrder(k, [&] {
      if (!Passes(buildFilters_[k])) return true;
      SqlValue v = ctx_.Evaluate(*plan.innerSide, row_);
      if (!v.IsNull()) plan.categories.insert(Category(v));
      plan.hash[v].push_back(rows_[k].recordNo);
      return true;
    });
    rows_[k] = std::move(saved);
  }

  // --- the join levels
  void Emit(size_t level) {
    if (done_) return;
    if (level == n_) {
      if (Passes(filters_[n_])) Consume();
      return;
    }
    const BoundSource& src = sel_.sources[level];
    bool matched = false;
    ForEachCandidate(level, [&] {
      if (level > 0 && src.on && ctx_.Test(*src.on, row_) != Truth::kTrue) return true;
      if (src.join == JoinType::kRight) matched_[level].insert(rows_[level].recordNo);
      matched = true;
      if (Passes(filters_[level])) Emit(level + 1);
      return !done_;
    });
    if (!matched && src.join == JoinType::kLeft && level > 0 && !done_) {
      rows_[level].present = false;
      Emit(level + 1);
    }
  }

  // RIGHT JOIN: the joined table's rows that met no row before it, with
  // nulls for everything before.
  void EmitUnmatchedRight(size_t k) {
    TableCursor& cur = CursorFor(k, 0);
    cur.ClearRange();
    for (bool ok = cur.First(); ok && !done_; ok = cur.Next()) {
      if (matched_[k].count(cur.RecordNo())) continue;
      for (size_t p = 0; p < k; ++p) rows_[p].present = false;
      rows_[k].rec = cur.Record();
      rows_[k].recordNo = cur.RecordNo();
      rows_[k].present = true;
      if (Passes(filters_[k])) Emit(k + 1);
    }
  }

  // --- results
  std::vector<SqlValue> Output(const RowContext& rc) {
    std::vector<SqlValue> out;
    out.reserve(sel_.columns.size());
    for (const auto& c : sel_.columns) {
      if (c.expression) {
        out.push_back(ctx_.Evaluate(*c.expression, rc));
        continue;
      }
      SourceRow& r = (*rc.rows)[c.source];
      SharedTable& t = *sel_.sources[c.source].shared;
      out.push_back(r.present ? ReadValue(t, c.field, r.rec, r.recordNo)
                              : SqlValue::TypedNull(KindOf(t.Data().Fields()[c.field])));
    }
    return out;
  }

  void Produce(const RowContext& rc) {
    std::vector<SqlValue> values = Output(rc);
    if (!buffered_) {
      Deliver(values);
      return;
    }
    if (sel_.distinct && !seen_.insert(values).second) return;
    Pending p;
    for (const auto& o : orderBy_)
      p.keys.push_back(
          SortKey(o.expression ? ctx_.Evaluate(*o.expression, rc) : values[size_t(o.outputIndex)],
                  o.nocase));
    p.values = std::move(values);
    pending_.push_back(std::move(p));
  }

  void Deliver(std::vector<SqlValue>& values) {
    if (done_) return;
    ++delivered_;
    if (!sink_.Add(values) || (limit_ >= 0 && delivered_ >= limit_)) done_ = true;
  }

  void Consume() {
    if (!sel_.grouped) {
      Produce(row_);
      return;
    }
    std::vector<SqlValue> key;
    key.reserve(sel_.groupBy.size());
    for (const Expression* g : sel_.groupBy) key.push_back(ctx_.Evaluate(*g, row_));
    auto [it, fresh] = groupIndex_.try_emplace(std::move(key), groups_.size());
    if (fresh) groups_.push_back(NewGroup(&rows_));
    Group& g = groups_[it->second];
    for (size_t a = 0; a < sel_.aggregates.size(); ++a) {
      const BoundAggregate& agg = sel_.aggregates[a];
      g.aggregates[a].Add(agg.function->star ? SqlValue::Integer(1)
                                             : ctx_.Evaluate(*agg.function->args[0], row_));
    }
  }

  struct Group {
    std::vector<SourceRow> rows;  // the group's first row, for its columns
    std::vector<Aggregate> aggregates;
  };

  Group NewGroup(const std::vector<SourceRow>* rows) {
    Group g;
    g.rows = rows ? *rows : std::vector<SourceRow>(n_);
    for (const auto& a : sel_.aggregates)
      g.aggregates.emplace_back(a.kind, a.function->distinct, a.separator);
    return g;
  }

  void FinishGroups() {
    // Aggregates without GROUP BY make one row even of no rows (COUNT = 0).
    if (groups_.empty() && sel_.groupBy.empty()) groups_.push_back(NewGroup(nullptr));
    for (auto& g : groups_) {
      if (done_) return;
      std::vector<SqlValue> results;
      for (auto& a : g.aggregates) results.push_back(a.Result());
      RowContext rc{&sel_, &g.rows, outer_, &results};
      if (sel_.node->having && ctx_.Test(*sel_.node->having, rc) != Truth::kTrue) continue;
      Produce(rc);
    }
  }

  void FlushBuffered() {
    if (orderBy_.empty()) {
      for (auto& p : pending_) {
        if (done_) break;
        Deliver(p.values);
      }
      return;
    }
    // The keys move into one flat array for the sort; the rows stay put.
    std::vector<SqlValue> keys;
    keys.reserve(pending_.size() * orderBy_.size());
    for (auto& p : pending_)
      for (auto& k : p.keys) keys.push_back(std::move(k));
    std::vector<bool> descending;
    for (const auto& o : orderBy_) descending.push_back(o.descending);
    for (uint32_t i : SortOrder(keys, orderBy_.size(), descending)) {
      if (done_) break;
      Deliver(pending_[i].values);
    }
  }

  struct Pending {
    std::vector<SqlValue> values;
    std::vector<SqlValue> keys;
  };

  ExecutionContext& ctx_;
  const BoundSelect& sel_;
  const RowContext* outer_;
  RowSink& sink_;
  size_t n_;
  bool unordered_;
  std::vector<BoundOrder> orderBy_;
  int64_t limit_ = -1;
  int64_t delivered_ = 0;
  bool done_ = false;
  bool buffered_ = false;
  std::vector<SourceRow> rows_;
  RowContext row_;
  std::vector<std::vector<const Expression*>> filters_;       // by level; [n] = on the finished row
  std::vector<std::vector<const Expression*>> buildFilters_;  // conditions on table k alone
  std::optional<std::vector<uint32_t>> baseRecords_;
  std::vector<JoinPlan> joins_;
  std::vector<std::unordered_set<uint32_t>> matched_;
  std::vector<std::unique_ptr<TableCursor>> cursors_;
  std::map<std::vector<SqlValue>, size_t, RowLess> groupIndex_;
  std::vector<Group> groups_;
  std::set<std::vector<SqlValue>, RowLess> seen_;
  std::vector<Pending> pending_;
};

}  // namespace

void RunSelectBlock(ExecutionContext& ctx, const BoundSelect& sel, const RowContext* outer,
                    RowSink& sink, int64_t limit, bool unordered) {
  SelectRun(ctx, sel, outer, sink, limit, unordered).Run();
}

void RunQuery(ExecutionContext& ctx, const BoundQuery& q, const RowContext* outer, RowSink& sink,
              int64_t limit) {
  if (q.select) {
    RunSelectBlock(ctx, *q.select, outer, sink, limit, false);
    return;
  }
  RunSetOperation(ctx, q, outer, sink, limit, true);
}

std::string ResultPassword(const BoundQuery& q, const BindInfo& info) {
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

}  // namespace kv::sql
