// Values as CREATE TABLE and INSERT store them, checked in the file bytes
// as well as through SELECT: DECIMAL numbers of every size and sign, and
// date, time and timestamp defaults in the format's canonical text.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv {
namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::vector<std::string>>;

struct SqlDb : kvtest::Fixture {
  sql::Executor exec{*db};

  void Run(const std::string& text) { exec.Execute(text, {}); }
  Rows Select(const std::string& text) {
    sql::StatementResult r = exec.Execute(text, {});
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    Rows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (auto& f : t.Fields()) row.push_back(f.IsNull() ? "<null>" : f.AsString());
      rows.push_back(row);
    }
    return rows;
  }
  Bytes File(const std::string& table) {
    std::ifstream in(dir.File(table + ".dat"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
};

uint32_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

// The packed digits of a DECIMAL value as text, read by the format table:
// byte 0 the digit count, byte 1 sign (bit 7) and places, then two digits a byte.
std::string PackedDigits(const uint8_t* v) {
  std::string digits;
  for (int i = 0; i < v[0]; ++i)
    digits += char('0' + ((v[2 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F));
  return digits;
}

TEST(StoredValueTest, DecimalsKeepTheirValueFromInsertToRecordBytesAndBack) {
  struct Case {
    int precision, scale;
    std::string value;  // an SQL expression
    std::string shown;  // by SELECT; "" = not compared
    std::string digits;
    bool negative;
  };
  const std::vector<Case> cases = {
      {20, 5, "0.00005", "0.00005", "000005", false},  // printed "5e-05" by the shortest form
      {20, 5, "0.0005", "0.00050", "000050", false},
      {20, 5, "1E-5", "0.00001", "000001", false},
      {20, 5, "'2.5e-4'", "0.00025", "000025", false},
      {20, 0, "123", "123", "123", false},
      // SQL carries numbers as doubles, so only the record keeps all 19 digits.
      {20, 0, "9223372036854775807", "", "9223372036854775807", false},
      {20, 0, "1E30", "1" + std::string(30, '0'), "1" + std::string(30, '0'), false},
      {20, 2, "-12.345", "-12.35", "1235", true},
      {20, 2, "0.005", "0.01", "001", false},
      {20, 2, "-0.004", "0.00", "000", false},
      {20, 3, "0.1 + 0.2", "0.300", "0300", false},
      {5, 5, "0.12345", "0.12345", "012345", false},  // places = precision
  };
  SqlDb db;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.value);
    const std::string name = "d" + std::to_string(i);
    db.Run("CREATE TABLE " + name + " (Id INTEGER, V DECIMAL(" + std::to_string(c.precision) + "," +
           std::to_string(c.scale) + "), PRIMARY KEY (Id))");
    db.Run("INSERT INTO " + name + " VALUES (1, " + c.value + ")");
    if (!c.shown.empty()) EXPECT_EQ(db.Select("SELECT V FROM " + name), (Rows{{c.shown}}));
    // Record 1 after the header and two definitions; V's flag byte at 30.
    Bytes f = db.File(name);
    const uint8_t* v = f.data() + 512 + 2 * 768 + 31;
    EXPECT_EQ(f[512 + 2 * 768 + 30], 1);
    EXPECT_EQ(PackedDigits(v), c.digits);
    EXPECT_EQ(v[1], (c.negative ? 0x80 : 0) | c.scale);
  }
}

TEST(StoredValueTest, ADecimalThatCannotBeStoredIsAnErrorNotANull) {
  SqlDb db;
  db.Run("CREATE TABLE d (Id INTEGER, V DECIMAL(10,5), PRIMARY KEY (Id))");
  // More than the 64 digits the packed value holds.
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO d VALUES (1, 1E70)"); }), 11950u);
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO d VALUES (2, '1E70')"); }), 11950u);
  EXPECT_EQ(db.Select("SELECT COUNT(*) FROM d"), (Rows{{"0"}}));
  db.Run("INSERT INTO d VALUES (3, 1)");
  EXPECT_EQ(CodeOf([&] { db.Run("UPDATE d SET V = 1E70"); }), 11950u);
  EXPECT_EQ(db.Select("SELECT V FROM d"), (Rows{{"1.00000"}}));

  TTable t(*db.db, "d");
  t.Open();
  t.Edit();
  EXPECT_EQ(CodeOf([&] { t.FieldByName("V").SetAsFloat(1e70); }), err::kInvalidValue);
  EXPECT_EQ(t.FieldByName("V").AsString(), "1.00000");
  t.FieldByName("V").SetAsFloat(0.00005);
  EXPECT_EQ(t.FieldByName("V").AsString(), "0.00005");
  t.Cancel();
}

TEST(StoredValueTest, TemporalConstraintsAreStoredInCanonicalForm) {
  SqlDb db;
  db.Run(
      "CREATE TABLE c (Id INTEGER, D DATE DEFAULT '2020-1-1' MINIMUM '2000-1-2', "
      "T TIME DEFAULT '9:5', S TIMESTAMP DEFAULT '2020-1-1 9:05:03.5' MAXIMUM current_timestamp, "
      "E TIMESTAMP DEFAULT '2020-1-1', PRIMARY KEY (Id))");
  // Definition i at 512 + 768 * i: Minimum at 176, Maximum at 277, Default at 378.
  Bytes f = db.File("c");
  auto text = [&](int field, size_t at) {
    const uint8_t* p = f.data() + 512 + 768 * size_t(field) + at;
    return std::string(reinterpret_cast<const char*>(p) + 1, p[0]);
  };
  EXPECT_EQ(text(1, 378), "2020-01-01");
  EXPECT_EQ(text(1, 176), "2000-01-02");
  EXPECT_EQ(text(2, 378), "09:05:00.000");
  EXPECT_EQ(text(3, 378), "2020-01-01 09:05:03.500");
  EXPECT_EQ(text(3, 277), "CURRENT_TIMESTAMP");
  EXPECT_EQ(text(4, 378), "2020-01-01");
  db.Run("INSERT INTO c (Id) VALUES (1)");
  EXPECT_EQ(
      db.Select("SELECT D, T, S, E FROM c"),
      (Rows{{"2020-01-01", "09:05:00.000", "2020-01-01 09:05:03.500", "2020-01-01 00:00:00.000"}}));

  for (const char* column :
       {"DATE DEFAULT '2020-02-30'", "DATE DEFAULT '2020-13-01'", "DATE MINIMUM '1-1-2020'",
        "TIME DEFAULT '24:00'", "TIMESTAMP MAXIMUM '2020-01-01 25:00'"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(
        CodeOf([&] {
          db.Run(std::string("CREATE TABLE bad (Id INTEGER, X ") + column + ", PRIMARY KEY (Id))");
        }),
        err::kInvalidConstraint);
  }
}

TEST(StoredValueTest, DatesAndTimesReadAsTheirCanonicalText) {
  const int64_t day2019 = DayNumber(2019, 1, 1);
  struct Case {
    std::string text, want;
  };
  for (const Case& c : std::vector<Case>{
           {FormatDate(DayNumber(1, 1, 1)), "0001-01-01"},
           {FormatDate(DayNumber(2024, 2, 29)), "2024-02-29"},
           {FormatDate(DayNumber(9999, 12, 31)), "9999-12-31"},
           // Beyond four digits a year is written whole.
           {FormatDate(DayNumber(9999, 12, 31) + 1), "10000-01-01"},
           {FormatTime(0), "00:00:00.000"},
           {FormatTime(12 * 3600000 + 34 * 60000 + 56 * 1000 + 7), "12:34:56.007"},
           {FormatTime(86399999), "23:59:59.999"},
           {FormatTimestamp(double(day2019 * kMsPerDay + 5)), "2019-01-01 00:00:00.005"},
           {FormatTimestamp(double(day2019 * kMsPerDay - 1)), "2018-12-31 23:59:59.999"},
           {FormatTimestamp(double(day2019 * kMsPerDay) + 1000.4), "2019-01-01 00:00:01.000"},
       }) {
    EXPECT_EQ(c.text, c.want);
  }
}

}  // namespace
}  // namespace kv
