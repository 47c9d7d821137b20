// The data module against real databases: the start-up sequence with its
// progress texts and per-group failures, the model check, switching
// folders, and the maintenance operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "data/database_settings.h"
#include "data/schema.h"
#include "module_fixture.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/data_header.h"
#include "storage/format/field_definition.h"
#include "storage/format/win1252_case.h"
#include "unreadable_record_env.h"

namespace kvtest {
namespace {

using kv::data::TdmKarvelin;

// Every feature of the start-up on: WOZ tables, e-mail, multi-search,
// summary and property lines.
std::string AllOptions() {
  // Each character is one feature flag, '0' off and '1' on, and flag positions are counted from 1.
  // So the five flags land at indexes 1, 4, 5, 18 and 22; flag 23 is the last character of the 23.
  std::string o(23, '0');
  // Subtracting one turns a flag number into an index. For example, flag 19 (the summary) becomes
  // index 18, the one the summary-closed test sets back to '0'.
  for (int position : {2, 5, 6, 19, 23}) o[size_t(position - 1)] = '1';
  return o;
}

// kComplete builds every table from its full definition. kOld builds them without the additions,
// so the model check has something to add.
enum class Model { kComplete, kOld };

// The collector's tables in `folder`; kOld leaves out every field and index
// the model check adds. `skip` names tables not to make.
void MakeDatabase(const std::string& folder, Model model, std::vector<std::string> skip = {}) {
  // A separate session builds the tables, and the module under test later opens them through its
  // own session. The password is registered first because every table is created with it.
  kv::Session s("maker");
  s.AddPassword(kv::data::DefaultTablePassword());
  kv::Database& db = s.OpenDatabase("db_kv", folder);
  for (const auto& t : kv::data::CollectorTables()) {
    // A skipped table is left out entirely. The tests use this to make one start-up group fail, or
    // to see the model check and the repair meet an absent table.
    if (std::find(skip.begin(), skip.end(), t.name) != skip.end()) continue;
    // A local copy of the spec, so stripping fields for kOld leaves the definitions from
    // CollectorTables untouched for later calls.
    kv::TableSpec d = t.definition;
    d.password = kv::data::DefaultTablePassword();
    if (model == Model::kOld) {
      // Removes the two fields from whichever tables define them; tables without those names keep
      // all their fields.
      std::erase_if(d.fields, [](const kv::TFieldDefinition& f) {
        return f.FieldName == "Norm_Id" || f.FieldName == "Sold_On";
      });
      // These six names are the indexes the model-check test expects to see added, so this list
      // and that test's expected list must change together.
      std::erase_if(d.indexes, [](const kv::IndexSpec& ix) {
        for (const char* added : {"ByNorm", "ByPlaceStreet", "ByFries", "addinfo_source",
                                  "woonplaats_nen", "woonplaats_tpg"})
          if (ix.name == added) return true;
        return false;
      });
    }
    db.CreateTable(t.name, d);
  }
}

// Exec is for statements that return no rows. Count opens the query and reads the first field of
// the current row, so it suits single-value selects such as count(*).
void Exec(kv::Database& db, const std::string& sql) {
  kv::TQuery q(db);
  q.SetSQL(sql);
  q.ExecSQL();
}

int Count(kv::Database& db, const std::string& sql) {
  kv::TQuery q(db);
  q.SetSQL(sql);
  q.Open();
  return q.Fields()[0].AsInteger();
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The model check visits five tables in a fixed order. On a complete database it reports each one
// but records no restructure.
TEST(TdmKarvelinOpenTest, StartUpOnACompleteDatabaseOpensEveryGroupAndRestructuresNothing) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  dm->OpenStd(AllOptions());

  std::vector<std::string> expected = {
      "Start database",
      "standaard tabellen openen",
      "Start database model controle",
      "Database model controle actief [ioz_txt]",
      "Database model controle actief [stam]",
      "Database model controle actief [add_price]",
      "Database model controle actief [ioz_addinfo]",
      "Database model controle actief [kv_pscd]",
      "Klaar met database model controle",
      "Standaard Database opgestart",
      "WOZ tabellen openen",
      "WOZ Database opgestart",
      "Multi-search tabellen openen",
      "Email tabellen openen",
      "KVRes tabellen openen",
      "KVRes tabellen opgestart",
  };
  // The whole list is compared at once, so an added, missing or reordered progress text fails the
  // test.
  EXPECT_EQ(box.progress, expected);
  EXPECT_TRUE(box.maintenance.restructures.empty());
  EXPECT_TRUE(box.prompts.messages.empty());
  EXPECT_TRUE(dm->DBOke());
  EXPECT_TRUE(dm->WOZDBOke());
  EXPECT_EQ(dm->KVOptions(), AllOptions());
  // With every option on, each of these data sets must be open after the start-up.
  for (kv::TDataSet* ds : std::initializer_list<kv::TDataSet*>{
           &dm->tblHistory(), &dm->tblZip(), &dm->tblIOZ_Img(), &dm->tblIOZ_prop(),
           &dm->tblIOZ_txt(), &dm->tblIOZ_addinfo(), &dm->tblIOZ_AddObj(), &dm->tblIOZ_AddPrice(),
           &dm->tblSearch(), &dm->tblSearchHist(), &dm->tblEmail(), &dm->tblKVRes()})
    EXPECT_TRUE(ds->Active()) << ds->Name();
  // kv_event is upgraded during the start-up but not left open; only the upgrade record shows it
  // was touched.
  EXPECT_FALSE(dm->tblEvent().Active());
  // Every table is upgraded before it opens, kv_event included.
  EXPECT_TRUE(Contains(box.maintenance.upgrades, "kv_event"));
  // The model script made its tables.
  for (const auto& t : kv::data::ModelScriptTables())
    EXPECT_TRUE(dm->db_Karvelin().TableExists(t)) << t;
  // HistoryCount puts the row count of history in brackets; the new database holds no rows, hence
  // 0.
  EXPECT_EQ(dm->HistoryCount(), "Opschonen [0]");
}

TEST(TdmKarvelinOpenTest, AMissingTableGroupIsReportedAndTheOtherGroupsStillOpen) {
  ModuleSandbox box;
  // Leaving out IOZ_img breaks the WOZ group and leaving out EmailDef breaks the e-mail group.
  // Each failure gets its own message, and the multi-search group, which opens between them, still
  // opens.
  MakeDatabase(box.DbDir(), Model::kComplete, {kv::data::kIozImg, kv::data::kEmailDef});
  auto dm = box.Module();
  // A short option string leaves the later features off: no summary table.
  dm->OpenStd("010011");

  // Exactly one message per failed group; the standard group opened without one.
  ASSERT_EQ(box.prompts.messages.size(), 2u);
  // The message starts with the group name, then the engine error with its number and the missing
  // table's name, then a newline and a contact line.
  std::regex woz(
      "WOZ Database probleem\\. :Engine Error # 11010 .*IOZ_img.*\nNeem contact op met Tovmar");
  EXPECT_TRUE(std::regex_match(box.prompts.messages[0], woz)) << box.prompts.messages[0];
  // rfind with position 0 can only match at the very start, so this is a starts-with test.
  EXPECT_EQ(box.prompts.messages[1].rfind("Email Database probleem. :Engine Error # 11010 ", 0),
            0u);
  EXPECT_TRUE(dm->DBOke());
  EXPECT_FALSE(dm->WOZDBOke());
  EXPECT_TRUE(Contains(box.progress, "Multi-search tabellen openen"));
  // A failed group never reaches its completion text, and WOZDBOke stays false.
  EXPECT_FALSE(Contains(box.progress, "WOZ Database opgestart"));
  // Flag 19 is not among the set flags, so the summary group is never started and gives no
  // progress text at all.
  EXPECT_FALSE(Contains(box.progress, "KVRes tabellen openen"));
  EXPECT_TRUE(dm->tblSearchHist().Active());
}

TEST(TdmKarvelinOpenTest, AFailedStandardGroupLeavesTheModuleNotReady) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete, {kv::data::kHistory});
  auto dm = box.Module();
  // An empty option string runs only the standard group, and the missing history table makes that
  // group fail.
  dm->OpenStd("");
  ASSERT_EQ(box.prompts.messages.size(), 1u);
  // Unlike the other groups, the standard group's message adds a warning and a pointer to the
  // repair option after the error.
  EXPECT_EQ(box.prompts.messages[0].rfind("Database probleem. :Engine Error # 11010 ", 0), 0u);
  EXPECT_NE(box.prompts.messages[0].find("\nSommige functies zullen niet werken!\nGebruik de "
                                         "\"Optimaliseren && Repareren\" optie"),
            std::string::npos);
  EXPECT_FALSE(dm->DBOke());
  // With the module not ready, HistoryCount gives this fixed text instead of a count.
  EXPECT_EQ(dm->HistoryCount(), "Opschonen niet mogelijk");
}

