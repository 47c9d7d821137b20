/*
 * Implements SqlValue, a tagged value with a kind, a null flag and one of three payloads (integer,
 * double or text), along with its conversions, three-valued logic, comparison, arithmetic and
 * CAST. Every comparison funnels through CompareValues, which picks a rule by the pair of kinds
 * and returns nothing when no rule fits. Compare turns that result into a Truth or an error, and
 * CompareForSort into a total order. Integer arithmetic stays in 64 bits and raises on overflow;
 * any other numeric mix works in doubles. Dates are day numbers, while times and timestamps are
 * milliseconds, linked through kMsPerDay.
 */
#include "storage/sql/eval/sql_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"

namespace kv::sql {

namespace {

[[noreturn]] void ExecutionError(const std::string& text) { throw EngineError(err::kSqlExecution, {text}); }

std::string FormatNumber(double v) {
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double, so 0.1 prints as "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool ParseNumber(std::string_view s, double& out, bool& integral, int64_t& asInt) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // from_chars does not accept a leading '+', so one is stripped here; a lone "+" then leaves
  // nothing and fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // The integer parse is tried first, so large integers keep full precision. "12" is integral,
  // while "1.5", "1e3" and 20-digit numbers that overflow int64 fall through to the double parse.
  auto ri = std::from_chars(s.data(), s.data() + s.size(), asInt);
  if (ri.ec == std::errc() && ri.ptr == s.data() + s.size()) {
    integral = true;
    out = double(asInt);
    return true;
  }
  auto rf = std::from_chars(s.data(), s.data() + s.size(), out);
  integral = false;
  return rf.ec == std::errc() && rf.ptr == s.data() + s.size();
}

bool BothText(const SqlValue& a, const SqlValue& b) { return a.IsText() && b.IsText(); }

int Sign(double d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares two non-null values; nullopt when they cannot be compared.
std::optional<int> CompareValues(const SqlValue& a, const SqlValue& b, bool noCase) {
  if (BothText(a, b)) {
    if (noCase) return CompareUpperText(a.RawText(), b.RawText());
    int c = a.RawText().compare(b.RawText());
    // string::compare may return any magnitude, so the result is normalized to -1, 0 or 1.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.IsTemporal() || b.IsTemporal()) {
    // Each side is converted to milliseconds. Text is parsed as the kind of the value it stands
    // beside, so text compared with a DATE is read as a date. Numbers are taken as raw
    // milliseconds, and any other kind makes the pair incomparable.
    auto ms = [&](const SqlValue& v, const SqlValue& other) -> std::optional<double> {
      if (v.IsTemporal()) return v.AsMilliseconds();
      if (v.IsText()) return TemporalFromText(v, other.Kind());
      if (v.IsNumeric()) return v.AsFloat();
      return std::nullopt;
    };
    auto x = ms(a, b), y = ms(b, a);
    if (!x || !y) return std::nullopt;
    return Sign(*x - *y);
  }
  if (a.Kind() == ValueKind::kBoolean || b.Kind() == ValueKind::kBoolean) {
    if (a.Kind() != b.Kind()) {
      // TRUE/FALSE text against a boolean column.
      const SqlValue& text = a.Kind() == ValueKind::kBoolean ? b : a;
      const SqlValue& flag = a.Kind() == ValueKind::kBoolean ? a : b;
      if (!text.IsText()) return std::nullopt;
      std::string up = UpperText(text.RawText());
      if (up != "TRUE" && up != "FALSE") return std::nullopt;
      // The flag minus the text's truth, negated when the text was on the left: TRUE against
      // 'false' gives 1 - 0 = 1.
      int c = int(flag.AsBool()) - int(up == "TRUE");
      return a.Kind() == ValueKind::kBoolean ? c : -c;
    }
    return int(a.AsBool()) - int(b.AsBool());
  }
  if (a.IsNumeric() && b.IsNumeric()) {
    // Two integers are compared directly, because converting them to double would lose precision
    // above 2^53.
    if (a.Kind() == ValueKind::kInteger && b.Kind() == ValueKind::kInteger)
      return a.AsInteger() < b.AsInteger() ? -1 : a.AsInteger() > b.AsInteger() ? 1 : 0;
    return Sign(a.AsFloat() - b.AsFloat());
  }
  // A number against text: compare as numbers when the text is one.
  const SqlValue& text = a.IsText() ? a : b;
  double d;
  bool integral;
  int64_t i;
  // Text that does not parse as a number makes the pair incomparable. 5 against 'abc' gives
  // nullopt, while 5 against ' 7 ' compares 5 with 7.
  if (!ParseNumber(text.RawText(), d, integral, i)) return std::nullopt;
  double x = a.IsText() ? d : a.AsFloat();
  double y = b.IsText() ? d : b.AsFloat();
  return Sign(x - y);
}

}  // namespace

// Parses text as the temporal kind it is compared with. A date's day number is scaled to
// milliseconds; any other kind is parsed as a timestamp.
std::optional<double> TemporalFromText(const SqlValue& text, ValueKind kind) {
  const std::string& s = text.RawText();
  switch (kind) {
    case ValueKind::kDate:
      if (auto d = ParseDate(s)) return double(int64_t(*d) * kMsPerDay);
      return std::nullopt;
    case ValueKind::kTime:
      if (auto t = ParseTime(s)) return double(*t);
      return std::nullopt;
    default:
      return ParseTimestamp(s);
  }
}

// SQL three-valued logic: FALSE dominates AND and TRUE dominates OR, and otherwise any UNKNOWN
// makes the result UNKNOWN.
Truth Not(Truth t) { return t == Truth::kUnknown ? t : t == Truth::kTrue ? Truth::kFalse : Truth::kTrue; }
Truth And(Truth a, Truth b) {
  if (a == Truth::kFalse || b == Truth::kFalse) return Truth::kFalse;
  if (a == Truth::kUnknown || b == Truth::kUnknown) return Truth::kUnknown;
  return Truth::kTrue;
}
Truth Or(Truth a, Truth b) {
  if (a == Truth::kTrue || b == Truth::kTrue) return Truth::kTrue;
  if (a == Truth::kUnknown || b == Truth::kUnknown) return Truth::kUnknown;
  return Truth::kFalse;
}

// Only the kind is set, so this relies on a default SqlValue being null; the NULL then remembers
// which type it stands for.
SqlValue SqlValue::TypedNull(ValueKind kind) {
  SqlValue v;
  v.kind_ = kind;
  return v;
}
SqlValue SqlValue::Boolean(bool b) {
  SqlValue v;
  v.kind_ = ValueKind::kBoolean;
  v.null_ = false;
  v.int_ = b;
  return v;
}
SqlValue SqlValue::Integer(int64_t i) {
  SqlValue v;
  v.kind_ = ValueKind::kInteger;
  v.null_ = false;
  v.int_ = i;
  return v;
}
SqlValue SqlValue::Float(double d) {
  SqlValue v;
  v.kind_ = ValueKind::kFloat;
  v.null_ = false;
  v.float_ = d;
  return v;
}
SqlValue SqlValue::String(std::string s) {
  SqlValue v;
  v.kind_ = ValueKind::kString;
  v.null_ = false;
  v.text_ = std::move(s);
  return v;
}
SqlValue SqlValue::Blob(std::string s) {
  SqlValue v = String(std::move(s));
  v.kind_ = ValueKind::kBlob;
  return v;
}
SqlValue SqlValue::Date(int32_t day) {
  SqlValue v;
  v.kind_ = ValueKind::kDate;
  v.null_ = false;
  v.int_ = day;
  return v;
}
SqlValue SqlValue::Time(int32_t ms) {
  SqlValue v;
  v.kind_ = ValueKind::kTime;
  v.null_ = false;
  v.int_ = ms;
  return v;
}
SqlValue SqlValue::Timestamp(double ms) {
  SqlValue v;
  v.kind_ = ValueKind::kTimestamp;
  v.null_ = false;
  // Timestamps hold whole milliseconds in a double: 1.6 ms is stored as 2.
  v.float_ = std::round(ms);
  return v;
}
SqlValue SqlValue::FromTruth(Truth t) {
  // UNKNOWN becomes a NULL of boolean kind.
  return t == Truth::kUnknown ? TypedNull(ValueKind::kBoolean) : Boolean(t == Truth::kTrue);
}

int64_t SaturatedInteger(double d) {
  // NaN converts to 0, and out-of-range values saturate: 1e19 gives INT64_MAX.
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double; every double below it converts safely.
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

void TextResultTooLong(const std::string& what) {
  ExecutionError(what + " result longer than " + std::to_string(kMaxTextResultBytes) + " bytes");
}

int64_t SqlValue::AsInteger() const {
  // NULL reads as 0, and so does text that does not parse as a number.
  if (null_) return 0;
  switch (kind_) {
    case ValueKind::kFloat:
    case ValueKind::kTimestamp:
      return SaturatedInteger(float_);
    case ValueKind::kString:
    case ValueKind::kBlob: {
      double d;
      bool integral;
      int64_t i;
      if (!ParseNumber(text_, d, integral, i)) return 0;
      // Non-integral text is truncated toward zero: '2.7' gives 2 and '-2.7' gives -2.
      return integral ? i : SaturatedInteger(d);
    }
    default: return int_;
  }
}

double SqlValue::AsFloat() const {
  if (null_) return 0;
  switch (kind_) {
    case ValueKind::kFloat:
    case ValueKind::kTimestamp: return float_;
    case ValueKind::kString:
    case ValueKind::kBlob: {
      double d;
      bool integral;
      int64_t i;
      return ParseNumber(text_, d, integral, i) ? d : 0;
    }
    default: return double(int_);
  }
}

double SqlValue::AsMilliseconds() const {
  switch (kind_) {
    case ValueKind::kDate: return double(int_ * kMsPerDay);
    case ValueKind::kTime: return double(int_);
    case ValueKind::kTimestamp: return float_;
    // Non-temporal kinds are taken as millisecond counts through AsFloat.
    default: return AsFloat();
  }
}

std::string SqlValue::AsText() const {
  // NULL reads as empty text, which is why an untyped NULL adds nothing in a text `+`.
  if (null_) return {};
  switch (kind_) {
    case ValueKind::kBoolean: return int_ ? "TRUE" : "FALSE";
    case ValueKind::kInteger: return std::to_string(int_);
    case ValueKind::kFloat: return FormatNumber(float_);
    case ValueKind::kDate: return FormatDate(int32_t(int_));
    case ValueKind::kTime: return FormatTime(int32_t(int_));
    case ValueKind::kTimestamp: return FormatTimestamp(float_);
    default: return text_;
  }
}

Truth SqlValue::AsTruth() const {
  if (null_) return Truth::kUnknown;
  // Integers are true when nonzero. Text must spell TRUE or FALSE in any case, so the text '1'
  // raises an error.
  if (kind_ == ValueKind::kBoolean || kind_ == ValueKind::kInteger) return int_ ? Truth::kTrue : Truth::kFalse;
  if (kind_ == ValueKind::kFloat) return float_ != 0 ? Truth::kTrue : Truth::kFalse;
  std::string up = UpperText(text_);
  if (up == "TRUE") return Truth::kTrue;
  if (up == "FALSE") return Truth::kFalse;
  ExecutionError("'" + text_ + "' is not a valid boolean");
}

int CompareForSort(const SqlValue& a, const SqlValue& b, bool noCase) {
  // NULL sorts first: NULL against a value gives 0 - 1 = -1, and two NULLs are equal.
  if (a.IsNull() || b.IsNull()) return int(!a.IsNull()) - int(!b.IsNull());
  if (auto c = CompareValues(a, b, noCase)) return *c;
  // Values that cannot be compared order by their text, so sorting is total.
  int c = a.AsText().compare(b.AsText());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

SqlValue SortKey(SqlValue v, bool noCase) {
  // With noCase, text is upper-cased once so that later comparisons can stay byte-wise. The String
  // or Blob kind is kept.
  if (!noCase || v.IsNull() || !v.IsText()) return v;
  std::string upper = UpperText(v.RawText());
  return v.Kind() == ValueKind::kBlob ? SqlValue::Blob(std::move(upper)) : SqlValue::String(std::move(upper));
}

Truth Compare(const SqlValue& a, const SqlValue& b, CompareOp op) {
  if (a.IsNull() || b.IsNull()) {
    // Strings and blobs: NULL equals NULL and differs from any value.
    bool textual = (a.IsText() || a.Kind() == ValueKind::kNull) && (b.IsText() || b.Kind() == ValueKind::kNull) &&
                   (a.IsText() || b.IsText());
    if (textual && (op == CompareOp::kEq || op == CompareOp::kNe)) {
      bool equal = a.IsNull() && b.IsNull();
      return (op == CompareOp::kEq) == equal ? Truth::kTrue : Truth::kFalse;
    }
    return Truth::kUnknown;
  }
  auto c = CompareValues(a, b, false);
  // An incomparable pair is simply unequal: 5 = 'abc' is FALSE and 5 <> 'abc' is TRUE, but 5 <
  // 'abc' raises an error.
  if (!c) {
    if (op == CompareOp::kEq) return Truth::kFalse;
    if (op == CompareOp::kNe) return Truth::kTrue;
    ExecutionError("Cannot compare '" + a.AsText() + "' with '" + b.AsText() + "'");
  }
  switch (op) {
    case CompareOp::kEq: return *c == 0 ? Truth::kTrue : Truth::kFalse;
    case CompareOp::kNe: return *c != 0 ? Truth::kTrue : Truth::kFalse;
    case CompareOp::kLt: return *c < 0 ? Truth::kTrue : Truth::kFalse;
    case CompareOp::kLe: return *c <= 0 ? Truth::kTrue : Truth::kFalse;
    case CompareOp::kGt: return *c > 0 ? Truth::kTrue : Truth::kFalse;
    case CompareOp::kGe: return *c >= 0 ? Truth::kTrue : Truth::kFalse;
  }
  return Truth::kUnknown;
}

namespace {

// An integer result, or an error when it did not fit in 64 bits.
SqlValue Checked(bool overflowed, int64_t value) {
  if (overflowed) ExecutionError("Numeric overflow");
  return SqlValue::Integer(value);
}

// Numeric result of two operands; integer when both are integers.
template <typename IntOp, typename FloatOp>
SqlValue Arithmetic(const SqlValue& a, const SqlValue& b, IntOp intOp, FloatOp floatOp) {
  // A NULL operand gives a NULL float. Any mix other than two integers works in doubles, so 1 +
  // 2.5 is the float 3.5.
  if (a.IsNull() || b.IsNull()) return SqlValue::TypedNull(ValueKind::kFloat);
  if (a.Kind() == ValueKind::kInteger && b.Kind() == ValueKind::kInteger) return intOp(a.AsInteger(), b.AsInteger());
  return SqlValue::Float(floatOp(a.AsFloat(), b.AsFloat()));
}

SqlValue ShiftTemporal(const SqlValue& t, double amount) {
  switch (t.Kind()) {
    // Dates move by whole days, and the amount is truncated, so adding 1.9 moves one day.
    case ValueKind::kDate: return SqlValue::Date(int32_t(t.AsInteger() + int64_t(amount)));
    case ValueKind::kTime: {
      // Times wrap within one day: 82800000 ms plus 7200000 gives 90000000 % kMsPerDay = 3600000,
      // and adding -1 to 0 gives kMsPerDay - 1.
      int64_t ms = (t.AsInteger() + int64_t(amount)) % kMsPerDay;
      return SqlValue::Time(int32_t(ms < 0 ? ms + kMsPerDay : ms));
    }
    default: return SqlValue::Timestamp(t.AsMilliseconds() + amount);
  }
}

}  // namespace

SqlValue Add(const SqlValue& a, const SqlValue& b) {
  // An untyped NULL beside text counts as text, and AsText gives it "", so 'ab' + NULL is 'ab'.
  bool aText = a.IsText() || (a.IsNull() && a.Kind() == ValueKind::kNull && b.IsText());
  bool bText = b.IsText() || (b.IsNull() && b.Kind() == ValueKind::kNull && a.IsText());
  if (aText && bText) {
    std::string left = a.AsText(), right = b.AsText();
    if (left.size() + right.size() > kMaxTextResultBytes) TextResultTooLong("Concatenation");
    return SqlValue::String(left + right);
  }
  // A NULL beside a temporal value stays that temporal kind; otherwise it becomes a NULL float.
  if (a.IsNull() || b.IsNull()) return SqlValue::TypedNull(a.IsTemporal() ? a.Kind() : ValueKind::kFloat);
  // Dates plus days, times and timestamps plus milliseconds.
  if (a.IsTemporal() && b.IsNumeric()) return ShiftTemporal(a, b.AsFloat());
  if (b.IsTemporal() && a.IsNumeric()) return ShiftTemporal(b, a.AsFloat());
  return Arithmetic(
      a, b, [](int64_t x, int64_t y) {
        int64_t r = 0;
        bool overflowed = __builtin_add_overflow(x, y, &r);
        return Checked(overflowed, r);
      },
      [](double x, double y) { return x + y; });
}

SqlValue Subtract(const SqlValue& a, const SqlValue& b) {
  if (a.IsNull() || b.IsNull()) return SqlValue::TypedNull(a.IsTemporal() ? a.Kind() : ValueKind::kFloat);
  if (a.IsTemporal() && b.IsNumeric()) return ShiftTemporal(a, -b.AsFloat());
  if (a.IsTemporal() && b.IsTemporal()) {
    // Date minus date in days; otherwise in milliseconds.
    if (a.Kind() == ValueKind::kDate && b.Kind() == ValueKind::kDate)
      return SqlValue::Integer(a.AsInteger() - b.AsInteger());
    return SqlValue::Float(a.AsMilliseconds() - b.AsMilliseconds());
  }
  return Arithmetic(
      a, b, [](int64_t x, int64_t y) {
        int64_t r = 0;
        bool overflowed = __builtin_sub_overflow(x, y, &r);
        return Checked(overflowed, r);
      },
      [](double x, double y) { return x - y; });
}

SqlValue Multiply(const SqlValue& a, const SqlValue& b) {
  return Arithmetic(
      a, b, [](int64_t x, int64_t y) {
        int64_t r = 0;
        bool overflowed = __builtin_mul_overflow(x, y, &r);
        return Checked(overflowed, r);
      },
      [](double x, double y) { return x * y; });
}

SqlValue Divide(const SqlValue& a, const SqlValue& b) {
  if (a.IsNull() || b.IsNull()) return SqlValue::TypedNull(ValueKind::kFloat);
  // A zero divisor raises an error, and so does non-numeric text, which reads as 0. The result is
  // always a float, so 7 / 2 is 3.5.
  if (b.AsFloat() == 0) ExecutionError("Division by zero");
  return SqlValue::Float(a.AsFloat() / b.AsFloat());
}

SqlValue Modulo(const SqlValue& a, const SqlValue& b) {
  if (a.IsNull() || b.IsNull()) return SqlValue::TypedNull(ValueKind::kInteger);
  if (a.Kind() == ValueKind::kInteger && b.Kind() == ValueKind::kInteger) {
    if (b.AsInteger() == 0) ExecutionError("Division by zero");
    // INT64_MIN % -1 overflows in C++; the remainder is 0.
    if (b.AsInteger() == -1) return SqlValue::Integer(0);
    // C++ % truncates toward zero, so -7 % 3 is -1.
    return SqlValue::Integer(a.AsInteger() % b.AsInteger());
  }
  if (b.AsFloat() == 0) ExecutionError("Division by zero");
  // fmod keeps the sign of the dividend: -7.5 MOD 2 is -1.5.
  return SqlValue::Float(std::fmod(a.AsFloat(), b.AsFloat()));
}

SqlValue Negate(const SqlValue& a) {
  if (a.IsNull()) return a;
  if (a.Kind() == ValueKind::kInteger) {
    int64_t v = 0;
    // 0 - INT64_MIN does not fit in 64 bits and is reported as an overflow.
    bool overflowed = __builtin_sub_overflow(int64_t(0), a.AsInteger(), &v);
    return Checked(overflowed, v);
  }
  return SqlValue::Float(-a.AsFloat());
}

SqlValue CastTo(const SqlValue& v, uint8_t dataType, uint8_t subType) {
  auto nullOf = [&](ValueKind k) { return SqlValue::TypedNull(k); };
  // The lambda builds a minimal field definition only so that SqlTypeName can name the target type
  // in the message.
  auto fail = [&]() -> SqlValue { ExecutionError("Cannot convert '" + v.AsText() + "' to " + SqlTypeName([&] {
                                                   TFieldDefinition d;
                                                   d.DataType = dataType;
                                                   d.SubType = subType;
                                                   d.Length = 1;
                                                   return d;
                                                 }())); };
  switch (dataType) {
    case ftString:
      // Every value converts to a string through its text form.
      return v.IsNull() ? nullOf(ValueKind::kString) : SqlValue::String(v.AsText());
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
      return v.IsNull() ? nullOf(ValueKind::kBlob) : SqlValue::Blob(v.AsText());
    case ftBoolean:
      if (v.IsNull()) return nullOf(ValueKind::kBoolean);
      // Integers are TRUE when nonzero, and text other than TRUE or FALSE raises an error inside
      // AsTruth.
      return SqlValue::Boolean(v.AsTruth() == Truth::kTrue);
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftLargeInt: {
      if (v.IsNull()) return nullOf(ValueKind::kInteger);
      if (v.IsText()) {
        double d;
        bool integral;
        int64_t i;
        // The text must parse as a number. Non-integral text is truncated and saturated, so '2.9'
        // gives 2.
        if (!ParseNumber(v.RawText(), d, integral, i)) return fail();
        return SqlValue::Integer(integral ? i : SaturatedInteger(d));
      }
      // Temporal values become milliseconds, so a DATE becomes its day number times kMsPerDay.
      if (v.IsTemporal()) return SqlValue::Integer(SaturatedInteger(v.AsMilliseconds()));
      return SqlValue::Integer(v.AsInteger());
    }
    case ftFloat:
    case ftDecimal: {
      if (v.IsNull()) return nullOf(ValueKind::kFloat);
      if (v.IsText()) {
        double d;
        bool integral;
        int64_t i;
        if (!ParseNumber(v.RawText(), d, integral, i)) return fail();
        return SqlValue::Float(d);
      }
      return SqlValue::Float(v.IsTemporal() ? v.AsMilliseconds() : v.AsFloat());
    }
    case ftDate: {
      if (v.IsNull()) return nullOf(ValueKind::kDate);
      if (v.IsText()) {
        if (auto d = ParseDate(v.RawText())) return SqlValue::Date(*d);
        // Text that is not a plain date is tried as a timestamp and floored to the day that
        // contains it, including for moments before day 0.
        if (auto ts = ParseTimestamp(v.RawText())) return SqlValue::Date(int32_t(std::floor(*ts / double(kMsPerDay))));
        ExecutionError("'" + v.RawText() + "' is not a valid date");
      }
      // A TIME is below one day, so it casts to day 0.
      if (v.IsTemporal()) return SqlValue::Date(int32_t(std::floor(v.AsMilliseconds() / double(kMsPerDay))));
      return fail();
    }
    case ftTime: {
      if (v.IsNull()) return nullOf(ValueKind::kTime);
      if (v.IsText()) {
        if (auto t = ParseTime(v.RawText())) return SqlValue::Time(*t);
        ExecutionError("'" + v.RawText() + "' is not a valid time");
      }
      if (v.Kind() == ValueKind::kTimestamp || v.Kind() == ValueKind::kTime)
        return SqlValue::Time(int32_t(std::fmod(v.AsMilliseconds(), double(kMsPerDay))));
      return fail();
    }
    case ftTimestamp: {
      if (v.IsNull()) return nullOf(ValueKind::kTimestamp);
      if (v.IsText()) {
        if (auto ts = ParseTimestamp(v.RawText())) return SqlValue::Timestamp(*ts);
        ExecutionError("'" + v.RawText() + "' is not a valid timestamp");
      }
      if (v.IsTemporal()) return SqlValue::Timestamp(v.AsMilliseconds());
      return fail();
    }
    // Any other target type raises a conversion error.
    default: return fail();
  }
}

}  // namespace kv::sql
