// Accumulators of the aggregate functions COUNT, SUM, MIN, MAX, AVG, STDDEV,
// RUNSUM and LIST. NULL inputs are skipped (COUNT(*) counts rows, which the
// executor feeds as non-null values); DISTINCT keeps each value once, equal
// by the same ordering that GROUP BY and DISTINCT use.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sql/eval/sql_value.h"

namespace kv::sql {

enum class AggregateKind : uint8_t { kCount, kSum, kMin, kMax, kAvg, kStdDev, kRunSum, kList };

// The aggregate of a function name, nullopt when it is not one.
std::optional<AggregateKind> FindAggregate(std::string_view name);

class Aggregate {
 public:
  // `separator` is LIST's separator between values.
  Aggregate(AggregateKind kind, bool distinct, std::string separator = ",");

  // Returns the bytes the aggregate holds more than before (a LIST's text,
  // a DISTINCT's values), for the memory budget of a grouping.
  size_t Add(const SqlValue& v);
  // The value over everything added so far (for RUNSUM, the running total).
  SqlValue Result() const;

  // A grouping beyond the memory budget writes groups out half-done and
  // joins the parts of a group later: Save appends the state as values,
  // Load reads it back from `in` at `pos`, and Merge adds the values of a
  // later part, as if they had been added here after this one's.
  void Save(std::vector<SqlValue>& out) const;
  bool Load(const std::vector<SqlValue>& in, size_t& pos);
  void Merge(const Aggregate& later);

 private:
  struct SortLess {
    bool operator()(const SqlValue& a, const SqlValue& b) const { return CompareForSort(a, b) < 0; }
  };
  AggregateKind kind_;
  bool distinct_;
  std::string separator_;
  std::set<SqlValue, SortLess> seen_;
  std::vector<SqlValue> distinctValues_;  // DISTINCT: seen_ in the order they came
  int64_t count_ = 0;
  bool allIntegers_ = true;
  int64_t intSum_ = 0;
  double sum_ = 0;
  double sumSquares_ = 0;
  SqlValue best_;
  std::string list_;
};

}  // namespace kv::sql