// Additions are grouped differently per table: ioz_txt gets three separate restructures, while
// kv_pscd gets both its indexes in a single one.
TEST(TdmKarvelinOpenTest, TheModelCheckAddsWhatAnOldDatabaseLacksOneRestructureEach) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kOld, {kv::data::kStamA});
  auto dm = box.Module();
  // A row stored before the check lets the test prove that the restructure keeps data. The new
  // Norm_Id column must come back null and the price text must be unchanged, euro sign included.
  Exec(dm->db_Karvelin(),
       "INSERT INTO ioz_txt (Place, Street_nr, Price) VALUES ('Sneek', 'Kleinzand 3', '€ 250.000 "
       "k.k.')");
  dm->CheckDatabaseModel();

  // Each restructure is flattened to "table: field X index Y nocase", so order and grouping are
  // checked in one comparison.
  std::vector<std::string> seen;
  for (const auto& r : box.maintenance.restructures) {
    std::string what = r.table + ":";
    for (const auto& f : r.additions.fields) what += " field " + f.FieldName;
    for (const auto& ix : r.additions.indexes)
      what += " index " + ix.name + (ix.caseInsensitive ? " nocase" : "");
    seen.push_back(what);
  }
  std::vector<std::string> expected = {
      "ioz_txt: field Norm_Id",
      "ioz_txt: index ByNorm",
      "ioz_txt: index ByPlaceStreet nocase",
      "stam: index ByFries",
      "add_price: index addinfo_source nocase",
      "ioz_addinfo: field Sold_On",
      "kv_pscd: index woonplaats_nen nocase index woonplaats_tpg nocase",
  };
  EXPECT_EQ(seen, expected);
  // The restructure of kv_pscd reports its own progress in percent, besides the per-table
  // model-check texts.
  EXPECT_TRUE(Contains(box.progress, "kv_pscd : 100% ge-update."));
  EXPECT_EQ(box.progress.back(), "Klaar met database model controle");

  // The restructures kept the rows and the encryption, and a second check
  // has nothing left to add.
  kv::Database& db = dm->db_Karvelin();
  EXPECT_EQ(
      Count(db, "select count(*) from ioz_txt where Norm_Id is null and Price = '€ 250.000 k.k.'"),
      1);
  // ioz_addinfo holds no rows, so this count only shows that the added Sold_On column can be
  // queried.
  EXPECT_EQ(Count(db, "select count(*) from ioz_addinfo where Sold_On is null"), 0);
  // A session that never registered the table password must be refused with kPasswordRequired.
  // This shows the rebuilt table is still protected by its password.
  kv::Session stranger("stranger");
  kv::TTable locked(stranger.OpenDatabase("db_kv", box.DbDir()), "ioz_txt");
  try {
    locked.Open();
    // Reached only when Open did not throw.
    ADD_FAILURE() << "ioz_txt opened without its password";
  } catch (const kv::EngineError& e) {
    EXPECT_EQ(e.Code(), kv::err::kPasswordRequired) << e.Display();
  }
  // The recorder is emptied first, so the second check is judged on its own.
  box.maintenance.restructures.clear();
  dm->CheckDatabaseModel();
  EXPECT_TRUE(box.maintenance.restructures.empty());
}

