// Expression values with the dialect's own null and string rules, the
// scalar functions and LIKE.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/format/win1252_case.h"
#include <cmath>

#include "storage/sql/eval/aggregate.h"
#include "storage/sql/eval/encoded_sort.h"
#include "storage/sql/eval/like_matcher.h"
#include "storage/sql/eval/scalar_functions.h"
#include "storage/sql/eval/sql_value.h"

namespace kv::sql {
namespace {

SqlValue Call(const char* name, std::vector<SqlValue> args) {
  const ScalarFunction* f = FindScalarFunction(name);
  if (!f) throw std::runtime_error(std::string("no function ") + name);
  return f->call(args);
}

SqlValue S(const char* s) { return SqlValue::String(s); }
SqlValue I(int64_t i) { return SqlValue::Integer(i); }
const SqlValue kNullText = SqlValue::TypedNull(ValueKind::kString);
const SqlValue kNullNumber = SqlValue::TypedNull(ValueKind::kInteger);

// Add on two strings joins them and takes a string-kind null as empty, so 'a' + null gives 'a' and
// UPPER then gives 'A'; a number-kind null instead makes the whole result null.
TEST(SqlEvalTest, StringPlusTreatsNullAsEmptyButNumbersStayNull) {
  EXPECT_EQ(Call("UPPER", {Add(S("a"), kNullText)}).AsText(), "A");
  EXPECT_EQ(Add(kNullText, S("b")).AsText(), "b");
  EXPECT_EQ(Call("CONCAT", {S("Dam "), S("1")}).AsText(), "Dam 1");
  EXPECT_TRUE(Add(I(1), kNullNumber).IsNull());
  EXPECT_TRUE(Multiply(kNullNumber, I(2)).IsNull());
  EXPECT_EQ(Add(I(2), I(3)).AsInteger(), 5);
  // Dividing two integers gives a float: 1 / 4 is 0.25, not 0.
  EXPECT_DOUBLE_EQ(Divide(I(1), I(4)).AsFloat(), 0.25);
  // Dividing by zero, INT64_MAX * 2 and negating INT64_MIN all leave the 64-bit range, and each
  // raises an EngineError instead of wrapping.
  EXPECT_THROW(Divide(I(1), I(0)), EngineError);
  EXPECT_THROW(Multiply(I(INT64_MAX), I(2)), EngineError);
  EXPECT_THROW(Negate(I(INT64_MIN)), EngineError);
  // INT64_MIN % -1 would trap as a plain machine division, so it is expected to give 0.
  EXPECT_EQ(Modulo(I(INT64_MIN), I(-1)).AsInteger(), 0);
}

// Compare gives a three-valued Truth. A null of any kind compared by = or <> with the untyped
// Null() literal gives true or false, never unknown. Two text nulls count as equal, but a number
// null makes the answer unknown. Texts compare by bytes, so 'B' < 'a'. A text beside a date or
// timestamp is read as a date, so a timestamp 1000 ms after midnight is >= that day. Integer 10
// beside text '9' compares as numbers, where the bytes alone would put '10' first.
TEST(SqlEvalTest, ComparisonNullRules) {
  SqlValue nullBlob = SqlValue::TypedNull(ValueKind::kBlob);
  SqlValue blob = SqlValue::Blob("jpeg");
  struct Case {
    SqlValue a, b;
    CompareOp op;
    Truth want;
  } cases[] = {
      // `picture=null` finds the rows without a picture.
      {nullBlob, SqlValue::Null(), CompareOp::kEq, Truth::kTrue},
      {blob, SqlValue::Null(), CompareOp::kEq, Truth::kFalse},
      {blob, SqlValue::Null(), CompareOp::kNe, Truth::kTrue},
      {kNullText, kNullText, CompareOp::kNe, Truth::kFalse},
      {S("a"), kNullText, CompareOp::kLt, Truth::kUnknown},
      {kNullNumber, kNullNumber, CompareOp::kEq, Truth::kUnknown},
      {I(3), kNullNumber, CompareOp::kNe, Truth::kUnknown},
      {I(3), SqlValue::Float(3.0), CompareOp::kEq, Truth::kTrue},
      {S("abc"), S("abd"), CompareOp::kLt, Truth::kTrue},
      {S("B"), S("a"), CompareOp::kLt, Truth::kTrue},  // bytes, not case-insensitive
      {SqlValue::Date(DayNumber(2024, 5, 1)), S("2024-04-30"), CompareOp::kGt, Truth::kTrue},
      {SqlValue::Timestamp(double(int64_t(DayNumber(2024, 5, 1)) * kMsPerDay) + 1000), S("2024-05-01"), CompareOp::kGe,
       Truth::kTrue},
      {I(10), S("9"), CompareOp::kGt, Truth::kTrue},
  };
  // The two values are printed as text so a failing case can be told apart from the others.
  for (auto& c : cases) EXPECT_EQ(Compare(c.a, c.b, c.op), c.want) << c.a.AsText() << " vs " << c.b.AsText();
  // Three-valued logic: a false operand decides AND and a true operand decides OR even when the
  // other side is unknown, and NOT keeps unknown.
  EXPECT_EQ(And(Truth::kFalse, Truth::kUnknown), Truth::kFalse);
  EXPECT_EQ(Or(Truth::kTrue, Truth::kUnknown), Truth::kTrue);
  EXPECT_EQ(Not(Truth::kUnknown), Truth::kUnknown);
  // For sorting, a text null comes before the empty string, and a true third argument compares the
  // texts without regard to case.
  EXPECT_LT(CompareForSort(kNullText, S("")), 0);
  EXPECT_EQ(CompareForSort(S("abc"), S("ABC"), true), 0);
}

// Results are compared through AsText, so numbers and booleans are checked in their text form,
// such as "7" or "TRUE".
TEST(SqlEvalTest, StringFunctions) {
  // SUBSTRING counts from 1: start 3 with count 4 gives "ster", and a start past the end gives "".
  // POSITION gives 0 when the text is absent. TEXTSEARCH needs every word as a whole word: "tuin"
  // does not match inside "Tuinhuis", and a null text gives FALSE. TEXTOCCURS finds 3 in its case
  // because "voortuin" is not counted while "achter-tuin" is. For 2024-02-29, DAYOFYEAR is 31 + 29
  // = 60, and HOURSFROMMSECS drops whole days, so 2 days plus 5 hours gives 5.
  struct Case {
    const char* name;
    std::vector<SqlValue> args;
    const char* want;
  } cases[] = {
      {"SUBSTRING", {S("Amsterdam"), I(3), I(4)}, "ster"},
      {"SUBSTRING", {S("Amsterdam"), I(7)}, "dam"},
      {"SUBSTRING", {S("abc"), I(5), I(2)}, ""},
      {"TRIM", {S("BOTH"), S("x"), S("xxabcxx")}, "abc"},
      {"TRIM", {S("LEADING"), S(" "), S("  abc  ")}, "abc  "},
      {"TRIM", {S("TRAILING"), S(" "), S("  abc  ")}, "  abc"},
      {"POSITION", {S("dam"), S("Amsterdam")}, "7"},
      {"POSITION", {S("x"), S("Amsterdam")}, "0"},
      {"OCCURS", {S("a"), S("banana")}, "3"},
      // Whole words, without regard to case (accents included), all of them.
      {"TEXTSEARCH", {S("tuin GARAGE"), S("Woning met garage en Tuin.")}, "TRUE"},
      {"TEXTSEARCH", {S("tuin"), S("Tuinhuis aanwezig")}, "FALSE"},
      {"TEXTSEARCH", {S("caf\xC9"), S("naast het caf\xE9")}, "TRUE"},
      {"TEXTSEARCH", {S("tuin"), kNullText}, "FALSE"},
      {"TEXTOCCURS", {S("tuin"), S("tuin, voortuin en achter-tuin; TUIN")}, "3"},
      {"LEFT", {S("Haarlem"), I(4)}, "Haar"},
      {"RIGHT", {S("Haarlem"), I(3)}, "lem"},
      {"REPLACE", {S("a-b-c"), S("-"), S("+")}, "a+b+c"},
      {"LOWER", {S("CAF\xC9")}, "caf\xE9"},
      {"LENGTH", {S("vijf!")}, "5"},
      {"COALESCE", {kNullText, kNullText, S("z")}, "z"},
      {"IFNULL", {kNullText, S("leeg")}, "leeg"},
      {"IF", {SqlValue::Boolean(false), S("ja"), S("nee")}, "nee"},
      {"EXTRACT", {S("YEAR"), SqlValue::Date(DayNumber(2024, 2, 29))}, "2024"},
      {"EXTRACT", {S("DAYOFYEAR"), SqlValue::Date(DayNumber(2024, 2, 29))}, "60"},
      {"EXTRACT", {S("DAYOFWEEK"), SqlValue::Date(DayNumber(2024, 2, 25))}, "1"},  // a Sunday
      {"EXTRACT", {S("WEEK"), SqlValue::Date(DayNumber(2021, 1, 3))}, "53"},
      {"EXTRACT", {S("HOUR"), SqlValue::Time(13 * 3600000 + 5)}, "13"},
      {"HOURSFROMMSECS", {I(2 * 86400000LL + 5 * 3600000LL)}, "5"},
      {"ROUND", {SqlValue::Float(2.345), I(2)}, "2.35"},
      {"ABS", {I(-4)}, "4"},
  };
  for (auto& c : cases) EXPECT_EQ(Call(c.name, c.args).AsText(), c.want) << c.name;
  // Unlike Add, a function given a null text returns null, and NULLIF of two equal values returns
  // null.
  EXPECT_TRUE(Call("UPPER", {kNullText}).IsNull());
  EXPECT_TRUE(Call("NULLIF", {S("a"), S("a")}).IsNull());
  EXPECT_EQ(FindScalarFunction("NoSuchFunction"), nullptr);
  // The lower-case name "ucase" is found, so the lookup does not need the name in upper case.
  EXPECT_NE(FindScalarFunction("ucase"), nullptr);
}

// Counts, positions and lengths at the ends of the 64-bit range: each call
// either gives the right text or raises an execution error, and none takes
// memory or time in proportion to the number asked for.
TEST(SqlEvalTest, FunctionsWithHugeNumbers) {
  // Each case checks that a count, position or length at the 64-bit ends gives the expected text
  // without wrapping or looping for that many steps.
  const SqlValue kMin = I(INT64_MIN), kMax = I(INT64_MAX);
  // A want of nullptr means an EngineError with code kSqlExecution is expected. REPEAT of "abcd"
  // 2^62 times needs 4 × 2^62 = 2^64 bytes, which wraps to 0 in 64 bits. An empty text or a count
  // of zero or less gives "" at once. SUBSTRING from -1 with count 4 covers positions -1 to 2, so
  // only "Am" is left. ABS of INT64_MIN has no 64-bit answer, but INT64_MIN + 1 gives INT64_MAX.
  struct Case {
    const char* name;
    std::vector<SqlValue> args;
    const char* want;  // null: an execution error
  } cases[] = {
      // 4 x 2^62 wraps to 0 in 64 bits.
      {"REPEAT", {S("abcd"), I(4611686018427387904)}, nullptr},
      {"REPEAT", {S(""), kMax}, ""},
      {"REPEAT", {S("ab"), I(-3)}, ""},
      {"REPEAT", {S("ab"), kMin}, ""},
      {"REPEAT", {S("ab"), I(3)}, "ababab"},
      {"REPEAT", {S("x"), SqlValue::Float(1e300)}, nullptr},
      // The count runs from the start position, so from the far negative
      // end even the largest count ends before the text.
      {"SUBSTRING", {S("Amsterdam"), kMin, kMax}, ""},
      {"SUBSTRING", {S("Amsterdam"), I(-5), kMax}, "Amsterdam"},
      {"SUBSTRING", {S("Amsterdam"), kMin, I(5)}, ""},
      {"SUBSTRING", {S("Amsterdam"), I(-1), I(4)}, "Am"},
      {"SUBSTRING", {S("Amsterdam"), I(3), kMax}, "sterdam"},
      {"SUBSTRING", {S("Amsterdam"), kMax, kMax}, ""},
      {"SUBSTRING", {S("Amsterdam"), I(2), SqlValue::Float(1e300)}, "msterdam"},
      {"SUBSTRING", {S("Amsterdam"), SqlValue::Float(1e300), I(2)}, ""},
      {"LEFT", {S("Haarlem"), kMax}, "Haarlem"},
      {"RIGHT", {S("Haarlem"), kMin}, ""},
      {"ABS", {kMin}, nullptr},
      {"ABS", {I(INT64_MIN + 1)}, "9223372036854775807"},
      // A number read as milliseconds far outside any calendar.
      {"EXTRACT", {S("DAY"), kMin}, nullptr},
      {"EXTRACT", {S("YEAR"), SqlValue::Float(-1e300)}, nullptr},
  };
  // SCOPED_TRACE names the function in any failure. An exception other than EngineError is not
  // caught here and fails the test on its own.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.want) {
      EXPECT_EQ(Call(c.name, c.args).AsText(), c.want);
      continue;
    }
    try {
      Call(c.name, c.args);
      // This line runs only when the call returned instead of raising an error.
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), err::kSqlExecution);
    }
  }
}

