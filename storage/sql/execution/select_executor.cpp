#include "storage/sql/execution/select_executor.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/shared_table.h"
#include "storage/engine/table_cursor.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/eval/encoded_sort.h"
#include "storage/sql/execution/distinct_rows.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/index_optimizer.h"
#include "storage/sql/execution/row_sorter.h"
#include "storage/sql/execution/value_io.h"
#include "storage/sql/planner/select_plan.h"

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

// Hashes values so that values equal by CompareForSort within one category
// hash alike: numbers by their value as a double (1 and 1.0 meet), dates
// and times by their milliseconds, text and bytes by their bytes.
struct ValueHash {
  size_t operator()(const SqlValue& v) const {
    if (v.IsNull()) return 0;
    if (v.IsText()) return std::hash<std::string_view>{}(v.RawText());
    if (v.IsTemporal()) return std::hash<double>{}(v.AsMilliseconds());
    if (v.Kind() == ValueKind::kBoolean) return v.AsBool() ? 1 : 2;
    return std::hash<double>{}(v.AsFloat());
  }
};
// The hash table of one join level, built on its first probe: the hash of
// each key beside its record's number, sorted by hash (and so, for equal
// hashes, in file order). The keys themselves are not kept: every row a
// probe finds is tested by the join's condition like any other, so a row
// of the joined table costs 12 bytes however wide its key.
struct HashTable {
  bool built = false;
  struct Entry {
    uint64_t hash;
    uint32_t recordNo;
  } __attribute__((packed));
  std::vector<Entry> entries;
  std::set<int> categories;
};