TEST(TdmKarvelinOpenTest, TheModelCheckSkipsMissingTablesAndAddsIndexesOnce) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete, {kv::data::kKvPscd});
  {
    // An older stam without its index, holding a place.
    kv::Session s("maker");
    s.AddPassword(kv::data::DefaultTablePassword());
    kv::Database& db = s.OpenDatabase("db_kv", box.DbDir());
    // The index is dropped and a row stored before the check, so the index that the check adds
    // must cover a row that already exists.
    Exec(db, "DROP INDEX stam.ByFries");
    Exec(db, "INSERT INTO stam (plaats, fries) VALUES ('Leeuwarden', 'Ljouwert')");
    // The advert index of an object under another name and field order
    // serves the same statements: it is not added again.
    Exec(db, "DROP INDEX IOZ_txt.ByPlaceStreet");
    Exec(db, "CREATE NOCASE INDEX ByStreet ON IOZ_txt (Street_nr, Place)");
  }
  auto dm = box.Module();
  dm->CheckDatabaseModel();
  // A table absent from the database is passed over without a progress text and without an error.
  EXPECT_FALSE(Contains(box.progress, "Database model controle actief [kv_pscd]"));
  // Only stam's index is missing: kv_pscd is absent, and ioz_txt's renamed index counts as
  // present.
  ASSERT_EQ(box.maintenance.restructures.size(), 1u);
  EXPECT_EQ(box.maintenance.restructures[0].table, "stam");

  // Applied: a second check finds everything in place.
  box.maintenance.restructures.clear();
  dm->CheckDatabaseModel();
  EXPECT_TRUE(box.maintenance.restructures.empty());
  kv::TTable stam(dm->db_Karvelin(), "stam");
  // Finding the row by its Fries name through ByFries proves the added index was built over the
  // row inserted earlier.
  stam.SetIndexName("ByFries");
  stam.Open();
  EXPECT_TRUE(stam.FindKey({"Ljouwert"}));
}

