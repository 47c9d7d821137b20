// Repair of real advert tables: single bytes flipped in records, BLOB
// blocks, index pages and each header are mended so that the table then
// verifies clean, every row that was not hit is still there unchanged, and
// the original files are kept under the backup extensions. Arbitrary damage
// never crashes or hangs verify or repair, and a repair that reports
// success leaves a table that verifies clean and reads through.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "maintenance_test_util.h"

namespace kv {
namespace {

using kvtest::RunLog;
using kvtest::TableCopy;

struct RepairCase {
  std::string name;
  std::function<void(TableCopy&)> damage;
  std::string expected;  // a line prefix the repair must log
  int64_t hitId = 0;     // the row that may read differently afterwards
};

class RepairTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(RepairTableTest, DamageIsMendedAndRowsKept) {
  const uint16_t found = TableCopy::FieldOffset("Found");
  const std::vector<RepairCase> cases = {
      {"record data", [&](TableCopy& t) { t.Flip(".dat", t.RecordOffset(3) + found + 3); },
       "Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely "
       "corrupted, error fixed",
       3},
      {"record identifier", [](TableCopy& t) { t.Flip(".dat", t.RecordOffset(4) + 8, 0x80); },
       "Invalid indexes fixed", 4},
      // In an encrypted record the flip garbles the record number too, so
      // the record cannot be told from a deleted one and is given up.
      {"record status", [](TableCopy& t) { t.Flip(".dat", t.RecordOffset(5), 0x04); }, "Physical record # 5: ", 5},
      {"blob block link",
       [](TableCopy& t) { t.Flip(".blb", t.BlockOffset(t.BlobBlock(10, "Picture")) + 5); },
       "Invalid BLOB offset into BLOB file for physical record # 10(logical record ID of 10), error fixed", 10},
      {"index page", [](TableCopy& t) { t.Flip(".idx", t.PageOffset(t.RootPage(2)) + 20); },
       "Indexes do not match record data and are invalid, starting to fix indexes"},
      {"data header record count", [](TableCopy& t) { t.Flip(".dat", 41, 0x01); }, "Invalid total record count of "},
      {"data header slot count", [](TableCopy& t) { t.Flip(".dat", 29, 0x01); }, "Data file: next ending record "},
      {"data header free chain", [](TableCopy& t) { t.Flip(".dat", 25, 0x02); }, "Data file: "},
      {"index header", [](TableCopy& t) { t.Flip(".idx", 30); }, "Index file: header is invalid"},
      {"blob header", [](TableCopy& t) { t.Flip(".blb", 30); }, "BLOB file: header is invalid"},
  };
  const auto before = [&] {
    TableCopy t(GetParam());
    return kvtest::RowsById(*t.db);
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableCopy t(GetParam());
    c.damage(t);
    std::map<std::string, std::string> damaged;
    for (const char* ext : {".dat", ".idx", ".blb"}) damaged[ext] = kvtest::ReadAll(t.Path(ext));
    RunLog repair;
    EXPECT_TRUE(kvtest::Repair(*t.db, repair));
    if (!GetParam() || c.hitId == 0) {
      EXPECT_TRUE(repair.Has(c.expected)) << c.expected;
    }
    for (auto& l : repair.lines) EXPECT_EQ(l.find("Unexpected error"), std::string::npos) << l;

    RunLog verify;
    EXPECT_TRUE(kvtest::Verify(*t.db, verify));
    EXPECT_EQ(verify.lines.size(), 2u) << (verify.lines.size() > 1 ? verify.lines[1] : "");

    auto after = kvtest::RowsById(*t.db);
    // A plain table loses no row at all; the hit row keeps its Id.
    if (GetParam()) {
      EXPECT_GE(after.size() + (c.hitId ? 1 : 0), before.size());
    } else {
      EXPECT_EQ(after.size(), before.size());
    }
    for (auto& [id, row] : before)
      if (id != c.hitId) {
        EXPECT_TRUE(after[id] == row) << "row " << id;
      }
    // The backups hold the files exactly as repair found them.
    EXPECT_TRUE(kvtest::ReadAll(t.Path(".dbk")) == damaged[".dat"]);
    EXPECT_TRUE(kvtest::ReadAll(t.Path(".ibk")) == damaged[".idx"]);
    EXPECT_TRUE(kvtest::ReadAll(t.Path(".bbk")) == damaged[".blb"]);
  }
}

TEST_P(RepairTableTest, ForcedIndexRebuildOnSoundTable) {
  TableCopy t(GetParam());
  const auto before = kvtest::RowsById(*t.db);
  RunLog repair;
  EXPECT_TRUE(kvtest::Repair(*t.db, repair, true));
  ASSERT_EQ(repair.lines.size(), 2u) << repair.lines[1];
  EXPECT_EQ(repair.lines[0].rfind("Repair of table adverts started at ", 0), 0u);
  EXPECT_EQ(repair.lines[1].rfind("Repair of table adverts completed at ", 0), 0u);
  std::vector<std::string> phases;
  for (auto& [step, percent] : repair.steps)
    if (phases.empty() || phases.back() != step) phases.push_back(step);
  EXPECT_EQ(phases, (std::vector<std::string>{"Repairing headers", "Repairing record, index, and BLOB data",
                                              "Repairing index data", "Rebuilding indexes",
                                              "Repairing indexes"}));
  RunLog verify;
  EXPECT_TRUE(kvtest::Verify(*t.db, verify));
  EXPECT_EQ(kvtest::RowsById(*t.db), before);
  // Without the flag a sound table needs no index phase of its own.
  RunLog plain;
  EXPECT_TRUE(kvtest::Repair(*t.db, plain));
  for (auto& [step, percent] : plain.steps) EXPECT_NE(step, "Rebuilding indexes");
}

TEST_P(RepairTableTest, BeyondRepairRaisesAndLeavesTheFiles) {
  // The field definitions are the schema; nothing else records them.
  TableCopy t(GetParam());
  t.Flip(".dat", 512 + 3);
  const std::string damaged = kvtest::ReadAll(t.Path(".dat"));
  RunLog log;
  try {
    kvtest::Repair(*t.db, log);
    ADD_FAILURE() << "repaired a table without its field definitions";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kHeaderCorrupt) << e.Display();
  }
  EXPECT_EQ(kvtest::ReadAll(t.Path(".dat")), damaged);
}

// A header whose counts or stamps are damaged stops verification with
// 8961, yet everything in it follows from the rest of the files (the slot
// count from the file size, the index file from its definitions block, the
// blob header from the blocks), so repair rebuilds it rather than giving
// up, and no row is lost.
TEST_P(RepairTableTest, RepairRebuildsHeadersThatVerificationRefuses) {
  struct Case {
    std::string name;
    std::function<void(TableCopy&)> damage;
    std::string repairLine;
  };
  const std::vector<Case> cases = {
      {"data slot count", [](TableCopy& t) { t.Flip(".dat", 29, 0x01); },
       "Data file: next ending record "},
      {"index header", [](TableCopy& t) { t.Flip(".idx", 30); }, "Index file: header is invalid"},
      {"blob header", [](TableCopy& t) { t.Flip(".blb", 30); }, "BLOB file: header is invalid"},
  };
  const auto before = [&] {
    TableCopy t(GetParam());
    return kvtest::RowsById(*t.db);
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableCopy t(GetParam());
    c.damage(t);
    RunLog refused;
    try {
      kvtest::Verify(*t.db, refused);
      ADD_FAILURE() << "verified a damaged header";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), err::kHeaderCorrupt) << e.Display();
    }
    RunLog repair;
    EXPECT_TRUE(kvtest::Repair(*t.db, repair));
    EXPECT_TRUE(repair.Has(c.repairLine)) << c.repairLine;
    RunLog verify;
    EXPECT_TRUE(kvtest::Verify(*t.db, verify));
    EXPECT_EQ(kvtest::RowsById(*t.db), before);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, RepairTableTest, ::testing::Bool());

