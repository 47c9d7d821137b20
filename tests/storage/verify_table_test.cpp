// Verification of real advert tables: a sound table logs only its start and
// completion lines and reports every phase from 0 to 100; single bytes
// flipped in a record, a BLOB block, an index page or a header are found,
// either as log lines or, for headers that cannot be read, as errors.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "maintenance_test_util.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "unreadable_record_env.h"

namespace kv {
namespace {

using kvtest::RunLog;
using kvtest::TableCopy;

class VerifyTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(VerifyTableTest, SoundTableLogsStartAndCompletionOnly) {
  TableCopy t(GetParam());
  RunLog log;
  EXPECT_TRUE(kvtest::Verify(*t.db, log));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("Verification of table adverts started at ", 0), 0u) << log.lines[0];
  EXPECT_EQ(log.lines[1].rfind("Verification of table adverts completed at ", 0), 0u) << log.lines[1];

  // Each phase once, in order, rising from 0 to 100.
  std::vector<std::string> phases;
  int last = -1;
  for (auto& [step, percent] : log.steps) {
    if (phases.empty() || phases.back() != step) {
      EXPECT_EQ(percent, 0) << step;
      phases.push_back(step);
    } else {
      EXPECT_GT(percent, last) << step;
    }
    last = percent;
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Verifying headers", "Verifying record, index, and BLOB data",
                                              "Verifying index data"}));
  for (size_t i = 0; i + 1 < log.steps.size(); ++i)
    if (log.steps[i].first != log.steps[i + 1].first) {
      EXPECT_EQ(log.steps[i].second, 100) << log.steps[i].first;
    }
  EXPECT_EQ(log.steps.back().second, 100);
}

struct LoggedCase {
  std::string name;
  std::function<void(TableCopy&)> damage;
  std::vector<std::string> expected;  // line prefixes that must be logged
  // In an encrypted record a flipped byte garbles its whole 8-byte block,
  // so what is found besides the index mismatch depends on the garbage.
  bool plainLines = false;
};