// Texts made by functions and operators stop at kMaxTextResultBytes with an
// execution error, also where each step alone stays below it; trimming a
// long run of blanks is linear, not one erase per character.
TEST(SqlEvalTest, MadeTextsStopAtTheLimit) {
  // Two halves of the limit joined give exactly kMaxTextResultBytes, which is still allowed, so
  // the limit itself is inclusive.
  const std::string half(kMaxTextResultBytes / 2, 'x');
  EXPECT_EQ(Add(S(half.c_str()), S(half.c_str())).AsText().size(), kMaxTextResultBytes);
  // One byte more than the limit, and the join raises an error.
  EXPECT_THROW(Add(S(half.c_str()), S((half + "y").c_str())), EngineError);
  // Replacing each x with three bytes makes about one and a half times the limit from a text half
  // that long.
  EXPECT_THROW(Call("REPLACE", {S(half.c_str()), S("x"), S("xyz")}), EngineError);
  // REPEAT of two bytes, limit / 2 + 1 times, comes out two bytes over.
  EXPECT_THROW(Call("REPEAT", {S("ab"), I(int64_t(kMaxTextResultBytes / 2 + 1))}), EngineError);
  // Each half fits below the limit on its own. The comma that LIST puts between the two entries is
  // what pushes the total over.
  Aggregate list(AggregateKind::kList, false);
  list.Add(S(half.c_str()));
  EXPECT_THROW(list.Add(S(half.c_str())), EngineError);  // the separator tips it over
  // 8 << 20 is 8 MiB of blanks on each side, so erasing one character at a time would take
  // quadratic time.
  const std::string blanks(8 << 20, ' ');
  EXPECT_EQ(Call("TRIM", {S("BOTH"), S(" "), S((blanks + "a" + blanks).c_str())}).AsText(), "a");
  EXPECT_EQ(Call("LTRIM", {S(blanks.c_str())}).AsText(), "");
}

