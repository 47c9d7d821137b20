// What one statement needs while it runs: the database, the parameter
// values, the binder's findings, the results of sub-selects that do not
// depend on the outer row (computed once), and the plan text. Expressions
// are evaluated here against the rows of a SELECT block.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sql/binder/bound_query.h"
#include "storage/sql/eval/like_matcher.h"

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

  SqlValue Evaluate(const Expression& e, const RowContext& row);
  Truth Test(const Expression& e, const RowContext& row) { return Evaluate(e, row).AsTruth(); }

  // Plan lines, each block's once however often it runs.
  void AddPlan(const void* owner, std::vector<std::string> lines);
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
  // Forgets everything of the last run (plan lines, progress, the results
  // of sub-selects, which the parameters may change) for a statement that
  // runs again with the same binding.
  void Reset() {
    ClearPlan();
    cache_.clear();
    phaseFrom_ = 0;
    phaseTo_ = 100;
    lastPercent_ = -1;
  }

  Database& db;
  const ParameterList& params;
  BindInfo info;

 private:
  struct SubqueryResult {
    std::set<SqlValue, ValueLess> values;  // IN
    bool hasRows = false;                  // EXISTS
    SqlValue scalar;                       // scalar sub-select
  };
  enum class SubqueryUse { kIn, kExists, kScalar };
  const SubqueryResult& RunSubquery(const QueryNode& q, const RowContext& row, SubqueryUse use,
                                    SubqueryResult& scratch);
  SqlValue EvaluateFunction(const FunctionExpression& f, const RowContext& row);
  SqlValue EvaluateEngineFunction(const FunctionExpression& f, EngineFunction which,
                                  const RowContext& row);
  SqlValue EvaluateIn(const InExpression& in, const RowContext& row);
  SqlValue EvaluateLike(const LikeExpression& l, const RowContext& row);
  SqlValue ReadColumn(const ColumnBinding& b, const RowContext& row);
  // Whether a BLOB column is NULL, from the record alone; nullopt when `e`
  // is not a BLOB column.
  std::optional<bool> BlobColumnIsNull(const Expression& e, const RowContext& row);

  [[noreturn]] static void ThrowAborted();

  int phaseFrom_ = 0, phaseTo_ = 100, lastPercent_ = -1;
  std::unordered_map<const QueryNode*, SubqueryResult> cache_;
  // Each LIKE's pattern as last taken apart; taken apart again only when
  // its text changes (a pattern read from the row).
  struct CompiledLike {
    const Expression* expression;
    std::string text;
    std::optional<char> escape;
    LikePattern pattern;
  };
  std::vector<CompiledLike> likes_;
  std::vector<std::string> plan_;
  std::set<const void*> planned_;
};

}  // namespace kv::sql
