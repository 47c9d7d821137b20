/*
 * Accumulates one aggregate value by value and turns it into a result. Add skips NULLs, drops
 * DISTINCT repeats by the sort order, and then updates the state its kind uses: a count for every
 * kind, the best value for MIN and MAX, joined text for LIST, and an exact integer sum beside
 * float sums and squares for the others. Save and Load write and read the whole state as a flat
 * run of values in a fixed order. Merge folds a later part of a group into this one, so a grouping
 * written out half-done ends as if all its values had been added in one pass.
 */
#include "storage/sql/eval/aggregate.h"

#include <cmath>

#include "storage/format/win1252_case.h"

namespace kv::sql {

// The name is upper-cased first, so the match ignores case.
std::optional<AggregateKind> FindAggregate(std::string_view name) {
  std::string up = UpperText(name);
  if (up == "COUNT") return AggregateKind::kCount;
  if (up == "SUM") return AggregateKind::kSum;
  if (up == "MIN") return AggregateKind::kMin;
  if (up == "MAX") return AggregateKind::kMax;
  if (up == "AVG") return AggregateKind::kAvg;
  if (up == "STDDEV") return AggregateKind::kStdDev;
  if (up == "RUNSUM") return AggregateKind::kRunSum;
  if (up == "LIST") return AggregateKind::kList;
  return std::nullopt;
}

Aggregate::Aggregate(AggregateKind kind, bool distinct, std::string separator)
    : kind_(kind), distinct_(distinct), separator_(std::move(separator)) {}

// A NULL, or a DISTINCT value seen before, returns 0 and is not counted.
size_t Aggregate::Add(const SqlValue& v) {
  if (v.IsNull()) return 0;
  size_t held = 0;
  if (distinct_) {
    if (!seen_.insert(v).second) return 0;
    distinctValues_.push_back(v);
    // A tree node and a copy in the list, each with the text.
    held += 2 * (sizeof(SqlValue) + (v.IsText() ? v.RawText().size() : 0)) + 48;
  }
  ++count_;
  switch (kind_) {
    case AggregateKind::kCount: break;
    case AggregateKind::kMin:
      if (best_.IsNull() || CompareForSort(v, best_) < 0) best_ = v;
      break;
    case AggregateKind::kMax:
      if (best_.IsNull() || CompareForSort(v, best_) > 0) best_ = v;
      break;
    case AggregateKind::kList: {
      std::string text = v.AsText();
      // A separator goes only before the second and later values: a, b, c with "," give "a,b,c".
      size_t separator = count_ > 1 ? separator_.size() : 0;
      if (list_.size() + separator + text.size() > kMaxTextResultBytes) TextResultTooLong("LIST");
      if (separator) list_ += separator_;
      list_ += text;
      held += separator + text.size();
      break;
    }
    default: {
      // An integer sum that leaves 64 bits goes on as the float sum kept
      // beside it.
      if (v.Kind() != ValueKind::kInteger ||
          __builtin_add_overflow(intSum_, v.AsInteger(), &intSum_))
        allIntegers_ = false;
      double d = v.AsFloat();
      sum_ += d;
      sumSquares_ += d * d;
    }
  }
  return held;
}

// Eight fixed values, then the DISTINCT values in arrival order. Load reads them back in exactly
// this order.
void Aggregate::Save(std::vector<SqlValue>& out) const {
  out.push_back(SqlValue::Integer(count_));
  out.push_back(SqlValue::Boolean(allIntegers_));
  out.push_back(SqlValue::Integer(intSum_));
  out.push_back(SqlValue::Float(sum_));
  out.push_back(SqlValue::Float(sumSquares_));
  out.push_back(best_);
  out.push_back(SqlValue::String(list_));
  out.push_back(SqlValue::Integer(int64_t(distinctValues_.size())));
  for (const auto& v : distinctValues_) out.push_back(v);
}

bool Aggregate::Load(const std::vector<SqlValue>& in, size_t& pos) {
  if (in.size() - pos < 8) return false;
  count_ = in[pos++].AsInteger();
  allIntegers_ = in[pos++].AsBool();
  intSum_ = in[pos++].AsInteger();
  sum_ = in[pos++].AsFloat();
  sumSquares_ = in[pos++].AsFloat();
  best_ = in[pos++];
  // A NULL list slot reads back as empty text.
  list_ = in[pos].IsNull() ? std::string() : in[pos].RawText();
  ++pos;
  int64_t n = in[pos++].AsInteger();
  if (n < 0 || size_t(n) > in.size() - pos) return false;
  seen_.clear();
  distinctValues_.clear();
  for (int64_t i = 0; i < n; ++i) {
    // The seen set is rebuilt from the saved list so that later Adds still reject repeats.
    seen_.insert(in[pos]);
    distinctValues_.push_back(in[pos++]);
  }
  return true;
}

void Aggregate::Merge(const Aggregate& later) {
  if (distinct_) {
    // Only the values this part has not seen count.
    for (const auto& v : later.distinctValues_) Add(v);
    return;
  }
  // An empty later part changes nothing; skipping it also keeps its NULL best_ out of the MIN and
  // MAX comparison.
  if (!later.count_) return;
  int64_t before = count_;
  count_ += later.count_;
  switch (kind_) {
    case AggregateKind::kCount:
      break;
    case AggregateKind::kMin:
      if (best_.IsNull() || CompareForSort(later.best_, best_) < 0) best_ = later.best_;
      break;
    case AggregateKind::kMax:
      if (best_.IsNull() || CompareForSort(later.best_, best_) > 0) best_ = later.best_;
      break;
    case AggregateKind::kList: {
      // A separator is added only when this part already holds values: "a,b" merged with "c" gives
      // "a,b,c".
      size_t separator = before > 0 ? separator_.size() : 0;
      if (list_.size() + separator + later.list_.size() > kMaxTextResultBytes)
        TextResultTooLong("LIST");
      if (separator) list_ += separator_;
      list_ += later.list_;
      break;
    }
    default:
      if (!later.allIntegers_ || __builtin_add_overflow(intSum_, later.intSum_, &intSum_))
        allIntegers_ = false;
      sum_ += later.sum_;
      sumSquares_ += later.sumSquares_;
  }
}

SqlValue Aggregate::Result() const {
  switch (kind_) {
    case AggregateKind::kCount: return SqlValue::Integer(count_);
    case AggregateKind::kMin:
    case AggregateKind::kMax: return best_;
    case AggregateKind::kList: return count_ ? SqlValue::String(list_) : SqlValue::TypedNull(ValueKind::kString);
    case AggregateKind::kSum:
    case AggregateKind::kRunSum:
      // SUM and RUNSUM over no values give NULL, not 0. With values 1, 2, 3 the result is integer
      // 6; with 1 and 2.5 it is float 3.5.
      if (!count_) return SqlValue::TypedNull(ValueKind::kFloat);
      return allIntegers_ ? SqlValue::Integer(intSum_) : SqlValue::Float(sum_);
    case AggregateKind::kAvg:
      // AVG divides the float sum, so the integers 1 and 2 give 1.5.
      return count_ ? SqlValue::Float(sum_ / double(count_)) : SqlValue::TypedNull(ValueKind::kFloat);
    case AggregateKind::kStdDev: {
      // The sample standard deviation; it needs at least two values.
      if (count_ < 2) return SqlValue::TypedNull(ValueKind::kFloat);
      double n = double(count_);
      // For the values 1, 2, 3: sum 6, squares 14, n 3, so (14 - 12) / 2 = 1 and the result is 1.
      // The max with 0 keeps rounding from producing a negative variance under sqrt.
      double variance = (sumSquares_ - sum_ * sum_ / n) / (n - 1);
      return SqlValue::Float(std::sqrt(std::max(0.0, variance)));
    }
  }
  return SqlValue::Null();
}

}  // namespace kv::sql