// INT64_MAX + INT64_MAX does not fit in 64 bits, so SUM switches its result to a float, about
// 1.8e19, instead of raising an error.
TEST(SqlAggregateTest, IntegerSumPastSixtyFourBitsBecomesAFloat) {
  Aggregate sum(AggregateKind::kSum, false);
  sum.Add(I(INT64_MAX));
  sum.Add(I(INT64_MAX));
  SqlValue r = sum.Result();
  EXPECT_EQ(r.Kind(), ValueKind::kFloat);
  EXPECT_DOUBLE_EQ(r.AsFloat(), 2.0 * double(INT64_MAX));
}

// Float-to-integer conversion clamps to the 64-bit ends, NaN gives 0, and a text such as "-1e300"
// is read as a float first and then clamped.
TEST(SqlEvalTest, HugeFloatsSaturateAsIntegers) {
  EXPECT_EQ(SqlValue::Float(1e300).AsInteger(), INT64_MAX);
  EXPECT_EQ(SqlValue::Float(-1e300).AsInteger(), INT64_MIN);
  EXPECT_EQ(SqlValue::Float(std::nan("")).AsInteger(), 0);
  EXPECT_EQ(S("-1e300").AsInteger(), INT64_MIN);
  EXPECT_EQ(CastTo(S("1e300"), ftLargeInt).AsInteger(), INT64_MAX);
}

