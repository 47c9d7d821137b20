// A transaction whose process dies leaves its journal beside the tables;
// the next session undoes it before anything reads or writes the tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Refreshes first, so the rows reflect the files. Each row becomes "Id Place Price Text".
std::vector<std::string> Rows(TTable& t) {
  std::vector<std::string> out;
  t.Refresh();
  for (t.First(); !t.Eof(); t.Next())
    out.push_back(t.FieldByName("Id").AsString() + " " + t.FieldByName("Place").AsString() + " " +
                  t.FieldByName("Price").AsString() + " " + t.FieldByName("Text").AsString());
  return out;
}

// Reads a file as raw bytes. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file with the given bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

// The folder as a process killed at this moment leaves it.
void CopyFolder(const std::string& from, const std::string& to) {
  // The lock file is left out, so the copy carries no lock from the running session.
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().filename() != Engine().LockFileName) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
}

TEST(TransactionJournalTest, ADeadTransactionIsUndoneByTheNextSession) {
  kvtest::Fixture fx;
  // The password is in the session before the encrypted table is created, so the undo runs on
  // ciphered files.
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
    // FlushAll puts every buffered change into the files, so the copy below shows the files in the
    // middle of the transaction.
    fx.db->OpenTable("adverts")->FlushAll();
    ASSERT_TRUE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));

    kvtest::TestDir crashed;
    // The copy is taken before Rollback, so it keeps both the journal and the changed files.
    CopyFolder(fx.dir.Path(), crashed.Path());
    fx.db->Rollback();
    EXPECT_FALSE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
    EXPECT_EQ(Rows(table), before);

    Session later("later");
    later.AddPassword("secret");
    // Opening the database on the copy undoes the transaction before any table is opened, and the
    // journal is already gone afterwards.
    Database& db = later.OpenDatabase("db", crashed.Path());
    EXPECT_FALSE(fs::exists(fs::path(crashed.Path()) / Engine().TransactionJournalName));
    TTable restored(db, "adverts");
    restored.Open();
    EXPECT_EQ(Rows(restored), before);
    restored.Close();
    // VerifyTable runs on the closed table and checks the restored files for consistency.
    EXPECT_TRUE(restored.VerifyTable());
  }
}

TEST(TransactionJournalTest, ADeadTransactionThatGrewTheDataFileIsUndone) {
  kvtest::Fixture fx;
  std::vector<std::string> before;
  TTable table(*fx.db, "adverts");
  table.CreateTable(kvtest::AdvertSpec());
  table.Open();
  for (int i = 1; i <= 5; ++i) kvtest::AddAdvert(table, "Delft", "Markt " + std::to_string(i), i);
  before = Rows(table);

  fx.db->StartTransaction();
  // The three new rows grow the data file, and the first FlushAll writes that growth out.
  for (int i = 6; i <= 8; ++i) kvtest::AddAdvert(table, "Delft", "Markt " + std::to_string(i), i);
  fx.db->OpenTable("adverts")->FlushAll();
  // The last old record and the first new one go out in one write that
  // starts inside the file's size before the transaction and ends past it,
  // while the file has grown already.
  for (const char* price : {"5", "6"}) {
    // These are the rows priced 5 and 6, the last old row and the first new one.
    ASSERT_TRUE(table.Locate("Price", {price}));
    table.Edit();
    table.FieldByName("Price").SetAsInteger(table.FieldByName("Price").AsInteger() + 1000);
    table.Post();
  }
  fx.db->OpenTable("adverts")->FlushAll();

  kvtest::TestDir crashed;
  CopyFolder(fx.dir.Path(), crashed.Path());
  fx.db->Rollback();

  Session later("later");
  Database& db = later.OpenDatabase("db", crashed.Path());
  EXPECT_FALSE(fs::exists(fs::path(crashed.Path()) / Engine().TransactionJournalName));
  TTable restored(db, "adverts");
  restored.Open();
  EXPECT_EQ(Rows(restored), before);
  // An insert on the restored table shows that the file, cut back to its old size, still takes new
  // rows.
  kvtest::AddAdvert(restored, "Delft", "Markt 9", 9);
  restored.Close();
  EXPECT_TRUE(restored.VerifyTable());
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
    // Opening from a second session while the transaction is live must not undo it or remove its
    // journal.
    other.OpenDatabase("db", fx.dir.Path());
    EXPECT_TRUE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
  }
  fx.db->Commit();
  EXPECT_FALSE(fs::exists(fs::path(fx.dir.Path()) / Engine().TransactionJournalName));
  EXPECT_EQ(Rows(table).size(), 2u);
}

