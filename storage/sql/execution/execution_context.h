// What one statement needs while it runs: the database, the parameter
// values, the binder's findings, the results of sub-selects that do not
// depend on the outer row (computed once), and the plan text. Expressions
// are evaluated here against the rows of a SELECT block.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sql/binder/bound_query.h"
#include "storage/sql/eval/like_matcher.h"
#include "storage/sql/planner/compiled_expression.h"

namespace kv::sql {

// The current record of one table of a block; `present` is false for the
// null side of an outer join.
struct SourceRow {
  std::vector<uint8_t> rec;
  uint32_t recordNo = 0;
  bool present = false;
};

// The rows a block's expressions see: its own tables' current records, the
// enclosing block's (for correlated sub-selects), and after grouping the
// aggregate results of the group.
struct RowContext {
  const BoundSelect* select = nullptr;
  std::vector<SourceRow>* rows = nullptr;
  const RowContext* outer = nullptr;
  const std::vector<SqlValue>* aggregates = nullptr;
};

// Receives result rows; returns false when it wants no more.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool Add(std::vector<SqlValue>& row) = 0;
};

// Keeps rows in memory (sub-selects, set operations).
class CollectSink : public RowSink {
 public:
  explicit CollectSink(int64_t limit = -1) : limit_(limit) {}
  bool Add(std::vector<SqlValue>& row) override {
    rows.push_back(std::move(row));
    return limit_ < 0 || int64_t(rows.size()) < limit_;
  }
  std::vector<std::vector<SqlValue>> rows;

 private:
  int64_t limit_;
};

struct ValueLess {
  bool operator()(const SqlValue& a, const SqlValue& b) const { return CompareForSort(a, b) < 0; }
};
struct RowLess {
  bool operator()(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) const;
};

class ExecutionContext {
 public:
  ExecutionContext(Database& db, const ParameterList& params) : db(db), params(params) {}
  ~ExecutionContext();

  // Evaluates a parse-tree expression through its compiled form (compiled
  // on first use). The executor's loops hold compiled forms and call Eval.
  SqlValue Evaluate(const Expression& e, const RowContext& row) { return Eval(Compiled(e), row); }
  Truth Test(const Expression& e, const RowContext& row) { return Test(Compiled(e), row); }
  SqlValue Eval(const CompiledExpr& c, const RowContext& row);
  Truth Test(const CompiledExpr& c, const RowContext& row);
  // The compiled form of `e`, kept for as long as this context.
  const CompiledExpr& Compiled(const Expression& e);

  // Plan lines, each block's once however often it runs.
  void AddPlan(const void* owner, std::vector<std::string> lines);
  bool Planned(const void* owner) const { return planned_.count(owner) != 0; }
  std::string PlanText() const;
  // Progress of a long statement: `progress` is told the percentage done
  // and returns false to stop the statement, which then raises 11950.
  // Work is reported in phases (a search, then its changes), each a share
  // of the whole.
  std::function<bool(int percent)> progress;
  void SetProgressPhase(int fromPercent, int toPercent) {
    phaseFrom_ = fromPercent;
    phaseTo_ = toPercent;
  }
  void Progress(uint64_t done, uint64_t total) {
    if (!progress || total == 0) return;
    int percent = phaseFrom_ + int((phaseTo_ - phaseFrom_) * std::min(done, total) / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (!progress(percent)) ThrowAborted();
  }

  // Forgets the plan lines, for a statement that runs again.
  void ClearPlan() {
    plan_.clear();
    planned_.clear();
  }
  // Forgets everything of the last run (plan lines, progress, parameter
  // values and the results of sub-selects, which the parameters may
  // change) for a statement that runs again with the same binding. The
  // compiled expressions and plans stay.
  void Reset() {
    ClearPlan();
    ++run_;
    phaseFrom_ = 0;
    phaseTo_ = 100;
    lastPercent_ = -1;
  }
  // Counts the runs of the statement; values cached for one run carry it.
  uint64_t Run() const { return run_; }

  // Something the planner keeps per block for as long as this context
  // (the plans of a prepared statement), keyed by the block.
  template <class T>
  T* Kept(const void* owner) {
    auto it = kept_.find(owner);
    return it == kept_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& Keep(const void* owner, std::unique_ptr<T> value) {
    T& ref = *value;
    kept_[owner] = std::shared_ptr<void>(std::move(value));
    return ref;
  }

  Database& db;
  const ParameterList& params;
  BindInfo info;

 private:
  enum class SubqueryUse { kIn, kExists, kScalar };
  const SubqueryResult& RunSubquery(const CompiledExpr& c, const RowContext& row, SubqueryUse use,
                                    SubqueryResult& scratch);
  // A constant's or a parameter's value without a copy; anything else
  // evaluated into `scratch`.
  const SqlValue& Ref(const CompiledExpr& c, const RowContext& row, SqlValue& scratch);
  const SqlValue& ParameterValue(const CompiledExpr& c);
  // `value`, the value of node `c`, as it compares with `other`: a text
  // written in the statement that compares with a date, time or timestamp
  // is read as one once, not again on every row.
  const SqlValue& AsComparedWith(const CompiledExpr& c, const SqlValue& value,
                                 const SqlValue& other);
  SqlValue Function(const CompiledExpr& c, const RowContext& row);
  SqlValue EngineFunctionValue(const CompiledExpr& c, const RowContext& row);
  Truth Like(const CompiledExpr& c, const RowContext& row);
  Truth In(const CompiledExpr& c, const RowContext& row);
  Truth CompareNode(const CompiledExpr& c, const RowContext& row);
  SqlValue ReadColumn(const ColumnBinding& b, const RowContext& row);

  [[noreturn]] static void ThrowAborted();

  int phaseFrom_ = 0, phaseTo_ = 100, lastPercent_ = -1;
  uint64_t run_ = 1;
  std::unordered_map<const Expression*, std::unique_ptr<CompiledExpr>> compiled_;
  std::unordered_map<const void*, std::shared_ptr<void>> kept_;
  std::vector<std::string> plan_;
  std::set<const void*> planned_;
};

}  // namespace kv::sql