// CastTo gives back a date in ISO form, ignores blanks around a number and keeps null as null. A
// day that does not exist and a text that is not a number both raise execution errors, and the
// date message quotes the bad text.
TEST(SqlEvalTest, CastAndItsErrors) {
  EXPECT_EQ(CastTo(S("2024-02-29"), ftDate).AsText(), "2024-02-29");
  EXPECT_EQ(CastTo(S(" 42 "), ftInteger).AsInteger(), 42);
  EXPECT_EQ(CastTo(I(7), ftString).AsText(), "7");
  EXPECT_TRUE(CastTo(kNullText, ftInteger).IsNull());
  try {
    CastTo(S("2024-02-30"), ftDate);
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kSqlExecution);
    EXPECT_EQ(e.Message(), "SQL execution error - '2024-02-30' is not a valid date");
  }
  EXPECT_THROW(CastTo(S("twaalf"), ftInteger), EngineError);
}

// With '!' as the escape, "!%" and "!_" match a literal percent and underscore. Matching is
// case-sensitive, so "am%" misses "Amsterdam", and _ stands for exactly one character, so "%a_b%"
// misses "axxb".
TEST(SqlEvalTest, LikeMatching) {
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"Amsterdam", "Am%", true},
      {"Amsterdam", "%dam", true},
      {"Amsterdam", "%ster%", true},
      {"Amsterdam", "A_sterdam", true},
      {"Amsterdam", "am%", false},
      {"", "%", true},
      {"abc", "a%c%", true},
      {"abc", "a%d", false},
      {"50%", "50!%", true},
      {"500", "50!%", false},
      {"a_b", "a!_b", true},
      {"axb", "a!_b", false},
      // '%text%' alone is a substring search: at either end, not across a
      // case difference, an escaped wildcard inside taken literally.
      {"k.k. 250.000", "%k.k.%", true},
      {"250.000 k.k.", "%k.k.%", true},
      {"K.K.", "%k.k.%", false},
      {"k.k", "%k.k.%", false},
      {"", "%a%", false},
      {"50% korting", "%0!%%", true},
      {"500 korting", "%0!%%", false},
      {"axxb", "%a_b%", false},
  };
  for (auto& c : cases) EXPECT_EQ(LikeMatch(c.text, c.pattern, '!'), c.want) << c.text << " LIKE " << c.pattern;
  // Many wildcards against a long text stay fast (no backtracking blow-up).
  std::string text(20000, 'a');
  // The text has no 'b', so the match must fail. Trying every split of the eight % over 20000
  // characters would not finish in time.
  EXPECT_FALSE(LikeMatch(text, "%a%a%a%a%a%a%a%a%b"));
  // LikePrefix returns the fixed text before the first wildcard, here "abc". It sets exact to
  // false because a wildcard follows, so the prefix alone cannot settle the match.
  bool exact;
  EXPECT_EQ(LikePrefix("abc%", std::nullopt, exact), "abc");
  EXPECT_FALSE(exact);
}

