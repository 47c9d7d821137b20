#include "storage/sql/eval/aggregate.h"

#include <cmath>

#include "storage/format/win1252_case.h"

namespace kv::sql {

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

void Aggregate::Add(const SqlValue& v) {
  if (v.IsNull()) return;
  if (distinct_ && !seen_.insert(v).second) return;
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
      size_t separator = count_ > 1 ? separator_.size() : 0;
      if (list_.size() + separator + text.size() > kMaxTextResultBytes) TextResultTooLong("LIST");
      if (separator) list_ += separator_;
      list_ += text;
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
}

SqlValue Aggregate::Result() const {
  switch (kind_) {
    case AggregateKind::kCount: return SqlValue::Integer(count_);
    case AggregateKind::kMin:
    case AggregateKind::kMax: return best_;
    case AggregateKind::kList: return count_ ? SqlValue::String(list_) : SqlValue::TypedNull(ValueKind::kString);
    case AggregateKind::kSum:
    case AggregateKind::kRunSum:
      if (!count_) return SqlValue::TypedNull(ValueKind::kFloat);
      return allIntegers_ ? SqlValue::Integer(intSum_) : SqlValue::Float(sum_);
    case AggregateKind::kAvg:
      return count_ ? SqlValue::Float(sum_ / double(count_)) : SqlValue::TypedNull(ValueKind::kFloat);
    case AggregateKind::kStdDev: {
      // The sample standard deviation; it needs at least two values.
      if (count_ < 2) return SqlValue::TypedNull(ValueKind::kFloat);
      double n = double(count_);
      double variance = (sumSquares_ - sum_ * sum_ / n) / (n - 1);
      return SqlValue::Float(std::sqrt(std::max(0.0, variance)));
    }
  }
  return SqlValue::Null();
}

}  // namespace kv::sql