// Random bytes of random files overwritten: verify and repair must end
// (in an engine error at worst), and a repair that says the table is sound
// must leave one that verifies clean and reads through every index.
TEST(RepairTableFuzz, ArbitraryDamageNeverCrashesAndRepairHolds) {
  std::mt19937 rng(20261212);
  const char* exts[] = {".dat", ".idx", ".blb"};
  int repaired = 0;
  for (int round = 0; round < 250; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TableCopy t(round % 4 == 3);
    int hits = 1 + int(rng() % 6);
    for (int h = 0; h < hits; ++h) {
      std::string ext = exts[rng() % 3];
      uint64_t size = std::filesystem::file_size(t.Path(ext));
      // Headers and definitions are small but worth aiming at.
      uint64_t at = rng() % 3 == 0 ? rng() % std::min<uint64_t>(size, 1024) : rng() % size;
      t.Flip(ext, at, uint8_t(1 + rng() % 255));
    }
    RunLog verify;
    try {
      kvtest::Verify(*t.db, verify);
    } catch (const EngineError&) {
    }
    RunLog repair;
    bool sound = false;
    try {
      sound = kvtest::Repair(*t.db, repair);
    } catch (const EngineError&) {
      continue;
    }
    if (!sound) continue;
    ++repaired;
    RunLog again;
    EXPECT_TRUE(kvtest::Verify(*t.db, again));
    EXPECT_EQ(again.lines.size(), 2u) << (again.lines.size() > 1 ? again.lines[1] : "");
    EXPECT_NO_THROW(kvtest::ReadAdvertTable(*t.db, kvtest::kMaintTable, 100000));
  }
  // Most damage is mendable; a run where none was would test nothing.
  EXPECT_GT(repaired, 100);
}

}  // namespace
}  // namespace kv