// One journal entry as the engine writes it, checksum included.
std::string Entry(char type, const std::string& name, uint64_t value, const std::string& bytes = "") {
  // Layout: a type byte, a 2-byte name length, an 8-byte value, a 4-byte image length, the name,
  // the image, and a 4-byte CRC-32 of everything before it, all little-endian. "adverts.dat" with
  // no image gives 1+2+8+4+11+4 = 30 bytes.
  std::string e(1, type);
  auto put = [&](uint64_t v, int n) {
    // Writes the low n bytes of v, lowest first. Any higher bytes are dropped.
    for (int i = 0; i < n; ++i) e.push_back(char(v >> (8 * i)));
  };
  put(name.size(), 2);
  put(value, 8);
  put(bytes.size(), 4);
  e += name + bytes;
  // crc32 with a null buffer gives zlib's starting value, and the checksum covers the whole entry
  // built so far.
  put(uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(e.data()), uInt(e.size()))), 4);
  return e;
}

TEST(TransactionJournalTest, AnImageReachingPastTheRecordedSizeIsCutToIt) {
  // Earlier versions kept such images when the transaction had grown the
  // file; their journals must still undo the transaction.
  kvtest::Fixture fx;
  std::vector<std::string> before;
  {
    TTable table(*fx.db, "adverts");
    table.CreateTable(kvtest::AdvertSpec());
    table.Open();
    kvtest::AddAdvert(table, "Delft", "Markt 1", 100);
    before = Rows(table);
  }
  fs::path data = fs::path(fx.dir.Path()) / "adverts.dat";
  std::string original = ReadFile(data.string());
  const uint64_t size = original.size();
  // The last 4 bytes become "XXXX" and 300 more bytes follow, as if the transaction had grown the
  // file.
  std::string grown = original.substr(0, size - 4) + "XXXX" + std::string(300, 'Y');
  WriteFile(data.string(), grown);
  // The S entry records the original size. The B image starts 4 bytes before it and holds the 4
  // original bytes plus 4 more, so it reaches 4 bytes past the size.
  std::string journal = "KVJRNL1\n" + Entry('S', "adverts.dat", size) +
                        Entry('B', "adverts.dat", size - 4, original.substr(size - 4) + "YYYY");
  WriteFile((fs::path(fx.dir.Path()) / Engine().TransactionJournalName).string(), journal);

  Session later("later");
  Database& db = later.OpenDatabase("db", fx.dir.Path());
  // Opening restores the 4 original bytes and cuts the file back to its recorded size.
  EXPECT_EQ(ReadFile(data.string()), original);
  TTable restored(db, "adverts");
  restored.Open();
  EXPECT_EQ(Rows(restored), before);
}

TEST(TransactionJournalTest, AJournalThisEngineCannotHaveWrittenIsRefused) {
  // The journal is outside input: it may not name a file outside its
  // folder, nor grow a file past what it can have been.
  struct Case {
    const char* what;
    std::string entries;
  } cases[] = {
      {"a name outside the folder",
       Entry('S', "../adverts.dat", 0) + Entry('B', "../adverts.dat", 0, "x")},
      {"a size far beyond the file", Entry('S', "adverts.dat", uint64_t(1) << 40)},
      {"an image that starts beyond the size",
       Entry('S', "adverts.dat", 1024) + Entry('B', "adverts.dat", 1030, "12345678")},
      {"an image before any size", Entry('B', "adverts.dat", 0, "x")},
  };
  // Each case gets its own folder, table and journal.
  for (const Case& c : cases) {
    kvtest::Fixture fx;
    {
      TTable table(*fx.db, "adverts");
      table.CreateTable(kvtest::AdvertSpec());
    }
    fs::path data = fs::path(fx.dir.Path()) / "adverts.dat";
    uintmax_t size = fs::file_size(data);
    std::string journal = "KVJRNL1\n" + c.entries;
    FILE* f = std::fopen((fs::path(fx.dir.Path()) / Engine().TransactionJournalName).c_str(), "wb");
    std::fwrite(journal.data(), 1, journal.size(), f);
    std::fclose(f);
    Session later("later");
    try {
      later.OpenDatabase("db", fx.dir.Path());
      ADD_FAILURE() << c.what << ": opened";
    } catch (const EngineError& e) {
      // Each journal is refused as a whole.
      EXPECT_EQ(e.Code(), err::kHeaderCorrupt) << c.what;
    }
    // The data file's size is unchanged, so nothing from the journal was applied before it was
    // refused.
    EXPECT_EQ(fs::file_size(data), size) << c.what;
  }
}

}  // namespace
}  // namespace kv
