// A value as SQL expressions compute it, with the dialect's rules where they
// differ from standard SQL: `+` on strings concatenates with NULL counting
// as the empty string, and `=`/`<>` on strings and blobs treat two NULLs as
// equal. Numbers, dates and booleans follow standard null logic, so a
// comparison can be unknown (Truth::kUnknown).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "storage/format/field_definition.h"

namespace kv::sql {

// The longest text or byte value an expression may make (by concatenation,
// REPEAT, REPLACE or LIST): a size computed from data or typed by a person
// must not exhaust memory. Values read from a table are not limited by it.
inline constexpr size_t kMaxTextResultBytes = size_t(64) << 20;

// Raises the execution error for a made text longer than
// kMaxTextResultBytes; `what` names the function or operator.
[[noreturn]] void TextResultTooLong(const std::string& what);

// A float as a 64-bit integer, toward zero; values beyond the range give
// the nearest end of it and NaN gives 0 (a plain conversion of those is
// undefined).
int64_t SaturatedInteger(double d);

enum class ValueKind : uint8_t { kNull, kBoolean, kInteger, kFloat, kString, kBlob, kDate, kTime, kTimestamp };

enum class Truth : uint8_t { kFalse, kTrue, kUnknown };

Truth Not(Truth t);
Truth And(Truth a, Truth b);
Truth Or(Truth a, Truth b);

class SqlValue {
 public:
  SqlValue() = default;
  static SqlValue Null() { return SqlValue(); }
  // A typed NULL keeps its kind, so `+` can tell a NULL string (empty) from
  // a NULL number (NULL).
  static SqlValue TypedNull(ValueKind kind);
  static SqlValue Boolean(bool v);
  static SqlValue Integer(int64_t v);
  static SqlValue Float(double v);
  static SqlValue String(std::string v);
  static SqlValue Blob(std::string v);
  static SqlValue Date(int32_t dayNumber);
  static SqlValue Time(int32_t msOfDay);
  static SqlValue Timestamp(double msTotal);
  static SqlValue FromTruth(Truth t);

  bool IsNull() const { return null_; }
  // The kind of the value, also for a typed NULL (kNull for an untyped one).
  ValueKind Kind() const { return kind_; }
  bool IsText() const { return kind_ == ValueKind::kString || kind_ == ValueKind::kBlob; }
  bool IsNumeric() const { return kind_ == ValueKind::kInteger || kind_ == ValueKind::kFloat; }
  bool IsTemporal() const {
    return kind_ == ValueKind::kDate || kind_ == ValueKind::kTime || kind_ == ValueKind::kTimestamp;
  }

  bool AsBool() const { return int_ != 0; }
  int64_t AsInteger() const;
  double AsFloat() const;
  // Text of any value: numbers as the shortest exact text, dates as
  // yyyy-mm-dd, times as hh:mm:ss.zzz, booleans TRUE/FALSE; "" for NULL.
  std::string AsText() const;
  const std::string& RawText() const { return text_; }
  // Date and time values in milliseconds (day number x 86400000 + ms).
  double AsMilliseconds() const;
  Truth AsTruth() const;

 private:
  ValueKind kind_ = ValueKind::kNull;
  bool null_ = true;
  int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
};

// Ordering for ORDER BY, DISTINCT and grouping: NULL first, then values;
// numbers compare numerically across integer and float, text by bytes
// (upper-cased both sides when noCase).
int CompareForSort(const SqlValue& a, const SqlValue& b, bool noCase = false);
// The value a sort keeps for an ORDER BY item: with noCase, text is
// upper-cased once here, so the sort compares with noCase false and does not
// fold the same texts again on each of its n log n comparisons.
SqlValue SortKey(SqlValue v, bool noCase);
// Text that compares with a date, time or timestamp of kind `kind` is read
// as one: its milliseconds, nullopt when it is not such a text.
std::optional<double> TemporalFromText(const SqlValue& text, ValueKind kind);
// The comparison operators with the dialect's null rules.
enum class CompareOp : uint8_t { kEq, kNe, kLt, kLe, kGt, kGe };
Truth Compare(const SqlValue& a, const SqlValue& b, CompareOp op);

SqlValue Add(const SqlValue& a, const SqlValue& b);
SqlValue Subtract(const SqlValue& a, const SqlValue& b);
SqlValue Multiply(const SqlValue& a, const SqlValue& b);
// Division by zero raises an execution error; integer operands divide as
// floats, as the engine's expressions do.
SqlValue Divide(const SqlValue& a, const SqlValue& b);
SqlValue Modulo(const SqlValue& a, const SqlValue& b);
SqlValue Negate(const SqlValue& a);

// CAST(x AS type) to a storage type code of the field definitions; an
// impossible conversion raises an execution error naming the value.
SqlValue CastTo(const SqlValue& v, uint8_t dataType, uint8_t subType = fstNone);

}  // namespace kv::sql