TEST(TdmKarvelinOpenTest, SwitchingFoldersReopensExactlyTheDataSetsThatWereOpen) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  // The trailing slash matters, because Directory() and ActiveDBName are compared with it
  // included.
  std::string second = box.dir.File("second") + "/";
  std::filesystem::create_directories(second);
  MakeDatabase(second, Model::kComplete);
  auto dm = box.Module();
  // Only these two data sets are open before the switch; after it they must be open again and the
  // others still closed.
  dm->tblHistory().Open();
  dm->qryStam().Open();
  dm->SetWorkingDir(second);
  dm->SwitchDB(false, "");
  // After SetWorkingDir, SwitchDB points the database at the new folder.
  EXPECT_EQ(dm->db_Karvelin().Directory(), second);
  EXPECT_TRUE(dm->tblHistory().Active());
  EXPECT_TRUE(dm->qryStam().Active());
  EXPECT_FALSE(dm->tblZip().Active());
  EXPECT_FALSE(dm->tblIOZ_txt().Active());
  // A local database is named with the prefix "Lokaal: " followed by its folder.
  EXPECT_EQ(dm->ActiveDBName(), "Lokaal: " + second);
}

TEST(TdmKarvelinOpenTest, AServerThatCannotBeReachedFallsBackToTheLocalFolder) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  // Server settings for a host that cannot be reached: OpenStd reports the connection error,
  // clears ByServer and opens the local folder instead.
  dm->SetByServer(true);
  dm->SetDBName("kvdata");
  dm->SetDBServer("server01");
  dm->OpenStd("");
  ASSERT_FALSE(box.prompts.messages.empty());
  EXPECT_EQ(box.prompts.messages[0].rfind(
                "Verbinding met de database niet gelukt.\nEngine Error # 11280 ", 0),
            0u);
  EXPECT_FALSE(dm->ByServer());
  EXPECT_TRUE(dm->DBOke());
}

