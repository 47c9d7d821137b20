/*
 * Implements the dialect's built-in scalar functions as plain functions over a span of argument
 * values. They are gathered in one table holding each name, its minimum and maximum argument
 * counts, and a function pointer. FindScalarFunction upper-cases the requested name and scans that
 * table from the top. Most functions index their arguments without checking how many they got, so
 * the caller must enforce minArgs and maxArgs before calling. Most functions turn a NULL argument
 * into a NULL of a fixed kind. Arithmetic, comparison and casting come from the SqlValue helpers.
 */
#include "storage/sql/eval/scalar_functions.h"

#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"

namespace kv::sql {

namespace {

using Args = std::span<const SqlValue>;

[[noreturn]] void ExecutionError(const std::string& text) { throw EngineError(err::kSqlExecution, {text}); }

bool AnyNull(Args a) {
  for (auto& v : a)
    if (v.IsNull()) return true;
  return false;
}

// Typed NULLs: text functions return a NULL string and numeric ones a NULL float, so even a NULL
// result carries a kind.
SqlValue NullText() { return SqlValue::TypedNull(ValueKind::kString); }
SqlValue NullNumber() { return SqlValue::TypedNull(ValueKind::kFloat); }

// Text functions keep NULL as NULL, except where the dialect's `+` rule
// applies (CONCAT).
SqlValue Upper(Args a) { return a[0].IsNull() ? NullText() : SqlValue::String(UpperText(a[0].AsText())); }
SqlValue Lower(Args a) { return a[0].IsNull() ? NullText() : SqlValue::String(LowerText(a[0].AsText())); }

SqlValue Left(Args a) {
  if (AnyNull(a)) return NullText();
  std::string s = a[0].AsText();
  // The count is clamped to [0, length]: LEFT('abc', -2) is '' and LEFT('abc', 10) is 'abc'.
  int64_t n = std::max<int64_t>(0, a[1].AsInteger());
  return SqlValue::String(s.substr(0, size_t(std::min<int64_t>(n, int64_t(s.size())))));
}

SqlValue Right(Args a) {
  if (AnyNull(a)) return NullText();
  std::string s = a[0].AsText();
  // The count is clamped to [0, length] before the subtraction, so s.size() - n cannot wrap.
  // RIGHT('abcde', 2) takes from offset 3 and gives 'de'.
  size_t n = size_t(std::min<int64_t>(std::max<int64_t>(0, a[1].AsInteger()), int64_t(s.size())));
  return SqlValue::String(s.substr(s.size() - n));
}

SqlValue Repeat(Args a) {
  if (AnyNull(a)) return NullText();
  std::string s = a[0].AsText();
  int64_t n = a[1].AsInteger();
  // A zero or negative count, or an empty text, gives '' without reaching the size check.
  if (n <= 0 || s.empty()) return SqlValue::String("");
  // Divided rather than multiplied: the product of a long text and a huge
  // count wraps around 64 bits and would pass a plain size check.
  if (uint64_t(n) > kMaxTextResultBytes / s.size()) TextResultTooLong("REPEAT");
  std::string out;
  // After the check above, this product cannot exceed kMaxTextResultBytes.
  out.reserve(s.size() * size_t(n));
  for (int64_t i = 0; i < n; ++i) out += s;
  return SqlValue::String(std::move(out));
}

// CONCAT is the `+` operator. Two texts are joined, and an untyped NULL beside text joins as empty
// text, so CONCAT('ab', NULL) is 'ab'. Two numbers are added instead.
SqlValue Concat(Args a) { return Add(a[0], a[1]); }

// Counts the bytes of the value's text form, so LENGTH(123) is 3.
SqlValue Length(Args a) { return a[0].IsNull() ? NullNumber() : SqlValue::Integer(int64_t(a[0].AsText().size())); }

SqlValue Substring(Args a) {
  if (AnyNull(a)) return NullText();
  std::string s = a[0].AsText();
  // 128 bits: a start before the text shortens the count by as much, and
  // with the extreme 64-bit values that sum would overflow.
  __int128 from = a[1].AsInteger();  // 1-based
  // Without a count, the whole length is used, which always reaches the end from any start.
  __int128 count = a.size() > 2 ? a[2].AsInteger() : int64_t(s.size());
  // A start before position 1 uses up part of the count. For SUBSTRING('abcdef', -1, 4), the count
  // becomes 4 + (-2) = 2 and the start becomes 1, giving 'ab'.
  if (from < 1) {
    count += from - 1;
    from = 1;
  }
  // A start past the end, or no count left, gives ''.
  if (count <= 0 || from > __int128(s.size())) return SqlValue::String("");
  return SqlValue::String(s.substr(size_t(from - 1), size_t(std::min<__int128>(count, s.size()))));
}

SqlValue Replace(Args a) {
  if (AnyNull(a)) return NullText();
  std::string s = a[0].AsText(), from = a[1].AsText(), to = a[2].AsText();
  // An empty search text is not replaced anywhere; the text comes back unchanged.
  if (from.empty()) return SqlValue::String(s);
  std::string out;
  size_t pos = 0;
  // Searching resumes after each match, so matches never overlap and the inserted text is never
  // rescanned: REPLACE('aaa', 'aa', 'b') is 'ba'.
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    // The limit is checked before each append, so the output is refused before it grows past
    // kMaxTextResultBytes.
    if (out.size() + (hit - pos) + to.size() > kMaxTextResultBytes) TextResultTooLong("REPLACE");
    out.append(s, pos, hit - pos);
    out += to;
  }
  if (out.size() + (s.size() - pos) > kMaxTextResultBytes) TextResultTooLong("REPLACE");
  out.append(s, pos, std::string::npos);
  return SqlValue::String(std::move(out));
}

SqlValue Position(Args a) {
  if (AnyNull(a)) return NullNumber();
  // The 1-based position of the first argument inside the second, or 0 when absent. An empty first
  // argument is found at offset 0 and so gives 1.
  size_t hit = a[1].AsText().find(a[0].AsText());
  return SqlValue::Integer(hit == std::string::npos ? 0 : int64_t(hit) + 1);
}

SqlValue Occurs(Args a) {
  if (AnyNull(a)) return NullNumber();
  std::string needle = a[0].AsText(), hay = a[1].AsText();
  // An empty needle would be found at the same position forever, so it counts as 0.
  if (needle.empty()) return SqlValue::Integer(0);
  int64_t n = 0;
  // Counts non-overlapping matches: OCCURS('aa', 'aaaa') is 2.
  for (size_t pos = 0; (pos = hay.find(needle, pos)) != std::string::npos; pos += needle.size()) ++n;
  return SqlValue::Integer(n);
}

// Full-text matching by scanning the text, for tables without a text
// index: words are runs of letters and digits (the accented letters of
// Windows-1252 included), compared without regard to case.
bool WordByte(uint8_t b) {
  if (b < 0x80) return std::isalnum(b) != 0;
  // Above ASCII, a byte counts as a letter when its upper and lower case differ, plus three listed
  // bytes that have no case pair.
  return UpperByte(b) != LowerByte(b) || b == 0xDF || b == 0xAA || b == 0xBA;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (WordByte(uint8_t(c))) {
      // Words are stored upper-cased, so the equality test in CountWord ignores case.
      word += char(UpperByte(uint8_t(c)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

int64_t CountWord(const std::vector<std::string>& words, const std::string& word) {
  int64_t n = 0;
  for (const auto& w : words) n += w == word;
  return n;
}

// TEXTSEARCH(words IN text): every word of the search text occurs in the text.
SqlValue TextSearch(Args a) {
  // A NULL text matches nothing. A NULL search text reads as '' and has no words, so it also lands
  // on false below.
  if (a[1].IsNull()) return SqlValue::Boolean(false);
  std::vector<std::string> wanted = Words(a[0].AsText()), words = Words(a[1].AsText());
  // A search with no words is false rather than vacuously true.
  if (wanted.empty()) return SqlValue::Boolean(false);
  for (const auto& w : wanted)
    if (!CountWord(words, w)) return SqlValue::Boolean(false);
  return SqlValue::Boolean(true);
}

// TEXTOCCURS(words IN text): how often the search text's words occur in it.
SqlValue TextOccurs(Args a) {
  if (a[1].IsNull()) return SqlValue::Integer(0);
  std::vector<std::string> wanted = Words(a[0].AsText()), words = Words(a[1].AsText());
  int64_t n = 0;
  // Each search word is counted separately, so repeated words count again: TEXTOCCURS('a a', 'a b
  // a') is 2 + 2 = 4.
  for (const auto& w : wanted) n += CountWord(words, w);
  return SqlValue::Integer(n);
}

// One cut at each end: erasing a character at a time from the front would
// take quadratic time on a long run of blanks.
std::string TrimText(const std::string& s, const std::string& mode, const std::string& chars) {
  size_t begin = 0, end = s.size();
  // Any mode other than TRAILING (BOTH or anything else) trims the front. A text made only of trim
  // characters returns '' here.
  if (mode != "TRAILING") {
    begin = s.find_first_not_of(chars);
    if (begin == std::string::npos) return "";
  }
  // In TRAILING mode, an all-blank text makes find_last_not_of return npos, and npos + 1 wraps to
  // 0, giving ''.
  if (mode != "LEADING") end = s.find_last_not_of(chars) + 1;
  return s.substr(begin, end - begin);
}

SqlValue Trim(Args a) {
  if (a[2].IsNull()) return NullText();
  std::string mode = UpperText(a[0].AsText());
  // The characters form a set: each end loses every character found in it. A NULL or empty set
  // falls back to a single blank.
  std::string chars = a[1].IsNull() || a[1].AsText().empty() ? " " : a[1].AsText();
  return SqlValue::String(TrimText(a[2].AsText(), mode, chars));
}
SqlValue AllTrim(Args a) { return a[0].IsNull() ? NullText() : SqlValue::String(TrimText(a[0].AsText(), "BOTH", " ")); }
SqlValue LTrim(Args a) { return a[0].IsNull() ? NullText() : SqlValue::String(TrimText(a[0].AsText(), "LEADING", " ")); }
SqlValue RTrim(Args a) { return a[0].IsNull() ? NullText() : SqlValue::String(TrimText(a[0].AsText(), "TRAILING", " ")); }

// ISO 8601 week number of a day number.
int64_t IsoWeek(int32_t day) {
  int weekday = int(((int64_t(day) - 1) % 7 + 7) % 7);  // 0001-01-01 was a Monday: 0 = Monday
  // The Thursday of the same ISO week. Its calendar year is the ISO year, so its offset from that
  // year's first day, divided by 7, gives the week.
  int32_t thursday = day - weekday + 3;
  CivilDate c = FromDayNumber(thursday);
  return (thursday - DayNumber(c.year, 1, 1)) / 7 + 1;
}

SqlValue Extract(Args a) {
  if (a[1].IsNull()) return NullNumber();
  std::string part = UpperText(a[0].AsText());
  // Text is parsed as a timestamp. Other kinds go through AsMilliseconds, so a DATE becomes its
  // day number times kMsPerDay.
  double ms = a[1].IsText() ? CastTo(a[1], ftTimestamp).AsMilliseconds() : a[1].AsMilliseconds();
  // A number taken as a moment: beyond some hundred thousand years the day
  // arithmetic below would overflow, and no date means anything there.
  constexpr double kMostMs = 100000.0 * 366 * kMsPerDay;
  if (!std::isfinite(ms) || std::fabs(ms) > kMostMs)
    ExecutionError("Value out of the date range in EXTRACT: '" + a[1].AsText() + "'");
  int64_t total = int64_t(std::llround(ms));
  // Floor division: a moment before day 0 still gets a positive time of day. For example, -1 ms
  // gives day -1 and dayMs = kMsPerDay - 1.
  int64_t dayMs = ((total % kMsPerDay) + kMsPerDay) % kMsPerDay;
  int32_t day = int32_t((total - dayMs) / kMsPerDay);
  bool hasDate = a[1].Kind() != ValueKind::kTime;
  // A TIME value's day is 0, so its date parts are read from day number 1 instead.
  CivilDate c = FromDayNumber(hasDate ? day : 1);
  if (part == "YEAR") return SqlValue::Integer(c.year);
  if (part == "MONTH") return SqlValue::Integer(c.month);
  if (part == "DAY") return SqlValue::Integer(c.day);
  if (part == "WEEK") return SqlValue::Integer(IsoWeek(day));
  // 1 = Sunday ... 7 = Saturday, as the platform's day-of-week counts.
  if (part == "DAYOFWEEK") {
    int64_t mondayBased = ((int64_t(day) - 1) % 7 + 7) % 7;  // 0001-01-01 was a Monday
    // Converts Monday = 0 into Sunday = 1: Monday gives (0 + 1) % 7 + 1 = 2, and Sunday (6) gives
    // 1.
    return SqlValue::Integer((mondayBased + 1) % 7 + 1);
  }
  if (part == "DAYOFYEAR") return SqlValue::Integer(day - DayNumber(c.year, 1, 1) + 1);
  // dayMs is always below one day, so the hour is 0 to 23 without a modulo.
  if (part == "HOUR") return SqlValue::Integer(dayMs / 3600000);
  if (part == "MINUTE") return SqlValue::Integer(dayMs / 60000 % 60);
  if (part == "SECOND") return SqlValue::Integer(dayMs / 1000 % 60);
  if (part == "MSECOND") return SqlValue::Integer(dayMs % 1000);
  ExecutionError("Invalid EXTRACT part '" + part + "'");
}

// A millisecond count broken down as a duration: years of 365 days, then
// days, hours, minutes, seconds and milliseconds of what is left.
constexpr int64_t kMsPerYear = 365 * kMsPerDay;
SqlValue MsecsPart(Args a, int64_t unit, int64_t modulo) {
  if (a[0].IsNull()) return NullNumber();
  int64_t ms = a[0].AsInteger();
  // modulo 0 means no larger unit (years). For 90061000 ms, the days are 90061000 % kMsPerYear /
  // kMsPerDay = 1 and the hours are 90061000 % kMsPerDay / 3600000 = 1.
  int64_t v = modulo ? (ms % modulo) / unit : ms / unit;
  return SqlValue::Integer(v);
}
SqlValue YearsFromMsecs(Args a) { return MsecsPart(a, kMsPerYear, 0); }
SqlValue DaysFromMsecs(Args a) { return MsecsPart(a, kMsPerDay, kMsPerYear); }
SqlValue HoursFromMsecs(Args a) { return MsecsPart(a, 3600000, kMsPerDay); }
SqlValue MinsFromMsecs(Args a) { return MsecsPart(a, 60000, 3600000); }
SqlValue SecsFromMsecs(Args a) { return MsecsPart(a, 1000, 60000); }
SqlValue MsecsFromMsecs(Args a) { return MsecsPart(a, 1, 1000); }

template <double (*F)(double)>
SqlValue Unary(Args a) {
  if (a[0].IsNull()) return NullNumber();
  double r = F(a[0].AsFloat());
  // Only a NaN result is an error, for example SQRT(-1). Infinite results such as COT(0) pass
  // through as floats.
  if (std::isnan(r)) ExecutionError("Invalid argument '" + a[0].AsText() + "'");
  return SqlValue::Float(r);
}

double Cot(double x) { return 1.0 / std::tan(x); }
double Degrees(double x) { return x * 180.0 / M_PI; }
double Radians(double x) { return x * M_PI / 180.0; }
double Sign(double x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

SqlValue Abs(Args a) {
  if (a[0].IsNull()) return NullNumber();
  if (a[0].Kind() == ValueKind::kInteger) {
    // The most negative integer has no positive counterpart.
    if (a[0].AsInteger() == INT64_MIN) ExecutionError("Numeric overflow");
    return SqlValue::Integer(std::llabs(a[0].AsInteger()));
  }
  return SqlValue::Float(std::fabs(a[0].AsFloat()));
}

// The second argument is a count of decimal places. ROUND(1.25, 1) scales to 12.5, rounds half
// away from zero to 13, and divides back to 1.3.
double Scale(Args a) { return a.size() > 1 ? std::pow(10.0, double(a[1].AsInteger())) : 1.0; }

SqlValue Round(Args a) {
  if (AnyNull(a)) return NullNumber();
  double f = Scale(a);
  return SqlValue::Float(std::round(a[0].AsFloat() * f) / f);
}
SqlValue Truncate(Args a) {
  if (AnyNull(a)) return NullNumber();
  double f = Scale(a);
  return SqlValue::Float(std::trunc(a[0].AsFloat() * f) / f);
}
SqlValue Ceiling(Args a) { return a[0].IsNull() ? NullNumber() : SqlValue::Float(std::ceil(a[0].AsFloat())); }
SqlValue Floor(Args a) { return a[0].IsNull() ? NullNumber() : SqlValue::Float(std::floor(a[0].AsFloat())); }
SqlValue ModFn(Args a) { return Modulo(a[0], a[1]); }
SqlValue Atan2(Args a) { return AnyNull(a) ? NullNumber() : SqlValue::Float(std::atan2(a[0].AsFloat(), a[1].AsFloat())); }
SqlValue Power(Args a) {
  if (AnyNull(a)) return NullNumber();
  double r = std::pow(a[0].AsFloat(), a[1].AsFloat());
  if (std::isnan(r)) ExecutionError("Invalid argument '" + a[0].AsText() + "'");
  return SqlValue::Float(r);
}
SqlValue Pi(Args) { return SqlValue::Float(M_PI); }
SqlValue Rand(Args a) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // RAND(n) returns an integer in [0, n), and an n below 1 is taken as 1, so RAND(0) is always 0.
  // With no argument, or a NULL one, it returns a float in [0, 1).
  if (!a.empty() && !a[0].IsNull()) return SqlValue::Integer(int64_t(generator() % uint64_t(std::max<int64_t>(1, a[0].AsInteger()))));
  return SqlValue::Float(std::uniform_real_distribution<double>(0, 1)(generator));
}
SqlValue SignFn(Args a) { return a[0].IsNull() ? NullNumber() : SqlValue::Integer(int64_t(Sign(a[0].AsFloat()))); }

// Anything but a definite TRUE, NULL included, selects the third argument. Text that is not TRUE
// or FALSE raises an error inside AsTruth.
SqlValue If(Args a) { return a[0].AsTruth() == Truth::kTrue ? a[1] : a[2]; }
// IFNULL(x, a) is a when x is NULL, else x; IFNULL(x THEN a ELSE b) (three
// arguments) is a when x is NULL, else b.
SqlValue IfNull(Args a) {
  if (a.size() == 3) return a[0].IsNull() ? a[1] : a[2];
  return a[0].IsNull() ? a[1] : a[0];
}
// Only a definite TRUE equality yields NULL, and that NULL keeps the first argument's kind.
SqlValue NullIf(Args a) { return Compare(a[0], a[1], CompareOp::kEq) == Truth::kTrue ? SqlValue::TypedNull(a[0].Kind()) : a[0]; }
SqlValue Coalesce(Args a) {
  for (auto& v : a)
    if (!v.IsNull()) return v;
  // When every argument is NULL, the last one is returned, so its kind survives.
  return a.empty() ? SqlValue::Null() : a.back();
}

SqlValue CurrentDate(Args) { return SqlValue::Date(TodayDayNumber()); }
SqlValue CurrentTime(Args) { return SqlValue::Time(NowMsOfDay()); }
SqlValue CurrentTimestamp(Args) { return SqlValue::Timestamp(NowTimestamp()); }
SqlValue CurrentGuid(Args) {
  // A generator of its own, separate from RAND's, seeded once per thread.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    uint64_t r = generator();
    for (int k = 0; k < 8; ++k) b[i + k] = uint8_t(r >> (8 * k));
  }
  // The top four bits of byte 6 become 4, the version nibble.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
  // The top two bits of byte 8 become binary 10, the variant marker that goes with the version
  // nibble.
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens, 2 braces and the terminating NUL make 39 bytes.
  char out[39];
  std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return SqlValue::String(out);
}

// Aliases such as LCASE and CEIL share the same function. A maxArgs of -1 means any number of
// arguments.
const ScalarFunction kFunctions[] = {
    {"LOWER", 1, 1, Lower},
    {"LCASE", 1, 1, Lower},
    {"UPPER", 1, 1, Upper},
    {"UCASE", 1, 1, Upper},
    {"LEFT", 2, 2, Left},
    {"RIGHT", 2, 2, Right},
    {"REPEAT", 2, 2, Repeat},
    {"CONCAT", 2, 2, Concat},
    {"LENGTH", 1, 1, Length},
    {"SUBSTRING", 2, 3, Substring},
    {"REPLACE", 3, 3, Replace},
    {"POSITION", 2, 2, Position},
    {"OCCURS", 2, 2, Occurs},
    {"TEXTSEARCH", 2, 2, TextSearch},
    {"TEXTOCCURS", 2, 2, TextOccurs},
    {"TRIM", 3, 3, Trim},
    {"ALLTRIM", 1, 1, AllTrim},
    {"LTRIM", 1, 1, LTrim},
    {"RTRIM", 1, 1, RTrim},
    {"EXTRACT", 2, 2, Extract},
    {"YEARSFROMMSECS", 1, 1, YearsFromMsecs},
    {"DAYSFROMMSECS", 1, 1, DaysFromMsecs},
    {"HOURSFROMMSECS", 1, 1, HoursFromMsecs},
    {"MINSFROMMSECS", 1, 1, MinsFromMsecs},
    {"SECSFROMMSECS", 1, 1, SecsFromMsecs},
    {"MSECSFROMMSECS", 1, 1, MsecsFromMsecs},
    {"ABS", 1, 1, Abs},
    {"ROUND", 1, 2, Round},
    {"MOD", 2, 2, ModFn},
    {"ACOS", 1, 1, Unary<std::acos>},
    {"ASIN", 1, 1, Unary<std::asin>},
    {"ATAN", 1, 1, Unary<std::atan>},
    {"ATAN2", 2, 2, Atan2},
    {"CEILING", 1, 1, Ceiling},
    {"CEIL", 1, 1, Ceiling},
    {"COS", 1, 1, Unary<std::cos>},
    {"COT", 1, 1, Unary<Cot>},
    {"DEGREES", 1, 1, Unary<Degrees>},
    {"EXP", 1, 1, Unary<std::exp>},
    {"FLOOR", 1, 1, Floor},
    {"LOG", 1, 1, Unary<std::log>},
    {"LOG10", 1, 1, Unary<std::log10>},
    {"PI", 0, 0, Pi},
    {"POWER", 2, 2, Power},
    {"RADIANS", 1, 1, Unary<Radians>},
    {"RAND", 0, 1, Rand},
    {"SIGN", 1, 1, SignFn},
    {"SIN", 1, 1, Unary<std::sin>},
    {"SQRT", 1, 1, Unary<std::sqrt>},
    {"TAN", 1, 1, Unary<std::tan>},
    {"TRUNCATE", 1, 2, Truncate},
    {"TRUNC", 1, 2, Truncate},
    {"IF", 3, 3, If},
    {"IFNULL", 2, 3, IfNull},
    {"NULLIF", 2, 2, NullIf},
    {"COALESCE", 1, -1, Coalesce},
    {"CURRENT_DATE", 0, 0, CurrentDate},
    {"CURRENT_TIME", 0, 0, CurrentTime},
    {"CURRENT_TIMESTAMP", 0, 0, CurrentTimestamp},
    {"CURRENT_GUID", 0, 0, CurrentGuid},
};

}  // namespace

const ScalarFunction* FindScalarFunction(std::string_view name) {
  // Names match in any case because both sides are upper-case; the first table entry with that
  // name wins.
  std::string up = UpperText(name);
  for (auto& f : kFunctions)
    if (up == f.name) return &f;
  return nullptr;
}

}  // namespace kv::sql
