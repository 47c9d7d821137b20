// The maintenance statements on a real advert table: ALTER TABLE clauses,
// VERIFY and REPAIR with their log as the statement's report, OPTIMIZE,
// UPGRADE, and BACKUP/RESTORE with damaged and foreign backup files.
#include <gtest/gtest.h>

#include <filesystem>

#include "maintenance_test_util.h"
#include "storage/maintenance/backup_format.h"
#include "storage/maintenance/database_backup.h"
#include "storage/sql/execution/executor.h"

namespace kvtest {
namespace {

using namespace kv;

// Adds a SQL executor to a TableCopy. The executor is bound to the copy's database, which the base
// class sets up before this member is built.
struct SqlCopy : TableCopy {
  sql::Executor exec{*db};
  explicit SqlCopy(bool encrypted = false) : TableCopy(encrypted) {}
  sql::StatementResult Run(const std::string& text) { return exec.Execute(text, {}); }
  // Returns the EngineError code a statement throws, or 0 when it runs, so tests can compare
  // refusals by code.
  uint32_t CodeOf(const std::string& text) {
    try {
      Run(text);
    } catch (const EngineError& e) {
      return e.Code();
    }
    return 0;
  }
};

// Every row of a table, field by field as text, in primary index order.
std::vector<std::string> Dump(Database& db, const std::string& table) {
  std::vector<std::string> out;
  TTable t(db, table);
  t.SetReadOnly(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    std::string line;
    for (auto& f : t.Fields())
      line += f.FieldName() + "=" + (f.IsNull() ? "<null>" : f.AsString()) + "|";
    out.push_back(line);
  }
  return out;
}

TEST(MaintenanceSql, AlterTableAddsRedefinesAndDropsColumns) {
  SqlCopy c;
  auto before = Dump(*c.db, kMaintTable);
  c.Run(
      "ALTER TABLE adverts ADD Status VARCHAR(10) DEFAULT 'nieuw' AT 2, REDEFINE Price Prijs "
      "LARGEINT, "
      "DROP Found");
  TTable t(*c.db, kMaintTable);
  TableSpec spec = t.ReadDefinition();
  // One column added and one dropped, so the count stays at seven. AT 2 puts Status at index 1.
  ASSERT_EQ(spec.fields.size(), 7u);
  EXPECT_EQ(spec.fields[1].FieldName, "Status");
  EXPECT_EQ(spec.fields[4].FieldName, "Prijs");
  EXPECT_EQ(spec.fields[4].DataType, ftLargeInt);
  // The index on the renamed column follows it.
  EXPECT_EQ(spec.indexes[1].fields, std::vector<std::string>{"Prijs"});
  auto after = Dump(*c.db, kMaintTable);
  ASSERT_EQ(after.size(), before.size());
  // The expected row is derived from the old one: "Id=1|Price=5|Found=x|" loses Price's name to
  // Prijs, loses Found's whole name=value| entry, and gets Status=nieuw| after the first field,
  // giving "Id=1|Status=nieuw|Prijs=5|".
  for (size_t i = 0; i < before.size(); ++i) {
    std::string expected = before[i];
    expected.replace(expected.find("Price="), 6, "Prijs=");
    size_t found = expected.find("Found=");
    expected.erase(found, expected.find('|', found) - found + 1);
    expected.insert(expected.find('|') + 1, "Status=nieuw|");
    EXPECT_EQ(after[i], expected);
  }
  RunLog log;
  // Data and indexes rewritten by ALTER must pass a full verification.
  EXPECT_TRUE(Verify(*c.db, log));

  // A column dropped and added again in one statement starts empty.
  c.Run("ALTER TABLE adverts DROP Place, ADD Place VARCHAR(40)");
  t.Open();
  // Dropping and re-adding in one statement keeps no old values: every row's Place is null.
  for (t.First(); !t.Eof(); t.Next()) ASSERT_TRUE(t.FieldByName("Place").IsNull());
  t.Close();

  EXPECT_EQ(c.CodeOf("ALTER TABLE adverts DROP Nothing"), err::kFieldNotFound);
  EXPECT_EQ(c.CodeOf("ALTER TABLE adverts ADD Prijs INTEGER"), err::kInvalidFieldName);
  EXPECT_EQ(c.CodeOf("ALTER TABLE missing ADD x INTEGER"), err::kTableNotFound);
}

TEST(MaintenanceSql, VerifyAndRepairReportTheirLog) {
  SqlCopy c;
  // Changes a byte inside the Found field of record 3 in the data file, so only the record
  // checksum can catch it.
  c.Flip(".dat", c.RecordOffset(3) + TableCopy::FieldOffset("Found") + 3);
  auto r = c.Run("VERIFY TABLE adverts");
  // The statement's plan text carries the whole verification log. rowsAffected is 1 while the
  // damage is there and 0 after the repair.
  EXPECT_EQ(r.rowsAffected, 1);
  EXPECT_EQ(r.plan.rfind("Verification of table adverts started at ", 0), 0u) << r.plan;
  EXPECT_NE(r.plan.find("\nChecksum for physical record # 3 "), std::string::npos) << r.plan;

  r = c.Run("REPAIR TABLE adverts FORCE INDEX REBUILD");
  EXPECT_EQ(r.rowsAffected, 1);
  EXPECT_NE(r.plan.find("the data is most likely corrupted, error fixed\n"), std::string::npos)
      << r.plan;
  r = c.Run("VERIFY TABLE adverts");
  EXPECT_EQ(r.rowsAffected, 0) << r.plan;
  // A clean log has exactly two lines.
  EXPECT_EQ(std::count(r.plan.begin(), r.plan.end(), '\n'), 2);

  // FORCE alone, without INDEX REBUILD, is refused.
  EXPECT_EQ(c.CodeOf("REPAIR TABLE adverts FORCE"), err::kSqlExecution);
  EXPECT_EQ(c.CodeOf("VERIFY TABLE missing"), err::kTableNotFound);
}

TEST(MaintenanceSql, OptimizeDropsDeletedSlotsAndKeepsTheRest) {
  SqlCopy c;
  auto h = c.DataHeader();
  // NextEndingRecord - 1 counts the used slots; more slots than records, such as 12 against 10,
  // means some slots are deleted.
  ASSERT_GT(h.NextEndingRecord - 1, h.RecordCount) << "the fixture has deleted slots";
  auto before = Dump(*c.db, kMaintTable);
  auto r = c.Run("OPTIMIZE TABLE adverts");
  // rowsAffected is the record count. Afterwards the slots match the records, no free slot
  // remains, and the ID counters and description are carried over.
  EXPECT_EQ(r.rowsAffected, h.RecordCount);
  auto after = c.DataHeader();
  EXPECT_EQ(after.NextEndingRecord - 1, h.RecordCount);
  EXPECT_EQ(after.NextFreeRecord, 0);
  EXPECT_EQ(after.LastRecordID, h.LastRecordID);
  EXPECT_EQ(after.LastAutoIncID, h.LastAutoIncID);
  EXPECT_EQ(after.Description, h.Description);
  EXPECT_EQ(Dump(*c.db, kMaintTable), before);
  // The compacted data file must be smaller than the .dbk file the statement leaves.
  EXPECT_LT(std::filesystem::file_size(c.Path(".dat")), std::filesystem::file_size(c.Path(".dbk")));
}

TEST(MaintenanceSql, UpgradeLeavesCurrentTablesAndRefusesOlderOnes) {
  SqlCopy c;
  // A table already at the current version is left byte for byte as it was, and no .dup file
  // appears.
  std::string files = ReadAll(c.Path(".dat")) + ReadAll(c.Path(".idx"));
  EXPECT_EQ(c.Run("UPGRADE TABLE adverts").rowsAffected, 0);
  EXPECT_EQ(ReadAll(c.Path(".dat")) + ReadAll(c.Path(".idx")), files);
  EXPECT_FALSE(std::filesystem::exists(c.Path(".dup")));

  // Version 5: its layout is not known, so nothing is converted or copied.
  std::string data = ReadAll(c.Path(".dat"));
  data[8] = 5;
  WriteAll(c.Path(".dat"), data);
  // Both UPGRADE and a plain SELECT refuse the file, and its bytes stay untouched.
  EXPECT_EQ(c.CodeOf("UPGRADE TABLE adverts"), err::kWrongVersion);
  EXPECT_EQ(c.CodeOf("SELECT COUNT(*) FROM adverts"), err::kWrongVersion);
  EXPECT_EQ(ReadAll(c.Path(".dat")), data);
  EXPECT_FALSE(std::filesystem::exists(c.Path(".dup")));
}

// An encrypted copy with a second table of 50 rows, so each backup spans two tables.
class BackupTest : public ::testing::Test {
 protected:
  SqlCopy c{true};
  void SetUp() override {
    c.Run("CREATE TABLE kv_event (Id AUTOINC, Text VARCHAR(80), PRIMARY KEY (Id))");
    for (int i = 0; i < 50; ++i)
      c.Run("INSERT INTO kv_event (Text) VALUES ('gebeurtenis " + std::to_string(i) + "')");
  }
  std::string BackupPath() const { return c.dir.Path() + "/kv_logfile.bkp"; }
};

TEST_F(BackupTest, RestoreBringsBackEveryTableAsItWas) {
  auto adverts = Dump(*c.db, kMaintTable);
  auto events = Dump(*c.db, "kv_event");
  // rowsAffected counts the tables written.
  EXPECT_EQ(
      c.Run("BACKUP DATABASE \"db\" AS \"kv_logfile.bkp\" DESCRIPTION 'voor de test' COMPRESSION 6")
          .rowsAffected,
      2);
  BackupInfo info = ReadBackupInfo(*c.db, "kv_logfile.bkp");
  EXPECT_EQ(info.description, "voor de test");
  EXPECT_EQ(info.compression, 6);
  EXPECT_EQ(info.tables, (std::vector<std::string>{"adverts", "kv_event"}));

  c.Run("DELETE FROM adverts WHERE Price > 500000");
  c.Run("UPDATE kv_event SET Text = 'weg'");
  c.Run("ALTER TABLE kv_event ADD Extra INTEGER");
  // Only kv_event comes back, including its definition before ADD Extra; the upper-case name still
  // matches it. adverts keeps its deletions until the full restore below.
  EXPECT_EQ(c.Run("RESTORE DATABASE FROM 'kv_logfile.bkp' TABLES KV_EVENT").rowsAffected, 1);
  EXPECT_EQ(Dump(*c.db, "kv_event"), events);
  EXPECT_NE(Dump(*c.db, kMaintTable), adverts);
  EXPECT_EQ(c.Run("RESTORE DATABASE FROM 'kv_logfile.bkp'").rowsAffected, 2);
  EXPECT_EQ(Dump(*c.db, kMaintTable), adverts);
  RunLog log;
  EXPECT_TRUE(Verify(*c.db, log));

  // Into a fresh folder, uncompressed, through the API the data module uses.
  BackupDatabase(*c.db, BackupPath(), {"kv_event"}, "", 0);
  SqlCopy other;
  EXPECT_EQ(RestoreDatabase(*other.db, BackupPath(), {}), std::vector<std::string>{"kv_event"});
  EXPECT_EQ(Dump(*other.db, "kv_event"), events);
}

TEST_F(BackupTest, DamagedOrForeignFilesChangeNothing) {
  c.Run("BACKUP DATABASE TO 'kv_logfile.bkp' COMPRESSION 1 TABLES (kv_event, adverts)");
  const std::string good = ReadAll(BackupPath());
  c.Run("UPDATE kv_event SET Text = 'na de backup'");
  auto events = Dump(*c.db, "kv_event");

  // Each damaged file must be refused as not valid and must leave the post-backup update of
  // kv_event in place.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"foreign", std::string(4096, 'x')},
      {"cut in the header", good.substr(0, 100)},
      {"cut in a table entry", good.substr(0, kBackupHeaderSize + 40)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"trailer missing", good.substr(0, good.size() - kBackupTrailerSize)},
      {"one byte short", good.substr(0, good.size() - 1)},
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  cases.push_back({"content damaged", flipped});
  // A table name from the file must not lead out of the folder.
  std::string escape = good;
  escape.replace(kBackupHeaderSize + 4, 9, std::string("\x08../evil") + '\0');
  cases.push_back({"name leaving the folder", escape});
  for (auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteAll(BackupPath(), bytes);
    EXPECT_EQ(c.CodeOf("RESTORE DATABASE FROM 'kv_logfile.bkp'"), err::kNotValid);
    EXPECT_EQ(Dump(*c.db, "kv_event"), events);
  }
  // Nothing may be written outside the folder for that name.
  EXPECT_FALSE(std::filesystem::exists(c.dir.Path() + "/../evil.dat"));

  WriteAll(BackupPath(), good);
  // The good file is back, so these refusals come from the request itself or from the database's
  // state.
  EXPECT_EQ(c.CodeOf("RESTORE DATABASE FROM 'kv_logfile.bkp' TABLES nothing"), err::kTableNotFound);
  {
    TTable open(*c.db, "kv_event");
    open.Open();
    // A table still open elsewhere cannot be replaced.
    EXPECT_EQ(c.CodeOf("RESTORE DATABASE FROM 'kv_logfile.bkp'"), err::kCannotLockTable);
  }
  EXPECT_EQ(c.CodeOf("RESTORE DATABASE FROM 'missing.bkp'"), err::kTableNotFound);
  // Compression 12 is refused, while 6, 1 and 0 above are accepted.
  EXPECT_EQ(c.CodeOf("BACKUP DATABASE TO 'x.bkp' COMPRESSION 12"), err::kSqlExecution);
  EXPECT_EQ(c.CodeOf("BACKUP DATABASE other TO 'x.bkp'"), err::kSqlExecution);
  EXPECT_EQ(c.CodeOf("BACKUP DATABASE 'x.bkp'"), err::kSqlExecution);
  EXPECT_EQ(c.CodeOf("BACKUP DATABASE TO 'x.bkp' TABLES missing"), err::kTableNotFound);
  // A refused backup leaves neither the target file nor a .part file behind.
  EXPECT_FALSE(std::filesystem::exists(c.dir.Path() + "/x.bkp"));
  EXPECT_FALSE(std::filesystem::exists(c.dir.Path() + "/x.bkp.part"));
}

}  // namespace
}  // namespace kvtest