TEST(TdmKarvelinOpenTest, HistoryAndEventLogCleanUp) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  kv::Database& db = dm->db_Karvelin();
  // Twelve rows, the first three with searchid it's; the quote is doubled inside the SQL literal.
  for (int i = 0; i < 12; ++i)
    Exec(db, "INSERT INTO history (searchid) VALUES ('" + std::string(i < 3 ? "it''s" : "other") +
                 "')");
  Exec(db, "INSERT INTO kv_event (Kind) VALUES ('start')");
  Exec(db, "INSERT INTO kv_event (Kind) VALUES ('stop')");

  dm->CleanHistory("it's");  // not ready yet: nothing happens
  EXPECT_EQ(Count(db, "select count(*) from history"), 12);
  // HistoryCount now gives the twelve rows; before OpenStd it gave the not-ready text.
  dm->OpenStd("");
  EXPECT_EQ(dm->HistoryCount(), "Opschonen [12]");
  // The id is a literal: a quote in it neither breaks nor widens the delete.
  dm->CleanHistory("it's");
  EXPECT_EQ(Count(db, "select count(*) from history"), 3);
  // Taken as a literal this id equals no row, so all three remaining rows differ from it and are
  // deleted.
  dm->CleanHistory("x' or '1'='1");
  EXPECT_EQ(Count(db, "select count(*) from history"), 0);

  // Answers are used in order: the first clean gets No and cancels, the second gets Yes and
  // empties kv_event, and each outcome adds its message.
  box.prompts.confirmations = {kv::data::Prompts::Answer::kNo, kv::data::Prompts::Answer::kYes};
  dm->CleanLogFile();
  EXPECT_EQ(Count(db, "select count(*) from kv_event"), 2);
  dm->CleanLogFile();
  EXPECT_EQ(Count(db, "select count(*) from kv_event"), 0);
  EXPECT_EQ(box.prompts.messages,
            (std::vector<std::string>{"Opschonen geannuleerd", "Opschonen klaar"}));
  // Cleaning the log leaves kv_event closed.
  EXPECT_FALSE(dm->tblEvent().Active());
}

TEST(TdmKarvelinOpenTest, TheEventLogBackupIsNamedAfterItsTime) {
  // LogBackupName pads each part to two digits, or four for the year. It adds 1900 to tm_year and
  // treats tm_mon as zero-based, so month 4 prints as 05.
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 3;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  EXPECT_EQ(TdmKarvelin::LogBackupName(when), "kv_logfile2024-05-03-140509.bkp");

  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  box.prompts.confirmations = {kv::data::Prompts::Answer::kNo, kv::data::Prompts::Answer::kYes};
  // The first call is answered No, so no backup is made. The second is answered Yes and is
  // recorded as "file:table".
  dm->BackupLogFile();
  EXPECT_TRUE(box.maintenance.backups.empty());
  dm->BackupLogFile();
  ASSERT_EQ(box.maintenance.backups.size(), 1u);
  EXPECT_TRUE(std::regex_match(box.maintenance.backups[0],
                               std::regex("kv_logfile\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.bkp:kv_event")))
      << box.maintenance.backups[0];
  EXPECT_EQ(box.prompts.messages, (std::vector<std::string>{"Backup geannuleerd", "Backup klaar"}));

  // Through the engine: the backup file lands beside the tables.
  auto env = box.Environment();
  // With no maintenance recorder the module makes the backup itself through the engine, so a real
  // file must appear.
  env.maintenance = nullptr;
  TdmKarvelin engine(box.prompts, env);
  // The working folder is pointed at the sandbox tables, so the backup is written beside them.
  engine.SetWorkingDir(box.DbDir());
  box.prompts.confirmations = {kv::data::Prompts::Answer::kYes};
  engine.BackupLogFile();
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(box.DbDir()))
    found |= std::regex_match(e.path().filename().string(), std::regex("kv_logfile.*\\.bkp"));
  EXPECT_TRUE(found);
}