TEST(SqlEvalTest, EncodedSortOrdersAsTheValuesDo) {
  // For every kind of key column the byte-encoded sort must give exactly
  // the stable order of CompareForSort, DESC and NULLs included.
  uint32_t seed = 7;
  // next is a small generator with a fixed seed, so every run makes the same rows and a failure
  // can be repeated. The shift drops the low bits.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  // The texts mix cases, prefixes and a high byte. One time in three, a NUL is added at the end,
  // so "a" must sort before "a" followed by NUL.
  const char* texts[] = {"", "a", "A", "ab", "b", "\xe9", "zz", "a b"};
  // There is one maker per key kind. Some mix kinds in one column (integers with floats, dates
  // with millisecond floats), and the last gives 0.0 and -0.0, so the encoding must order
  // different kinds just as CompareForSort does.
  std::vector<std::function<SqlValue()>> makers = {
      [&] { return SqlValue::String(texts[next() % 8] + std::string(next() % 3 ? "" : std::string(1, '\0'))); },
      [&] { return SqlValue::Integer(int64_t(next() % 7) - 3); },
      [&] { return next() % 2 ? SqlValue::Integer(int64_t(next() % 5) - 2) : SqlValue::Float((double(next() % 9) - 4) / 2); },
      [&] { return SqlValue::Timestamp(double(next() % 5) * 86400000.0); },
      [&] { return next() % 2 ? SqlValue::Date(int32_t(next() % 3)) : SqlValue::Float(double(next() % 3) * 86400000.0); },
      [&] { return SqlValue::Boolean(next() % 2); },
      [&] { return SqlValue::Float(next() % 2 ? 0.0 : -0.0); },
  };
  // All 7 × 7 pairs of makers serve as the two key columns. The columns always sort in opposite
  // directions, and descA decides which one is descending.
  for (size_t a = 0; a < makers.size(); ++a) {
    for (size_t b = 0; b < makers.size(); ++b) {
      for (bool descA : {false, true}) {
        std::vector<SqlValue> keys;
        const size_t rows = 300;
        for (size_t r = 0; r < rows; ++r) {
          // About one value in six is replaced by a null: a text null in the first column and a
          // number null in the second.
          keys.push_back(next() % 6 ? makers[a]() : kNullText);
          keys.push_back(next() % 6 ? makers[b]() : kNullNumber);
        }
        // keys holds two values per row, row after row. The call returns the row order, or nullopt
        // when the values cannot be encoded as bytes.
        std::optional<std::vector<uint32_t>> got = EncodedSortOrder(keys, 2, {descA, !descA});
        ASSERT_TRUE(got) << a << "/" << b;
        std::vector<uint32_t> want(rows);
        std::iota(want.begin(), want.end(), 0u);
        // This is the expected order: the first column sorts descending when descA is set, and the
        // second column sorts the other way. stable_sort keeps tied rows in their first order, so
        // the encoded sort must be stable too.
        std::stable_sort(want.begin(), want.end(), [&](uint32_t x, uint32_t y) {
          int c = CompareForSort(keys[x * 2], keys[y * 2]);
          if (c) return descA ? c > 0 : c < 0;
          c = CompareForSort(keys[x * 2 + 1], keys[y * 2 + 1]);
          return descA ? c < 0 : c > 0;
        });
        EXPECT_EQ(*got, want) << "columns " << a << " and " << b << (descA ? " desc/asc" : " asc/desc");
      }
    }
  }
  // Text beside numbers, or an integer too wide for a double beside floats,
  // is left to the values.
  EXPECT_FALSE(EncodedSortOrder({S("a"), I(1)}, 1, {false}));
  // 2^60 has more bits than a double can hold exactly, so beside a float it cannot be
  // byte-encoded, and the sort is left to the values.
  EXPECT_FALSE(EncodedSortOrder({I(int64_t(1) << 60), SqlValue::Float(1.5)}, 1, {false}));
  EXPECT_TRUE(EncodedSortOrder({I(int64_t(1) << 60), I(3)}, 1, {false}));
}

