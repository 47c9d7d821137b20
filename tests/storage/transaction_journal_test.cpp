// A transaction whose process dies leaves its journal beside the tables;
// the next session undoes it before anything reads or writes the tables.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/shared_table.h"
#include "table_fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Rows(TTable& t) {
  std::vector<std::string> out;
  t.Refresh();
  for (t.First(); !t.Eof(); t.Next())
    out.push_back(t.FieldByName("Id").AsString() + " " + t.FieldByName("Place").AsString() + " " +
                  t.FieldByName("Price").AsString() + " " + t.FieldByName("Text").AsString());
  return out;
}

// The folder as a process killed at this moment leaves it.
void CopyFolder(const std::string& from, const std::string& to) {
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().filename() != Engine().LockFileName) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

TEST(TransactionJournalTest, ADeadTransactionIsUndoneByTheNextSession) {
  kvtest::Fixture fx;
  fx.session.AddPassword("secret");
  std::vector<std::string> before;
  {
    TTable table(*fx.db, "adverts");
    table.CreateTable(kvtest::AdvertSpec("secret"));
    table.Open();
    for (int i = 1; i <= 60; ++i) kvtest::AddAdvert(table, "Delft", "Markt " + std::to_string(i), i, "tekst");
    before = Rows(table);

    // A transaction that changes, adds and deletes rows and has written
    // all of it to the files, as a commit does before it is complete.
    fx.db->StartTransaction();
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.FieldByName("Price").SetAsInteger(table.FieldByName("Price").AsInteger() + 1000);
      table.FieldByName("Text").SetAsString("nieuwe tekst die langer is dan de oude");
      table.Post();
    }
    for (int i = 0; i < 200; ++i) kvtest::AddAdvert(table, "Gouda", "Dam " + std::to_string(i), i, "x");
    ASSERT_TRUE(table.Locate("Price", {"1005"}));
    table.Delete();
    fx.db->OpenTable("adverts")->FlushAll();
    ASSERT_TRUE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));

    kvtest::TestDir crashed;
    CopyFolder(fx.dir.Path(), crashed.Path());
    fx.db->Rollback();
    EXPECT_FALSE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
    EXPECT_EQ(Rows(table), before);

    Session later("later");
    later.AddPassword("secret");
    Database& db = later.OpenDatabase("db", crashed.Path());
    EXPECT_FALSE(fs::exists(fs::path(crashed.Path()) / Engine().TransactionJournalName));
    TTable restored(db, "adverts");
    restored.Open();
    EXPECT_EQ(Rows(restored), before);
    restored.Close();
    EXPECT_TRUE(restored.VerifyTable());
  }
}

TEST(TransactionJournalTest, ARunningTransactionsJournalIsLeftAlone) {
  kvtest::Fixture fx;
  TTable table(*fx.db, "adverts");
  table.CreateTable(kvtest::AdvertSpec());
  table.Open();
  kvtest::AddAdvert(table, "Delft", "Markt 1", 100);
  fx.db->StartTransaction();
  kvtest::AddAdvert(table, "Delft", "Markt 2", 200);
  fx.db->OpenTable("adverts")->FlushAll();
  {
    Session other("other");
    other.OpenDatabase("db", fx.dir.Path());
    EXPECT_TRUE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
  }
  fx.db->Commit();
  EXPECT_FALSE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
  EXPECT_EQ(Rows(table).size(), 2u);
}

TEST(TransactionJournalTest, AJournalNamingAFileOutsideItsFolderIsRefused) {
  kvtest::Fixture fx;
  {
    TTable table(*fx.db, "adverts");
    table.CreateTable(kvtest::AdvertSpec());
  }
  // Magic, then one entry with a valid checksum whose name climbs out.
  std::string name = "../adverts.dat";
  std::vector<uint8_t> entry = {'B', uint8_t(name.size()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  entry.insert(entry.end(), name.begin(), name.end());
  entry.push_back('x');
  uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), entry.data(), uInt(entry.size())));
  for (int i = 0; i < 4; ++i) entry.push_back(uint8_t(crc >> (8 * i)));
  std::string journal = "KVJRNL1\n" + std::string(entry.begin(), entry.end());
  FILE* f = std::fopen((fs::path(fx.dir.Path()) / Engine().TransactionJournalName).c_str(), "wb");
  std::fwrite(journal.data(), 1, journal.size(), f);
  std::fclose(f);
  Session later("later");
  try {
    later.OpenDatabase("db", fx.dir.Path());
    FAIL() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kHeaderCorrupt);
  }
}

}  // namespace
}  // namespace kv