// TOP n keeps the n first rows in a heap up to this n; beyond it the rows
// go through the sort that keeps to the memory budget.
constexpr int64_t kMostHeapRows = 65536;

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
    if (!orderBy_.empty()) {
      for (const auto& o : orderBy_) descending_.push_back(o.descending);
      // A few rows wanted: a heap of them. Otherwise a sort that keeps to
      // the memory budget and writes runs beyond it.
      topN_ = limit_ >= 0 && limit_ <= kMostHeapRows;
    }
    Emit(0);
    for (size_t k = 0; k < n_ && !done_; ++k)
      if (sel_.sources[k].join == JoinType::kRight) EmitUnmatchedRight(k);
    if (sel_.grouped) FinishGroups();
    if (buffered_) FlushBuffered();
  }

 private:
  struct Pending {
    std::vector<SqlValue> values;
    std::vector<SqlValue> keys;
    uint64_t seq = 0;  // arrival, the order of rows with equal keys
  };
  // Whether row a comes before row b in the ORDER BY.
  struct Before {
    const std::vector<bool>* descending;
    bool operator()(const Pending& a, const Pending& b) const {
      for (size_t i = 0; i < a.keys.size(); ++i) {
        int c = CompareForSort(a.keys[i], b.keys[i]);
        if (c) return (*descending)[i] ? c > 0 : c < 0;
      }
      return a.seq < b.seq;
    }
  };

  // --- planning: the block's plan is made once and kept; what depends on
  // the values (the first table's index record set, the index of each
  // lookup) is decided here on every run.
  void Plan() {
    plan_ = ctx_.Kept<SelectPlan>(&sel_);
    if (!plan_) plan_ = &ctx_.Keep(&sel_, PlanSelect(ctx_, sel_));
    std::vector<std::string> first;
    if (n_ > 0 && !plan_->scanConditions.empty()) {
      RowContext known = row_;
      std::vector<SourceRow> none(n_);
      known.rows = &none;
      ScanRestriction r =
          OptimizeScan(ctx_, sel_, plan_->steps[0].source, plan_->scanConditions, known);
      baseRecords_ = std::move(r.records);
      for (auto& l : r.plan) first.push_back(l.substr(l.find_first_not_of(' ')));
    }
    first.push_back(baseRecords_ ? "read through index record set (" +
                                       std::to_string(baseRecords_->size()) + " records)"
                                 : "read every record");
    slots_.assign(n_, -1);
    for (size_t l = 1; l < n_; ++l) {
      const JoinStep& step = plan_->steps[l];
      if (step.kind == JoinStep::kIndexLookup)
        slots_[l] = FindIndexOnField(*sel_.sources[step.source].shared, step.field, step.nocase);
    }
    hashes_.assign(n_, {});
    if (!ctx_.Planned(&sel_)) {
      std::vector<std::string> lines;
      DescribePlan(*plan_, sel_, first, limit_, !unordered_).Render(lines);
      ctx_.AddPlan(&sel_, std::move(lines));
    }
    matched_.resize(n_);
    cursors_.resize(n_);
    PlanScans();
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

  bool Passes(const std::vector<const CompiledExpr*>& conditions) {
    for (const CompiledExpr* c : conditions)
      if (ctx_.Test(*c, row_) != Truth::kTrue) return false;
    return true;
  }

  // Calls fn for each candidate record of the table at `level` (its row
  // loaded); stops when fn returns false.
  template <class Fn>
  void ForEachCandidate(size_t level, Fn fn) {
    const JoinStep& step = plan_->steps[level];
    size_t k = step.source;
    if (level == 0 && baseRecords_) {
      uint64_t done = 0;
      for (uint32_t n : *baseRecords_) {
        ctx_.Progress(done++, baseRecords_->size());
        if (Load(k, n) && !fn()) return;
      }
      return;
    }
    if (level > 0 && step.kind == JoinStep::kIndexLookup && slots_[level] >= 0) {
      SqlValue v = ctx_.Eval(*step.outerSide, row_);
      TableCursor& cur = CursorFor(k, slots_[level]);
      if (auto key = KeyForValue(cur, step.field, v)) {
        cur.SetRange(key, key);
        std::vector<uint32_t> found;
        for (bool ok = cur.First(); ok; ok = cur.Next()) found.push_back(cur.RecordNo());
        for (uint32_t n : found)
          if (Load(k, n) && !fn()) return;
        return;
      }
      cur.ClearRange();
    } else if (level > 0 && step.kind != JoinStep::kScan) {
      // A hash table, also for a lookup whose index has gone since planning.
      HashTable& h = hashes_[level];
      BuildHash(level);
      SqlValue v = ctx_.Eval(*step.outerSide, row_);
      // Only keys of one kind hash consistently with the probe's; a table
      // of mixed kinds (texts and dates, which may compare equal) or a
      // probe of another kind reads every record instead.
      if (v.IsNull() || h.categories.empty() ||
          (h.categories.size() == 1 && h.categories.count(Category(v)))) {
        uint64_t hash = ValueHash()(v);
        auto it =
            std::lower_bound(h.entries.begin(), h.entries.end(), hash,
                             [](const HashTable::Entry& e, uint64_t x) { return e.hash < x; });
        for (; it != h.entries.end() && it->hash == hash; ++it)
          if (Load(k, it->recordNo) && !fn()) return;
        return;
      }
    }
    if (level == 0) {
      // The first table's own conditions are tested in the scan, on the
      // few fields they read, before the rest of the record is copied out.
      prefiltered_ = bool(firstScan_.prefilter);
      ScanInFileOrder(k, &firstScan_, true, fn);
      prefiltered_ = false;
      return;
    }
    ScanInFileOrder(k, nullptr, false, fn);
  }

  // What a scan in file order takes out of each record of its table: the
  // blocks of the fields the block reads (all of the record when that is
  // not known), and when `prefilter` is set, first only the blocks of those
  // conditions, the rest (`blocks`) only for a record that passes them.
  struct ScanFill {
    std::optional<DataFile::BlockRanges> blocks;
    const std::vector<const CompiledExpr*>* prefilter = nullptr;
    DataFile::BlockRanges prefilterBlocks;
  };

  // The blocks of table k's records that `exprs` read, with the status
  // byte's; nullopt when they may read any field.
  std::optional<DataFile::BlockRanges> BlocksRead(size_t k,
                                                  const std::vector<const CompiledExpr*>& exprs,
                                                  bool withOutputs) const {
    std::vector<uint32_t> fields;
    for (const CompiledExpr* c : exprs)
      if (c && !AddSourceFields(*c, uint32_t(k), fields)) return std::nullopt;
    if (withOutputs)
      for (const OutputColumn& c : sel_.columns)
        if (!c.expression && c.source == k) fields.push_back(c.field);
    return sel_.sources[k].shared->Data().BlocksOfFields(fields);
  }

  // Every expression of the block, which between them read whatever of its
  // rows anything reads (a correlated sub-select among them makes
  // BlocksRead give up).
  std::vector<const CompiledExpr*> AllExpressions() const {
    std::vector<const CompiledExpr*> all;
    auto add = [&](const std::vector<const CompiledExpr*>& v) {
      all.insert(all.end(), v.begin(), v.end());
    };
    for (const auto& f : plan_->filters) add(f);
    for (const auto& f : plan_->buildFilters) add(f);
    for (const JoinStep& step : plan_->steps) add({step.outerSide, step.innerSide, step.on});
    add(plan_->outputs);
    add(plan_->groupBy);
    add(plan_->aggregateArgs);
    add(plan_->orderKeys);
    add({plan_->having});
    return all;
  }

  void PlanScans() {
    firstScan_ = {};
    if (n_ == 0) return;
    const JoinStep& first = plan_->steps[0];
    firstScan_.blocks = BlocksRead(first.source, AllExpressions(), true);
    const std::vector<const CompiledExpr*>& conditions = plan_->filters[0];
    const JoinType join = sel_.sources[first.source].join;
    if (!firstScan_.blocks || conditions.empty() || first.on || join == JoinType::kLeft ||
        join == JoinType::kRight)
      return;
    std::optional<DataFile::BlockRanges> tested = BlocksRead(first.source, conditions, false);
    if (!tested) return;
    // The blocks the rest of the block needs beyond those of the conditions.
    const uint32_t blockCount = (sel_.sources[first.source].shared->Data().RecordLength() + 7) / 8;
    std::vector<bool> more(blockCount, false);
    for (const auto& [from, to] : *firstScan_.blocks)
      for (uint32_t b = from; b <= to && b < blockCount; ++b) more[b] = true;
    for (const auto& [from, to] : *tested)
      for (uint32_t b = from; b <= to && b < blockCount; ++b) more[b] = false;
    DataFile::BlockRanges rest;
    for (uint32_t b = 0; b < blockCount; ++b) {
      if (!more[b]) continue;
      if (!rest.empty() && rest.back().second + 1 == b)
        rest.back().second = b;
      else
        rest.emplace_back(b, b);
    }
    firstScan_.prefilter = &conditions;
    firstScan_.prefilterBlocks = std::move(*tested);
    firstScan_.blocks = std::move(rest);
  }

  // Every record of table k in the order of its data file. Without ORDER
  // BY rows come in this order.
  //
  // A table the record cache holds is read through it, so that a scan of a
  // small table run again and again (the inner table of a join, a prepared
  // statement) decrypts its records once. A larger one, read once with
  // `fill`, is read past the cache (which it would only flush) many runs at
  // a time, and only the parts of each record `fill` names are decrypted and
  // copied out.
  template <class Fn>
  void ScanInFileOrder(size_t k, const ScanFill* fill, bool progress, Fn&& fn) {
    SharedTable& t = *sel_.sources[k].shared;
    t.Refresh();
    DataFile& data = t.Data();
    const uint32_t slots = data.SlotCount();
    SourceRow& r = rows_[k];
    if (!fill || data.ScanFitsInCache()) {
      for (uint32_t n = 1; n <= slots; ++n) {
        if (progress) ctx_.Progress(n - 1, slots);
        if (!t.ReadRecord(n, r.rec)) continue;
        r.recordNo = n;
        r.present = true;
        if (fill && fill->prefilter && !Passes(*fill->prefilter)) continue;
        if (!fn()) return;
      }
      return;
    }
    // Parts no expression reads stay zero, never another record's bytes.
    r.rec.assign(data.RecordLength(), 0);
    bool whole = false;  // rec holds a whole record read through the cache
    const DataFile::BlockRanges* blocks = fill->blocks ? &*fill->blocks : nullptr;
    DataFile::ScanChunk chunk;
    for (uint32_t n = 1; n <= slots; ++n) {
      if (progress) ctx_.Progress(n - 1, slots);
      if (!chunk.Holds(n))
        t.ReadStep([&] {
          data.ReadScanChunk(n, chunk);
          return true;
        });
      r.recordNo = n;
      r.present = true;
      if (chunk.cached) {
        if (!t.ReadRecord(n, r.rec)) continue;
        whole = true;
        if (fill->prefilter && !Passes(*fill->prefilter)) continue;
      } else {
        if (whole && blocks) std::fill(r.rec.begin(), r.rec.end(), 0);
        whole = false;
        if (fill->prefilter) {
          if (!data.ChunkRecord(chunk, n, r.rec.data(), &fill->prefilterBlocks)) continue;
          if (!Passes(*fill->prefilter)) continue;
          if (!blocks->empty()) data.ChunkRecord(chunk, n, r.rec.data(), blocks);
        } else if (!data.ChunkRecord(chunk, n, r.rec.data(), blocks)) {
          continue;
        }
      }
      if (!fn()) return;
    }
  }

  void BuildHash(size_t level) {
    HashTable& h = hashes_[level];
    if (h.built) return;
    h.built = true;
    const JoinStep& step = plan_->steps[level];
    size_t k = step.source;
    SourceRow saved = rows_[k];
    // The records are read again through their numbers when probed: only
    // what the hash table's conditions and key read is needed here.
    ScanFill fill;
    std::vector<const CompiledExpr*> used = plan_->buildFilters[k];
    used.push_back(step.innerSide);
    fill.blocks = BlocksRead(k, used, false);
    ScanInFileOrder(k, &fill, false, [&] {
      if (!Passes(plan_->buildFilters[k])) return true;
      SqlValue v = ctx_.Eval(*step.innerSide, row_);
      if (!v.IsNull()) h.categories.insert(Category(v));
      h.entries.push_back({ValueHash()(v), rows_[k].recordNo});
      return true;
    });
    rows_[k] = std::move(saved);
    std::stable_sort(
        h.entries.begin(), h.entries.end(),
        [](const HashTable::Entry& a, const HashTable::Entry& b) { return a.hash < b.hash; });
    h.entries.shrink_to_fit();
  }

  // --- the join levels
  void Emit(size_t level) {
    if (done_) return;
    if (level == n_) {
      if (Passes(plan_->filters[n_])) Consume();
      return;
    }
    const JoinStep& step = plan_->steps[level];
    const BoundSource& src = sel_.sources[step.source];
    bool matched = false;
    ForEachCandidate(level, [&] {
      if (step.on && ctx_.Test(*step.on, row_) != Truth::kTrue) return true;
      if (src.join == JoinType::kRight) matched_[step.source].insert(rows_[step.source].recordNo);
      matched = true;
      if ((level == 0 && prefiltered_) || Passes(plan_->filters[level])) Emit(level + 1);
      return !done_;
    });
    if (!matched && src.join == JoinType::kLeft && level > 0 && !done_) {
      rows_[step.source].present = false;
      Emit(level + 1);
    }
  }

  // RIGHT JOIN: the joined table's rows that met no row before it, with
  // nulls for everything before. Outer joins keep their FROM order, so the
  // table's level is its place in FROM.
  void EmitUnmatchedRight(size_t k) {
    TableCursor& cur = CursorFor(k, 0);
    cur.ClearRange();
    for (bool ok = cur.First(); ok && !done_; ok = cur.Next()) {
      if (matched_[k].count(cur.RecordNo())) continue;
      for (size_t p = 0; p < k; ++p) rows_[p].present = false;
      rows_[k].rec = cur.Record();
      rows_[k].recordNo = cur.RecordNo();
      rows_[k].present = true;
      if (Passes(plan_->filters[k])) Emit(k + 1);
    }
  }

  // --- results
  SqlValue OutputValue(size_t i, const RowContext& rc) {
    const OutputColumn& c = sel_.columns[i];
    if (c.expression) return ctx_.Eval(*plan_->outputs[i], rc);
    SourceRow& r = (*rc.rows)[c.source];
    SharedTable& t = *sel_.sources[c.source].shared;
    return r.present ? ReadValue(t, c.field, r.rec, r.recordNo)
                     : SqlValue::TypedNull(KindOf(t.Data().Fields()[c.field]));
  }

  std::vector<SqlValue> Output(const RowContext& rc) {
    std::vector<SqlValue> out;
    out.reserve(sel_.columns.size());
    for (size_t i = 0; i < sel_.columns.size(); ++i) out.push_back(OutputValue(i, rc));
    return out;
  }

  void Produce(const RowContext& rc) {
    if (topN_ && !sel_.distinct) {
      // The keys first: a row after the n kept ones is dropped before its
      // columns (a memo, a picture) are read.
      Pending p;
      for (size_t i = 0; i < orderBy_.size(); ++i) {
        const BoundOrder& o = orderBy_[i];
        p.keys.push_back(SortKey(o.expression ? ctx_.Eval(*plan_->orderKeys[i], rc)
                                              : OutputValue(size_t(o.outputIndex), rc),
                                 o.nocase));
      }
      p.seq = seq_++;
      if (pending_.size() >= size_t(limit_) && !before_(p, pending_.front())) return;
      p.values = Output(rc);
      KeepInHeap(std::move(p));
      return;
    }
    std::vector<SqlValue> values = Output(rc);
    if (!sel_.distinct && orderBy_.empty()) {
      Deliver(values);
      return;
    }
    std::vector<SqlValue> keys;
    for (size_t i = 0; i < orderBy_.size(); ++i) {
      const BoundOrder& o = orderBy_[i];
      keys.push_back(SortKey(
          o.expression ? ctx_.Eval(*plan_->orderKeys[i], rc) : values[size_t(o.outputIndex)],
          o.nocase));
    }
    if (sel_.distinct) {
      // The first of equal rows is kept, with its keys; they are ordered
      // once every row is in.
      if (!distinct_)
        distinct_ =
            std::make_unique<DistinctRows>(ctx_.db, Engine().MaxMemoryResultSize, SpillPassword());
      distinct_->Add(std::move(values), std::move(keys));
      return;
    }
    Order(std::move(keys), std::move(values));
  }

  void Order(std::vector<SqlValue> keys, std::vector<SqlValue> values) {
    Pending p;
    p.keys = std::move(keys);
    p.values = std::move(values);
    if (!topN_) {
      if (!sorter_)
        sorter_ = std::make_unique<RowSorter>(ctx_.db, descending_, Engine().MaxMemoryResultSize,
                                              SpillPassword());
      sorter_->Add(std::move(p.keys), std::move(p.values));
      return;
    }
    p.seq = seq_++;
    KeepInHeap(std::move(p));
  }

  // TOP n: only the n first rows so far are kept, in a heap whose top is
  // the last of them; a row after it in the order is dropped at once.
  void KeepInHeap(Pending p) {
    if (pending_.size() < size_t(limit_)) {
      pending_.push_back(std::move(p));
      std::push_heap(pending_.begin(), pending_.end(), before_);
    } else if (before_(p, pending_.front())) {
      std::pop_heap(pending_.begin(), pending_.end(), before_);
      pending_.back() = std::move(p);
      std::push_heap(pending_.begin(), pending_.end(), before_);
    }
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
    for (const CompiledExpr* g : plan_->groupBy) key.push_back(ctx_.Eval(*g, row_));
    size_t keyBytes = ValuesBytes(key);
    auto [it, fresh] = groupIndex_.try_emplace(std::move(key), groups_.size());
    if (fresh) {
      groups_.push_back(NewGroup(&rows_));
      groups_.back().first = groupsMade_++;
      groupBytes_ += keyBytes + GroupBytes(groups_.back());
    }
    Group& g = groups_[it->second];
    for (size_t a = 0; a < sel_.aggregates.size(); ++a) {
      const CompiledExpr* arg = plan_->aggregateArgs[a];
      groupBytes_ += g.aggregates[a].Add(arg ? ctx_.Eval(*arg, row_) : SqlValue::Integer(1));
    }
    if (groupBytes_ > Engine().MaxMemoryResultSize && !sel_.groupBy.empty()) SpillGroups();
  }

  struct Group {
    std::vector<SourceRow> rows;  // the group's first row, for its columns
    std::vector<Aggregate> aggregates;
    uint64_t first = 0;  // the group's place among the groups, by its first row
  };

  Group NewGroup(const std::vector<SourceRow>* rows) {
    Group g;
    g.rows = rows ? *rows : std::vector<SourceRow>(n_);
    for (const auto& a : sel_.aggregates)
      g.aggregates.emplace_back(a.kind, a.function->distinct, a.separator);
    return g;
  }

  size_t GroupBytes(const Group& g) const {
    // The map node and key, the group, its records and its aggregates.
    size_t n = 96 + sizeof(Group) + g.aggregates.size() * sizeof(Aggregate);
    for (const SourceRow& r : g.rows) n += sizeof(SourceRow) + r.rec.size();
    return n;
  }

  // --- grouping beyond the memory budget: the groups so far go, half-done,
  // into a sort by their key and memory starts afresh; at the end the
  // parts of each group meet in the sort and are joined in the order they
  // were written (Aggregate::Merge), and a second sort puts the groups back
  // in the order of their first rows, so the result is the one memory
  // would have given.
  void EncodeGroup(const Group& g, std::vector<SqlValue>& out) const {
    out.push_back(SqlValue::Integer(int64_t(g.first)));
    for (const SourceRow& r : g.rows) {
      out.push_back(SqlValue::Boolean(r.present));
      out.push_back(SqlValue::Integer(r.recordNo));
      out.push_back(SqlValue::Blob(std::string(r.rec.begin(), r.rec.end())));
    }
    for (const Aggregate& a : g.aggregates) a.Save(out);
  }

  Group DecodeGroup(const std::vector<SqlValue>& in) {
    Group g = NewGroup(nullptr);
    size_t pos = 0;
    bool ok = in.size() >= 1 + 3 * n_;
    if (ok) {
      g.first = uint64_t(in[pos++].AsInteger());
      for (SourceRow& r : g.rows) {
        r.present = in[pos++].AsBool();
        r.recordNo = uint32_t(in[pos++].AsInteger());
        const std::string& rec = in[pos++].RawText();
        r.rec.assign(rec.begin(), rec.end());
      }
    }
    for (Aggregate& a : g.aggregates) ok = ok && a.Load(in, pos);
    if (!ok) ThrowExecution("A group written to disk could not be read back");
    return g;
  }

  void SpillGroups() {
    if (!groupSpill_)
      groupSpill_ =
          std::make_unique<RowSorter>(ctx_.db, std::vector<bool>(sel_.groupBy.size(), false),
                                      Engine().MaxMemoryResultSize, SpillPassword());
    for (auto& [key, index] : groupIndex_) {
      std::vector<SqlValue> state;
      EncodeGroup(groups_[index], state);
      groups_[index] = {};
      groupSpill_->Add(key, std::move(state));
    }
    groupIndex_.clear();
    groups_.clear();
    groupBytes_ = 0;
  }

  void FinishGroup(Group& g) {
    std::vector<SqlValue> results;
    for (auto& a : g.aggregates) results.push_back(a.Result());
    RowContext rc{&sel_, &g.rows, outer_, &results};
    if (plan_->having && ctx_.Test(*plan_->having, rc) != Truth::kTrue) return;
    Produce(rc);
  }

  void FinishGroups() {
    if (groupSpill_) {
      SpillGroups();
      RowSorter byFirst(ctx_.db, {false}, Engine().MaxMemoryResultSize, SpillPassword());
      std::vector<SqlValue> key;
      std::optional<Group> group;
      auto finish = [&] {
        if (!group) return;
        std::vector<SqlValue> state;
        EncodeGroup(*group, state);
        byFirst.Add({SqlValue::Integer(int64_t(group->first))}, std::move(state));
        group.reset();
      };
      groupSpill_->DrainRows([&](std::vector<SqlValue>& k, std::vector<SqlValue>& state) {
        Group part = DecodeGroup(state);
        if (group && !RowLess()(key, k) && !RowLess()(k, key)) {
          for (size_t a = 0; a < part.aggregates.size(); ++a)
            group->aggregates[a].Merge(part.aggregates[a]);
          return true;
        }
        finish();
        key = k;
        group = std::move(part);
        return true;
      });
      finish();
      groupSpill_.reset();
      byFirst.Drain([&](std::vector<SqlValue>& state) {
        Group g = DecodeGroup(state);
        FinishGroup(g);
        return !done_;
      });
      return;
    }
    // Aggregates without GROUP BY make one row even of no rows (COUNT = 0).
    if (groups_.empty() && sel_.groupBy.empty()) groups_.push_back(NewGroup(nullptr));
    for (auto& g : groups_) {
      if (done_) return;
      FinishGroup(g);
    }
  }

  void FlushBuffered() {
    if (distinct_) {
      std::unique_ptr<DistinctRows> distinct = std::move(distinct_);
      distinct->Drain([&](std::vector<SqlValue>& values, std::vector<SqlValue>& keys) {
        if (orderBy_.empty()) {
          Deliver(values);
          return !done_;
        }
        Order(std::move(keys), std::move(values));
        return true;
      });
    }
    if (topN_) {
      std::sort_heap(pending_.begin(), pending_.end(), before_);
    } else if (sorter_) {
      sorter_->Drain([&](std::vector<SqlValue>& values) {
        Deliver(values);
        return !done_;
      });
      return;
    }
    for (auto& p : pending_) {
      if (done_) break;
      Deliver(p.values);
    }
  }

  // The password of the tables the block's rows come from (its own, an
  // enclosing block's, a sub-select's), for the runs a large sort writes.
  std::string SpillPassword() const {
    for (const BoundSelect* b = &sel_; b; b = b->parent)
      for (const BoundSource& s : b->sources)
        if (s.shared && s.shared->Data().Password()) return s.shared->Data().Password()->Text();
    for (const auto& [node, sub] : ctx_.info.subqueries) {
      std::string p = ResultPassword(*sub, ctx_.info);
      if (!p.empty()) return p;
    }
    return {};
  }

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
  std::vector<SourceRow> rows_;  // by table of the block
  RowContext row_;
  const SelectPlan* plan_ = nullptr;
  std::optional<std::vector<uint32_t>> baseRecords_;
  std::vector<int> slots_;         // by level: the index of a lookup, this run
  std::vector<HashTable> hashes_;  // by level
  std::vector<std::unordered_set<uint32_t>> matched_;
  std::vector<std::unique_ptr<TableCursor>> cursors_;
  std::map<std::vector<SqlValue>, size_t, RowLess> groupIndex_;
  std::vector<Group> groups_;
  size_t groupBytes_ = 0;    // what groups_ and groupIndex_ hold
  uint64_t groupsMade_ = 0;  // groups begun, in memory and written out
  std::unique_ptr<RowSorter> groupSpill_;
  std::unique_ptr<DistinctRows> distinct_;
  std::vector<Pending> pending_;
  std::vector<bool> descending_;
  bool topN_ = false;
  uint64_t seq_ = 0;
  Before before_{&descending_};
  std::unique_ptr<RowSorter> sorter_;
  ScanFill firstScan_;        // the first level's scan in file order
  bool prefiltered_ = false;  // the first level's scan tested its conditions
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