TEST(SqlEvalTest, NoCaseComparisonMatchesTheUpperCaseTexts) {
  // Sorting compares without upper-case copies; the order must stay that of
  // the copies, accented Windows-1252 letters and prefixes included.
  const char* texts[] = {"", "a", "A", "ab", "Ab", "b", "\xe9t\xe9", "\xc9T\xc9", "\xf7", "\xd7",
                         "\x9a", "\x8a", "zz", "Z", "\xff", "\x9f"};
  // Only the sign of the comparison counts, so both sides are reduced to -1, 0 or 1 before they
  // are compared.
  auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  // All 16 × 16 pairs are tried, including equal pairs and the empty text, each against the order
  // of the UpperText copies.
  for (const char* a : texts)
    for (const char* b : texts)
      EXPECT_EQ(CompareForSort(S(a), S(b), true), sign(UpperText(a).compare(UpperText(b))))
          << a << " / " << b;
}

}  // namespace
}  // namespace kv::sql

namespace kv::sql {
namespace {

// The values are 3, null, 1, 3, and each aggregate skips the null. COUNT gives 3, and 2 with
// DISTINCT; SUM gives 7, and 3 + 1 = 4 with DISTINCT. STDDEV divides by n - 1: the squared
// deviations from 7/3 add up to 24/9, and 24/9 / 2 = 4/3. LIST joins the values with commas, in
// order, keeping the duplicate.
TEST(SqlAggregateTest, AggregatesSkipNullsAndHonourDistinct) {
  std::vector<SqlValue> values = {SqlValue::Integer(3), SqlValue::TypedNull(ValueKind::kInteger),
                                  SqlValue::Integer(1), SqlValue::Integer(3)};
  auto run = [&](AggregateKind kind, bool distinct) {
    Aggregate a(kind, distinct);
    for (auto& v : values) a.Add(v);
    return a.Result();
  };
  EXPECT_EQ(run(AggregateKind::kCount, false).AsInteger(), 3);
  EXPECT_EQ(run(AggregateKind::kCount, true).AsInteger(), 2);
  EXPECT_EQ(run(AggregateKind::kSum, false).AsText(), "7");
  EXPECT_EQ(run(AggregateKind::kSum, true).AsText(), "4");
  EXPECT_EQ(run(AggregateKind::kMin, false).AsText(), "1");
  EXPECT_EQ(run(AggregateKind::kMax, false).AsText(), "3");
  EXPECT_NEAR(run(AggregateKind::kAvg, false).AsFloat(), 7.0 / 3, 1e-12);
  EXPECT_NEAR(run(AggregateKind::kStdDev, false).AsFloat(), std::sqrt(4.0 / 3), 1e-12);
  EXPECT_EQ(run(AggregateKind::kList, false).AsText(), "3,1,3");
  // With no rows added, SUM gives null while COUNT gives 0.
  Aggregate empty(AggregateKind::kSum, false);
  EXPECT_TRUE(empty.Result().IsNull());
  EXPECT_EQ(Aggregate(AggregateKind::kCount, false).Result().AsInteger(), 0);
  // A lower-case name is enough to find an aggregate.
  EXPECT_EQ(FindAggregate("runsum"), AggregateKind::kRunSum);
}

}  // namespace
}  // namespace kv::sql
