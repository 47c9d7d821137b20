// The SQL functions and operators evaluated with the numbers that break
// size and range checks: huge, negative, odd and overflowing counts,
// lengths, positions, dates and scales. The input steers a small generator
// that builds one SELECT over a table of extreme values; the statement runs
// against the in-memory database. An engine error is an expected outcome;
// anything else (a crash, a sanitizer report, another exception such as
// bad_alloc, an allocation past libFuzzer's malloc limit, a statement that
// does not end within the time-out) is a finding.
//
// Input byte 0 below 16 takes the rest of the input as the text of a select
// list over the same table instead ("SELECT <text> FROM t"), so expressions
// the generator cannot make are reached too; a text that would make a table
// (INTO) is skipped, so every run starts from the same state.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/parser.h"

namespace {

constexpr char kTable[] = "\"\\Memory\\t\"";

kv::Database& Db() {
  static kv::Session* session = [] {
    auto* s = new kv::Session("fuzz");
    kv::Database& db = s->MemoryDatabase();
    kv::sql::Executor(db).Execute(
        std::string("CREATE TABLE ") + kTable +
            " (i INTEGER, l LARGEINT, f FLOAT, s VARCHAR(20), d DATE, tm TIME, ts TIMESTAMP, "
            "b BOOLEAN, m MEMO, w SMALLINT)",
        {});
    kv::sql::Executor(db).Execute(
        std::string("INSERT INTO ") + kTable +
            " VALUES (2147483647, 9223372036854775807, 1.7976931348623157E308, 'abcd', "
            "'9999-12-31', '23:59:59', '9999-12-31 23:59:59', TRUE, 'memo', 32767)",
        {});
    kv::sql::Executor(db).Execute(
        std::string("INSERT INTO ") + kTable +
            " VALUES (-2147483648, -9223372036854775808, -4.9E-324, '', '0001-01-01', "
            "'00:00:00', '0001-01-01 00:00:00', FALSE, '', -32768)",
        {});
    kv::sql::Executor(db).Execute(std::string("INSERT INTO ") + kTable + " (i) VALUES (0)", {});
    return s;
  }();
  return session->MemoryDatabase();
}

// Tables of values read better in rows.
// clang-format off
const char* const kNumbers[] = {
    "0", "1", "-1", "2", "3", "7", "10", "-10", "255", "256", "65535", "65536",
    "2147483647", "-2147483648", "2147483648", "4294967295", "4294967296",
    "4611686018427387904", "9223372036854775807", "-9223372036854775807",
    "-9223372036854775808", "9223372036854775808", "18446744073709551616",
    "99999999999999999999999999", "0.5", "-0.5", "1.5", "-0.0", "1E308", "-1E308", "1E-308",
    "4.9E-324", "1.7976931348623157E308", "1E19", "-1E19", "9.3E18", "86400000", "-86400000",
    "3652059", "-3652059", "1E15", "31536000000", "360", "1E10"};
const char* const kTexts[] = {"''",    "'a'",          "'abcd'",       "' '",     "'  x  '",
                              "'%'",   "'1E308'",      "'-1'",         "'9223372036854775808'",
                              "'NaN'", "'2024-02-29'", "'0000-00-00'", "'99999-1-1'",
                              "'24:00:00'", "'9999-12-31 23:59:59.999'", "'TRUE'", "'x''y'"};
const char* const kColumns[] = {"i", "l", "f", "s", "d", "tm", "ts", "b", "m", "w", "NULL"};

struct Function {
  const char* name;
  int minArgs, maxArgs;
};
const Function kFunctions[] = {
    {"LOWER", 1, 1},  {"UPPER", 1, 1},       {"LEFT", 2, 2},       {"RIGHT", 2, 2},
    {"REPEAT", 2, 2}, {"CONCAT", 2, 2},      {"LENGTH", 1, 1},     {"SUBSTRING", 2, 3},
    {"REPLACE", 3, 3}, {"POSITION", 2, 2},   {"OCCURS", 2, 2},     {"TEXTSEARCH", 2, 2},
    {"TEXTOCCURS", 2, 2}, {"ALLTRIM", 1, 1}, {"LTRIM", 1, 1},      {"RTRIM", 1, 1},
    {"YEARSFROMMSECS", 1, 1}, {"DAYSFROMMSECS", 1, 1}, {"HOURSFROMMSECS", 1, 1},
    {"MINSFROMMSECS", 1, 1}, {"SECSFROMMSECS", 1, 1}, {"MSECSFROMMSECS", 1, 1},
    {"ABS", 1, 1},    {"ROUND", 1, 2},       {"MOD", 2, 2},        {"ACOS", 1, 1},
    {"ASIN", 1, 1},   {"ATAN", 1, 1},        {"ATAN2", 2, 2},      {"CEILING", 1, 1},
    {"COS", 1, 1},    {"COT", 1, 1},         {"DEGREES", 1, 1},    {"EXP", 1, 1},
    {"FLOOR", 1, 1},  {"LOG", 1, 1},         {"LOG10", 1, 1},      {"PI", 0, 0},
    {"POWER", 2, 2},  {"RADIANS", 1, 1},     {"RAND", 0, 1},       {"SIGN", 1, 1},
    {"SIN", 1, 1},    {"SQRT", 1, 1},        {"TAN", 1, 1},        {"TRUNCATE", 1, 2},
    {"IF", 3, 3},     {"IFNULL", 2, 3},      {"NULLIF", 2, 2},     {"COALESCE", 1, 4},
    {"CURRENT_DATE", 0, 0}, {"CURRENT_TIMESTAMP", 0, 0}};
const char* const kOperators[] = {" + ", " - ", " * ", " / ", " MOD ", " = ", " < ", " || "};
const char* const kTypes[] = {"INTEGER",  "SMALLINT", "WORD",  "LARGEINT", "FLOAT", "DECIMAL(20,4)",
                              "DATE",     "TIME",     "TIMESTAMP", "BOOLEAN", "VARCHAR(10)",
                              "CHAR(1)",  "MEMO",     "BLOB",  "BYTES(4)"};
const char* const kParts[] = {"YEAR", "MONTH",  "WEEK",   "DAY",    "DAYOFWEEK",
                              "DAYOFYEAR", "HOUR", "MINUTE", "SECOND", "MSECOND"};

// clang-format on

template <typename T, size_t N>
const T& Pick(FuzzedDataProvider& in, const T (&list)[N]) {
  return list[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

std::string Expression(FuzzedDataProvider& in, int depth);

std::string Leaf(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return Pick(in, kNumbers);
    case 1:
      return std::string("-") + Pick(in, kNumbers);
    case 2:
      return Pick(in, kTexts);
    default:
      return Pick(in, kColumns);
  }
}

std::string Expression(FuzzedDataProvider& in, int depth) {
  if (depth >= 4 || in.remaining_bytes() == 0) return Leaf(in);
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1:
      return Leaf(in);
    case 2:
      return "(" + Expression(in, depth + 1) + Pick(in, kOperators) + Expression(in, depth + 1) +
             ")";
    case 3:
      return "CAST(" + Expression(in, depth + 1) + " AS " + std::string(Pick(in, kTypes)) + ")";
    case 4:
      return "EXTRACT(" + std::string(Pick(in, kParts)) + " FROM " + Expression(in, depth + 1) +
             ")";
    case 5: {
      const char* modes[] = {"LEADING ", "TRAILING ", "BOTH ", ""};
      return "TRIM(" + std::string(Pick(in, modes)) + Expression(in, depth + 1) + " FROM " +
             Expression(in, depth + 1) + ")";
    }
    case 6:
      return "SUBSTRING(" + Expression(in, depth + 1) + " FROM " + Expression(in, depth + 1) +
             " FOR " + Expression(in, depth + 1) + ")";
    default: {
      const Function& f = Pick(in, kFunctions);
      int n = in.ConsumeIntegralInRange(f.minArgs, f.maxArgs);
      std::string text = std::string(f.name) + "(";
      for (int i = 0; i < n; ++i) text += (i ? ", " : "") + Expression(in, depth + 1);
      return text + ")";
    }
  }
}

std::string Statement(FuzzedDataProvider& in) {
  std::string list = Expression(in, 0);
  for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) list += ", " + Expression(in, 0);
  std::string sql = "SELECT " + list + " FROM " + kTable;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 1:
      sql += " WHERE " + Expression(in, 1) + " IS NOT NULL";
      break;
    case 2:
      sql += " ORDER BY 1";
      break;
    case 3:
      sql = "SELECT LIST(" + Expression(in, 1) + ") FROM " + kTable;
      break;
    default:
      break;
  }
  return sql;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kv::Database& db = Db();
  std::string sql;
  if (data[0] < 16) {
    std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string upper = list;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("INTO") != std::string::npos) return 0;
    sql = "SELECT " + list + " FROM " + kTable;
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    sql = Statement(in);
  }
  try {
    kv::sql::ExecuteOptions options;
    options.memoryResults = true;
    // One statement only: a second one could change the table.
    kv::sql::StatementPtr statement = kv::sql::ParseStatement(sql);
    if (statement->type != kv::sql::StatementType::kSelect) return 0;
    kv::sql::Executor(db).ExecuteStatement(*statement, {}, options);
  } catch (const kv::EngineError&) {
    // The documented outcome of a value out of range.
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n  raised %s\n", sql.c_str(), e.what());
    std::abort();
  }
  return 0;
}