TEST_P(VerifyTableTest, DamageIsLogged) {
  const uint16_t found = TableCopy::FieldOffset("Found");
  const std::vector<LoggedCase> cases = {
      {"record data", [&](TableCopy& t) { t.Flip(".dat", t.RecordOffset(3) + found + 3); },
       {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely "
        "corrupted"}},
      {"record identifier", [](TableCopy& t) { t.Flip(".dat", t.RecordOffset(4) + 8, 0x80); },
       {"Indexes do not match record data and are invalid", "Record ID "},
       true},
      {"blob block link",
       [](TableCopy& t) { t.Flip(".blb", t.BlockOffset(t.BlobBlock(10, "Picture")) + 5); },
       {"Invalid BLOB offset into BLOB file for physical record # 10 (logical record ID of 10)"}},
      {"index page", [](TableCopy& t) { t.Flip(".idx", t.PageOffset(t.RootPage(2)) + 20); },
       {"Indexes do not match record data and are invalid"}},
      {"record count", [](TableCopy& t) { t.Flip(".dat", 41, 0x01); }, {"Invalid total record count of "}},
      {"last record id", [](TableCopy& t) { t.Flip(".dat", 33, 0x40); },
       {"Invalid next available record ID of "}},
      {"last autoinc value", [](TableCopy& t) { t.Flip(".dat", 37, 0x40); },
       {"Invalid next available auto-increment value of "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableCopy t(GetParam());
    // The header counters are in the plain data header; flipping them in
    // the encrypted variant is the same test.
    c.damage(t);
    RunLog log;
    EXPECT_FALSE(kvtest::Verify(*t.db, log));
    for (size_t i = 0; i < c.expected.size(); ++i)
      if (i == 0 || !c.plainLines || !GetParam()) {
        EXPECT_TRUE(log.Has(c.expected[i])) << c.expected[i];
      }
    if (c.name == "record data" && !GetParam()) {
      // The hash covers the field only: exactly the one line.
      EXPECT_EQ(log.lines.size(), 3u);
    }
    EXPECT_TRUE(log.lines.back().rfind("Verification of table adverts completed at ", 0) == 0);
  }
}

TEST_P(VerifyTableTest, UnreadableHeadersRaise) {
  struct ErrorCase {
    std::string name;
    std::function<void(TableCopy&)> damage;
    std::set<uint32_t> codes;
  };
  const std::vector<ErrorCase> cases = {
      {"data slot count", [](TableCopy& t) { t.Flip(".dat", 29, 0x01); }, {8961}},
      {"field definition", [](TableCopy& t) { t.Flip(".dat", 512 + 3); }, {8961}},
      {"data version", [](TableCopy& t) { t.Flip(".dat", 8, 0x02); }, {12035}},
      {"index header", [](TableCopy& t) { t.Flip(".idx", 30); }, {8961}},
      {"blob header", [](TableCopy& t) { t.Flip(".blb", 30); }, {8961}},
      {"missing index file", [](TableCopy& t) { std::filesystem::remove(t.Path(".idx")); }, {11010}},
      {"missing blob file", [](TableCopy& t) { std::filesystem::remove(t.Path(".blb")); }, {11010}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableCopy t(GetParam());
    c.damage(t);
    RunLog log;
    try {
      kvtest::Verify(*t.db, log);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_TRUE(c.codes.count(e.Code())) << e.Display();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, VerifyTableTest, ::testing::Bool());

// A record that cannot be read is logged where it is and the run goes on
// with the next record; the table is not called sound, by repair either.
TEST(VerifyTableUnexpectedError, OneUnreadableRecordIsLoggedAndTheRunContinues) {
  struct Case {
    bool repair;
    std::string during, continuing;
  };
  const std::vector<Case> cases = {
      {false, "verification", "verification"},
      {true, "repair", "repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.during);
    TableCopy t(false);
    // Damage further on, which a run that stopped at the bad record would miss.
    t.Flip(".dat", t.RecordOffset(3) + TableCopy::FieldOffset("Found") + 3);
    const uint64_t at = t.RecordOffset(1);
    kvtest::UnreadableRecordEnv env(std::string(kvtest::kMaintTable) + ".dat", at,
                                    at + uint64_t(t.DataHeader().RecordLength));
    Session session("bad block", &env);
    Database& db = session.OpenDatabase("db", t.dir.Path());
    RunLog log;
    EXPECT_FALSE(c.repair ? kvtest::Repair(db, log) : kvtest::Verify(db, log));
    const std::regex line(
        "Unexpected error '.+' during " + c.during +
        " for physical record # 1 \\(logical record ID of 0\\), continuing with " + c.continuing);
    int unexpected = 0;
    for (const auto& l : log.lines)
      if (l.rfind("Unexpected error", 0) == 0) {
        ++unexpected;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
      }
    EXPECT_EQ(unexpected, 1);
    EXPECT_TRUE(log.Has("Checksum for physical record # 3 "));
    EXPECT_TRUE(log.lines.back().find(" completed at ") != std::string::npos) << log.lines.back();
  }
}

TEST(VerifyTableHold, RefusedWhileTheTableIsOpen) {
  TableCopy t(false);
  TTable reader(*t.db, kvtest::kMaintTable);
  reader.Open();
  RunLog log;
  try {
    kvtest::Verify(*t.db, log);
    ADD_FAILURE() << "verified a table another cursor holds";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kCannotLockTable);
  }
  reader.Close();
  EXPECT_TRUE(kvtest::Verify(*t.db, log));
  // An open dataset cannot verify itself either.
  TTable self(*t.db, kvtest::kMaintTable);
  self.Open();
  EXPECT_THROW(self.VerifyTable(), EngineError);
}

}  // namespace
}  // namespace kv