TEST(TdmKarvelinOpenTest, KVResKeepsOneRowPerAdvertWhateverItsLetterCase) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  // The summary table is the start-up's to open (flag 19).
  dm->OpenStd(AllOptions());
  // The three calls differ only in letter case, yet they share one row. Type and postcode are
  // taken from the call that first gives a non-blank value.
  dm->KVRes("Leeuwarden", "Nieuwestad 12", "funda", "€ 250.000 k.k.", "p1", "m2", "k.k.", "WONEN",
            "-", "?");
  dm->KVRes("LEEUWARDEN", "nieuwestad 12", "FUNDA", "€ 250.000 K.K.", "p2", "", "", "", "Woonhuis",
            "8911 AB");
  dm->KVRes("leeuwarden", "Nieuwestad 12", "funda", "€ 250.000 k.k.", "", "", "", "", "-", "");

  kv::TTable t(dm->db_Karvelin(), "kvres");
  t.Open();
  ASSERT_EQ(t.RecordCount(), 1u);
  t.First();
  // The first call's texts stay as given; the type and postcode fill in
  // once, and a later "-" does not overwrite the type.
  EXPECT_EQ(t.FieldByName("Place").AsString(), "Leeuwarden");
  EXPECT_EQ(t.FieldByName("Picture").AsString(), "p1");
  EXPECT_EQ(t.FieldByName("Type").AsString(), "Woonhuis");
  EXPECT_EQ(t.FieldByName("ZipCode").AsString(), "?");  // "?" is not one of the blanks "", "?-"
  // Found_On is written once; later calls for the same advert move Last_On, so Last_On never comes
  // before Found_On.
  EXPECT_GE(t.FieldByName("Last_On").AsDateTime(), t.FieldByName("Found_On").AsDateTime());
}

// A host that leaves the summary off at start-up gets no summary rows, and
// the call still returns normally.
TEST(TdmKarvelinOpenTest, KVResWritesNothingWhileTheStartUpLeftTheSummaryClosed) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  auto dm = box.Module();
  std::string withoutSummary = AllOptions();
  // Index 18 is flag 19, the summary table.
  withoutSummary[18] = '0';
  dm->OpenStd(withoutSummary);
  ASSERT_FALSE(dm->tblKVRes().Active());
  // The call neither opens the closed summary table nor writes to it, and it shows no message.
  EXPECT_NO_THROW(dm->KVRes("Leeuwarden", "Nieuwestad 12", "funda", "€ 250.000 k.k.", "p1", "m2",
                            "k.k.", "WONEN", "Woonhuis", "8911 AB"));
  EXPECT_FALSE(dm->tblKVRes().Active());
  EXPECT_EQ(Count(dm->db_Karvelin(), "select count(*) from kvres"), 0);
  EXPECT_TRUE(box.prompts.messages.empty());
}

// A table repair cannot make sound (here a record of IOZ_txt the disk does
// not give back) is a failure like an error: false, one message naming the
// table, and the tables after it are neither repaired nor backed up.
TEST(TdmKarvelinOpenTest, RepairStopsAtATableItCannotMakeSound) {
  ModuleSandbox box;
  MakeDatabase(box.DbDir(), Model::kComplete);
  {
    kv::Session s("maker");
    s.AddPassword(kv::data::DefaultTablePassword());
    kv::Database& db = s.OpenDatabase("db_kv", box.DbDir());
    for (const char* street : {"Kleinzand 3", "Kleinzand 5"})
      Exec(db, std::string("INSERT INTO ioz_txt (Place, Street_nr, Price) VALUES ('Sneek', '") +
                   street + "', '1')");
  }
  // The first record starts after the header and one field definition per field. For example, with
  // 3 fields it begins at kDataHeaderSize plus 3 times kFieldDefinitionSize.
  std::ifstream in(box.DbDir() + "IOZ_txt.dat", std::ios::binary);
  uint8_t raw[kv::kDataHeaderSize];
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(raw), sizeof raw));
  const kv::TDataHeader h = kv::TDataHeader::DecodeFrom(raw);
  const uint64_t first = kv::kDataHeaderSize + uint64_t(h.FieldCount) * kv::kFieldDefinitionSize;
  // The byte range spans exactly the first record, so only that record fails to read.
  UnreadableRecordEnv files("IOZ_txt.dat", first, first + uint64_t(h.RecordLength));
  auto dm = box.Module({}, &files);

  EXPECT_FALSE(dm->DBRepair());
  EXPECT_EQ(box.prompts.messages,
            std::vector<std::string>{"De tabel IOZ_txt kon niet volledig worden gerepareerd."});
  EXPECT_TRUE(Contains(box.progress, "IOZ_txt"));
  // The failing table was still backed up before the repair gave up. The loop below checks that
  // the tables repaired after it got neither progress nor backup.
  EXPECT_TRUE(std::filesystem::exists(box.DbDir() + "IOZ_txt.dbk"));
  for (const char* later :
       {"ioz_addinfo", "Add_ObjNr", "Add_Price", "search", "SearchHist", "EmailDef", "kvres"}) {
    EXPECT_FALSE(Contains(box.progress, later)) << later;
    EXPECT_FALSE(std::filesystem::exists(box.DbDir() + later + ".dbk")) << later;
  }
}

TEST(TdmKarvelinOpenTest, RepairRunsOverEveryTableAndStopsAtTheFirstFailure) {
  ModuleSandbox box;
  // Without the zipcode table, the repair passes over it and still returns true.
  MakeDatabase(box.DbDir(), Model::kComplete, {kv::data::kZipcode});
  auto dm = box.Module();
  dm->OpenStd(AllOptions());
  // Cleared after OpenStd, so only the repair's own texts are checked.
  box.progress.clear();
  box.prompts.messages.clear();
  // A missing zipcode table is passed over.
  EXPECT_TRUE(dm->DBRepair());
  EXPECT_TRUE(box.prompts.messages.empty());
  EXPECT_EQ(box.progress.front(), "Optimaliseren && Repareren gaat starten, dit kan even duren.");
  for (const char* t : {"history", "IOZ_prop", "kvres"})
    EXPECT_TRUE(Contains(box.progress, t)) << t;
  EXPECT_TRUE(std::any_of(box.progress.begin(), box.progress.end(), [](const std::string& p) {
    return std::regex_match(p, std::regex("IOZ_txt : .*, 100% gerepareerd\\."));
  }));
  // The repair leaves history closed, even though OpenStd had opened it.
  EXPECT_FALSE(dm->tblHistory().Active());

  ModuleSandbox box2;
  // A missing SearchHist with no OpenStd first makes the repair fail with the bare engine error,
  // and EmailDef after it is not reached.
  MakeDatabase(box2.DbDir(), Model::kComplete, {kv::data::kSearchHist});
  auto dm2 = box2.Module();
  EXPECT_FALSE(dm2->DBRepair());
  ASSERT_EQ(box2.prompts.messages.size(), 1u);
  EXPECT_EQ(box2.prompts.messages[0].rfind("Engine Error # 11010 ", 0), 0u);
  EXPECT_FALSE(Contains(box2.progress, "EmailDef"));
}

}  // namespace
}  // namespace kvtest
