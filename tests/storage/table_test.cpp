// The table dataset end to end on real files: navigation in index order,
// key search, ranges, master-detail, editing with every index and blob kept
// right, the record rules, passwords and transactions.
#include "storage/dataset/table.h"
#include "storage/dataset/blob_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "table_fixture.h"

namespace kv {
namespace {

using kvtest::AddAdvert;
using kvtest::AdvertSpec;
using kvtest::Fixture;

// Walks from First to Eof in the current index order and range, and collects each value as a
// string. The cursor ends at Eof, so callers position it again before they read a single row.
std::vector<std::string> Column(TTable& t, const std::string& field) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
  return out;
}

// Passes only when fn throws an EngineError with the given code. If fn returns normally, the test
// is failed and 0 comes back. Exceptions of other types are not caught here.
uint32_t ExpectError(uint32_t code, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), code) << e.Message();
    return e.Code();
  }
  ADD_FAILURE() << "expected engine error " << code;
  return 0;
}

TEST(TableTest, ReadsInIndexOrderAndFindsKeys) {
  Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(AdvertSpec());
  t.Open();
  AddAdvert(t, "Zwolle", "Markt 1", 300);
  AddAdvert(t, "amsterdam", "Dam 2", 500);
  AddAdvert(t, "Amsterdam", "Dam 1", 100);
  AddAdvert(t, "Delft", "Oude Delft 9", 200);
  EXPECT_EQ(t.RecordCount(), 4u);
  // In the default order rows follow the autoincrement Id, which is the insertion order 1 to 4.
  EXPECT_EQ(Column(t, "Id"), (std::vector<std::string>{"1", "2", "3", "4"}));

  t.SetIndexName("ByAddress");
  // ByAddress ignores case, so "amsterdam" and "Amsterdam" tie on Place and Street_nr decides
  // between them: "Dam 1" comes before "Dam 2", then Delft, then Zwolle.
  EXPECT_EQ(Column(t, "Street_nr"), (std::vector<std::string>{"Dam 1", "Dam 2", "Oude Delft 9", "Markt 1"}));
  // FindKey also ignores case on both key parts. RecNo is the position within the current index
  // order.
  EXPECT_TRUE(t.FindKey({"AMSTERDAM", "dam 2"}));
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 500);
  EXPECT_EQ(t.RecNo(), 2u);
  EXPECT_FALSE(t.FindKey({"Utrecht"}));

  t.SetIndexFieldNames("Price");
  EXPECT_EQ(Column(t, "Price"), (std::vector<std::string>{"100", "200", "300", "500"}));
  // Both bounds are inclusive: 200 and 300 fall inside, 100 and 500 fall outside. RecordCount
  // reports the range, 2, not the whole table.
  t.SetRange({"150"}, {"300"});
  EXPECT_EQ(t.RecordCount(), 2u);
  EXPECT_EQ(Column(t, "Price"), (std::vector<std::string>{"200", "300"}));
  t.CancelRange();
  // No key equals 250, so FindNearest lands on the first key above it, 300.
  t.FindNearest({"250"});
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 300);
  t.Last();
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 500);
  t.Prior();
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 300);

  // With both flags set, "AMSTER" and "dam" match as case-insensitive prefixes. Both Amsterdam
  // rows qualify, and the row found is the one priced 100.
  EXPECT_TRUE(t.Locate("Place;Street_nr", {"AMSTER", "dam"}, true, true));
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 100);
  EXPECT_FALSE(t.Locate("Place", {"Utrecht"}));
}

TEST(TableTest, EditsKeepIndexesAndBlobsRight) {
  Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(AdvertSpec());
  t.Open();
  // The 20000-byte memo and the 3000-byte picture, whose first byte is zero, check that blobs come
  // back byte for byte, embedded zero bytes included.
  std::string bigText(20000, 'x');
  std::string picture(3000, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 7);
  AddAdvert(t, "Delft", "A 1", 10, bigText, picture);
  AddAdvert(t, "Delft", "A 2", 20, "kort");
  t.First();
  EXPECT_EQ(t.FieldByName("Text").AsString(), bigText);
  EXPECT_EQ(t.FieldByName("Picture").AsString(), picture);

  // Only Price and Text change. ByPrice must move the row from 10 to 30, and the untouched picture
  // must survive the post.
  t.Edit();
  t.FieldByName("Price").SetAsInteger(30);
  t.FieldByName("Text").SetAsString("nieuw");
  t.Post();
  t.SetIndexName("ByPrice");
  EXPECT_EQ(Column(t, "Price"), (std::vector<std::string>{"20", "30"}));
  t.Last();
  EXPECT_EQ(t.FieldByName("Text").AsString(), "nieuw");
  EXPECT_EQ(t.FieldByName("Picture").AsString(), picture);

  // The last row in ByPrice is price 30, the one holding both blobs. Deleting it must remove it
  // from every index.
  t.Delete();
  EXPECT_EQ(t.RecordCount(), 1u);
  EXPECT_EQ(Column(t, "Price"), (std::vector<std::string>{"20"}));
  t.SetIndexName("ByAddress");
  EXPECT_EQ(Column(t, "Street_nr"), (std::vector<std::string>{"A 2"}));
  // The freed blob blocks are reused: the blob file does not grow.
  auto size = std::filesystem::file_size(fx.dir.File("adverts.blb"));
  // The new picture has the same 3000 bytes as the freed one, so it fits in the freed blocks.
  AddAdvert(t, "Delft", "A 3", 40, "", picture);
  EXPECT_EQ(std::filesystem::file_size(fx.dir.File("adverts.blb")), size);
}

TEST(TableTest, RecordRulesRaiseTheirErrors) {
  Fixture fx;
  TableSpec definition;
  definition.fields = {MakeField("Code", ftString, 10), MakeField("Amount", ftInteger), MakeField("Note", ftString, 20)};
  // Code is required, Amount must lie between 0 and 100, and Note gets a default value.
  definition.fields[0].Required = 1;
  definition.fields[1].Minimum = "0";
  definition.fields[1].Maximum = "100";
  definition.fields[2].Default = "nieuw";
  definition.primary.fields = {"Code"};
  TTable t(*fx.db, "rules");
  t.CreateTable(definition);
  t.Open();
  t.Insert();
  // The default is already in the buffer right after Insert, before any Post.
  EXPECT_EQ(t.FieldByName("Note").AsString(), "nieuw");
  // A failed Post leaves the record in insert state, so the next assignments continue the same
  // row.
  ExpectError(err::kRequired, [&] { t.Post(); });
  t.FieldByName("Code").SetAsString("A");
  t.FieldByName("Amount").SetAsInteger(-1);
  ExpectError(err::kBelowMinimum, [&] { t.Post(); });
  t.FieldByName("Amount").SetAsInteger(101);
  ExpectError(err::kAboveMaximum, [&] { t.Post(); });
  // 100 equals the maximum and is accepted, so the bounds are inclusive.
  t.FieldByName("Amount").SetAsInteger(100);
  t.Post();
  t.Insert();
  t.FieldByName("Code").SetAsString("A");
  // A second row with primary key "A" is refused. Cancel drops it, which leaves the single row
  // that was posted.
  ExpectError(err::kDuplicateKey, [&] { t.Post(); });
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 1u);
  // CreateTable on a name that already exists raises an error instead of replacing the table.
  ExpectError(err::kTableExists, [&] { t.CreateTable(definition); });
}

TEST(TableTest, MasterDetailFollowsTheMaster) {
  Fixture fx;
  TTable adverts(*fx.db, "adverts");
  adverts.CreateTable(AdvertSpec());
  TableSpec pics;
  pics.fields = {MakeField("Id", ftInteger, 0, fstAutoInc), MakeField("Advert_id", ftInteger), MakeField("Name", ftString, 20)};
  pics.primary.fields = {"Id"};
  IndexSpec byAdvert;
  byAdvert.name = "ByAdvert";
  byAdvert.fields = {"Advert_id"};
  pics.indexes = {byAdvert};
  TTable pictures(*fx.db, "pictures");
  pictures.CreateTable(pics);
  adverts.Open();
  AddAdvert(adverts, "A", "1", 1);
  AddAdvert(adverts, "B", "2", 2);
  TDataSource ds;
  ds.SetDataSet(&adverts);
  pictures.SetIndexName("ByAdvert");
  // The detail follows the master's Id through its ByAdvert index. Rows inserted here get
  // Advert_id from the current master row, as the check on 1 below shows, even though Advert_id is
  // never set.
  pictures.SetMasterSource(&ds, "Id");
  pictures.Open();
  adverts.First();
  for (const char* name : {"voor", "achter"}) {
    pictures.Insert();
    pictures.FieldByName("Name").SetAsString(name);
    pictures.Post();
  }
  // The second advert has no pictures, so the detail is empty, with both Bof and Eof true.
  adverts.Next();
  EXPECT_EQ(pictures.RecordCount(), 0u);
  EXPECT_TRUE(pictures.Eof() && pictures.Bof());
  adverts.First();
  EXPECT_EQ(pictures.RecordCount(), 2u);
  EXPECT_EQ(pictures.FieldByName("Advert_id").AsInteger(), 1);
}

TEST(TableTest, EncryptedTableNeedsItsPassword) {
  Fixture fx;
  {
    TTable t(*fx.db, "secret");
    t.CreateTable(AdvertSpec("plovendask"));
    fx.session.AddPassword("plovendask");
    t.Open();
    AddAdvert(t, "Leiden", "Breestraat 1", 1, "geheime tekst");
  }
  // The advert text must not be readable in any of the files.
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    std::ifstream in(fx.dir.File(std::string("secret") + ext), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("Leiden"), std::string::npos) << ext;
    EXPECT_EQ(bytes.find("geheime"), std::string::npos) << ext;
  }
  Session other("other");
  Database& db = other.OpenDatabase("db", fx.dir.Path());
  int asked = 0;
  // Each call supplies a wrong password. Returning true asks for another try: calls 1 and 2 return
  // true and call 3 returns false. Open then gives up with kPasswordRequired after exactly three
  // calls.
  other.SetPasswordCallback([&](const std::string&, std::string& pw) {
    pw = "fout";
    return ++asked < 3;
  });
  TTable t(db, "secret");
  ExpectError(err::kPasswordRequired, [&] { t.Open(); });
  EXPECT_EQ(asked, 3);
  other.SetPasswordCallback([](const std::string&, std::string& pw) {
    pw = "plovendask";
    return true;
  });
  // The same TTable opens once a callback supplies the right password, even after its earlier
  // failed Open.
  t.Open();
  EXPECT_EQ(t.FieldByName("Text").AsString(), "geheime tekst");
}

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(TableTest, RollbackLeavesFilesExactlyAsBefore) {
  Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(AdvertSpec());
  t.Open();
  // Each of the 50 rows carries a 900-byte text, so the blob file has content before the snapshot
  // is taken.
  for (int i = 0; i < 50; ++i) AddAdvert(t, "P" + std::to_string(i), "S", i, std::string(900, 'a' + i % 26));
  std::vector<std::string> before;
  for (const char* ext : {".dat", ".idx", ".blb"}) before.push_back(ReadAll(fx.dir.File(std::string("adverts") + ext)));

  fx.db->StartTransaction();
  // 400 inserts with 700-byte texts grow every file, and a delete and an edit follow. The rollback
  // must restore the exact bytes, not only the visible rows.
  for (int i = 0; i < 400; ++i) AddAdvert(t, "Q" + std::to_string(i), "S", 1000 + i, std::string(700, 'q'));
  t.First();
  t.Delete();
  // After the delete the cursor is on another row, and it is that row's text that is changed.
  t.Edit();
  t.FieldByName("Text").SetAsString("anders");
  t.Post();
  fx.db->Rollback();

  int i = 0;
  for (const char* ext : {".dat", ".idx", ".blb"})
    EXPECT_TRUE(ReadAll(fx.dir.File(std::string("adverts") + ext)) == before[size_t(i++)]) << ext;
  // Refresh makes the open dataset read the restored files again.
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 50u);
  t.First();
  // The first row in Id order is i = 0, whose text is 900 'a' bytes.
  EXPECT_EQ(t.FieldByName("Text").AsString(), std::string(900, 'a'));

  fx.db->StartTransaction();
  AddAdvert(t, "R", "S", 7);
  // A committed insert stays, giving 50 + 1 = 51 rows.
  fx.db->Commit();
  EXPECT_EQ(t.RecordCount(), 51u);
}

TEST(TableTest, SecondSessionSeesChanges) {
  Fixture fx;
  TTable a(*fx.db, "adverts");
  a.CreateTable(AdvertSpec());
  a.Open();
  AddAdvert(a, "A", "1", 1);
  Session other("other");
  TTable b(other.OpenDatabase("db", fx.dir.Path()), "adverts");
  b.Open();
  EXPECT_EQ(b.RecordCount(), 1u);
  AddAdvert(a, "B", "2", 2);
  // Session b sees the second insert by a only after Refresh.
  b.Refresh();
  EXPECT_EQ(b.RecordCount(), 2u);
  b.Last();
  EXPECT_EQ(b.FieldByName("Place").AsString(), "B");
  b.Edit();
  // A record being edited is locked against the other session.
  a.Last();
  // With a single try and a short wait the lock conflict fails at once. Both settings are put back
  // at the end of the test.
  Engine().LockRetryCount = 1;
  Engine().LockWaitTime = 1;
  // Row B is in edit in session b, so a cannot lock it.
  ExpectError(err::kCannotLockRecord, [&] { a.Edit(); });
  b.FieldByName("Price").SetAsInteger(9);
  b.Post();
  // After b posts, a reads the new price 9 once it refreshes.
  a.Refresh();
  EXPECT_EQ(a.FieldByName("Price").AsInteger(), 9);
  Engine().LockRetryCount = 15;
  Engine().LockWaitTime = 100;
}

TEST(TableTest, TableNamesMatchTheirFilesWithoutRegardToCase) {
  Fixture fx;
  {
    TTable t(*fx.db, "ioz_addinfo");
    t.CreateTable(AdvertSpec());
    t.Open();
    AddAdvert(t, "A", "1", 1, "tekst");
  }
  // A differently cased name opens the files that were created under the lower-case name.
  TTable t(*fx.db, "IOZ_AddInfo");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1u);
  EXPECT_EQ(t.FieldByName("Text").AsString(), "tekst");
  EXPECT_TRUE(fx.db->TableExists("IOZ_ADDINFO"));
  // No file is created under the mixed-case spelling.
  EXPECT_FALSE(std::filesystem::exists(fx.dir.File("IOZ_AddInfo.dat")));
}

TEST(TableTest, IdentifiersWrapAfterTheLargestInteger) {
  Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(AdvertSpec());
  t.Open();
  t.Insert();
  t.FieldByName("Id").SetAsInteger(5);
  t.Post();
  // Both counters are set to the largest 32-bit signed integer, so the next automatic Id wraps to
  // 1. Row B therefore gets Id 1 and sorts before the Id 5 row.
  t.Shared()->Data().MutableHeader().LastRecordID = 2147483647;
  t.Shared()->Data().MutableHeader().LastAutoIncID = 2147483647;
  AddAdvert(t, "B", "2", 2);
  t.First();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 1);
  // After the wrap the counter is simply the stored value.
  EXPECT_EQ(t.Shared()->Data().Header().LastAutoIncID, 1);
  // A value the caller supplies is kept, and raises the counter past it.
  t.Insert();
  // The supplied 50 is kept and the counter rises to it, so the next automatic Id, for D, is 51.
  t.FieldByName("Id").SetAsInteger(50);
  t.FieldByName("Place").SetAsString("C");
  t.Post();
  AddAdvert(t, "D", "4", 4);
  t.Last();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 51);
  // The record counter wrapped as well and counts the three posts after the wrap: B is 1, C is 2,
  // D is 3.
  EXPECT_EQ(t.Shared()->Data().Header().LastRecordID, 3);
}

TEST(TableTest, IndexesAddedLaterHoldEveryRecord) {
  Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(AdvertSpec());
  t.Open();
  // Street_nr takes only the 7 values "0" to "6", and prices run from 1000 down to 701.
  for (int i = 0; i < 300; ++i) AddAdvert(t, "P", std::to_string(i % 7), 1000 - i);
  IndexSpec unique;
  unique.name = "UniqueStreet";
  unique.fields = {"Street_nr"};
  unique.unique = true;
  // A unique index over values that repeat must fail, and it must leave no index slot behind.
  ExpectError(err::kDuplicateKey, [&] { t.Shared()->AddIndex(unique); });
  EXPECT_EQ(t.Shared()->Index().FindSlot("UniqueStreet"), -1);
  IndexSpec byStreet;
  byStreet.name = "ByStreet";
  byStreet.fields = {"Street_nr", "Price"};
  // Street sorts ascending and Price descending, so the first row is street "0" with the highest
  // price, 1000 (i = 0).
  byStreet.descendingFields = {false, true};
  t.Shared()->AddIndex(byStreet);
  t.SetIndexName("ByStreet");
  EXPECT_EQ(t.RecordCount(), 300u);
  t.First();
  EXPECT_EQ(t.FieldByName("Street_nr").AsString(), "0");
  EXPECT_EQ(t.FieldByName("Price").AsInteger(), 1000);
  // The current index goes back to the default before ByStreet is deleted.
  t.SetIndexName("");
  t.Shared()->DeleteIndex("ByStreet");
  ExpectError(err::kIndexNotFound, [&] { t.SetIndexName("ByStreet"); });
}

TEST(TableTest, ExclusiveOpenExcludesOtherSessions) {
  Fixture fx;
  TTable a(*fx.db, "adverts");
  a.CreateTable(AdvertSpec());
  a.SetExclusive(true);
  a.Open();
  AddAdvert(a, "A", "1", 1);
  a.First();
  // Edit and post also work on an exclusive open.
  a.Edit();
  a.Post();
  Session other("other");
  TTable b(other.OpenDatabase("db", fx.dir.Path()), "adverts");
  ExpectError(err::kCannotLockTable, [&] { b.Open(); });
  a.Close();
  // Once a closes, b can open. The later exclusive open of a then fails, because b holds the table
  // open.
  b.Open();
  a.SetExclusive(true);
  ExpectError(err::kCannotLockTable, [&] { a.Open(); });
}

TEST(TableTest, WideCharAndBlobStreams) {
  Fixture fx;
  TableSpec definition;
  // W holds 4 characters of wide text. The value assigned below is longer than that and is cut to
  // its first four characters.
  definition.fields = {MakeField("W", ftString, 4, fstWideChar), MakeField("Pic", ftBlob, 0, fstGraphic)};
  TTable t(*fx.db, "wide");
  t.CreateTable(definition);
  t.Open();
  t.Insert();
  t.FieldByName("W").SetAsString("caf\xe9s!");
  {
    TBlobStream out(t.FieldByName("Pic"), TBlobStream::Mode::kWrite);
    // 100 writes of 10 bytes make a 1000-byte blob. The stream's scope ends before Post.
    for (int i = 0; i < 100; ++i) out.Write("0123456789", 10);
  }
  t.Post();
  t.First();
  EXPECT_EQ(t.FieldByName("W").AsString(), "caf\xe9");
  EXPECT_EQ(t.Definition(0).DataSize, 9);
  TBlobStream in(t.FieldByName("Pic"), TBlobStream::Mode::kRead);
  EXPECT_EQ(in.Size(), 1000u);
  // Only 5 bytes remain after offset 995, so a 10-byte read returns 5.
  in.Seek(995);
  char buf[10];
  EXPECT_EQ(in.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "56789");
  // An offset one past the blob's size is refused.
  ExpectError(err::kInvalidBlobOffset, [&] { in.Seek(1001); });
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(MemoryDatabaseTest, TablesLiveInMemoryOnly) {
  Fixture fx;
  Database& mem = fx.session.MemoryDatabase();
  TTable t(mem, "Temp");
  t.CreateTable(AdvertSpec());
  t.Open();
  // Prices run from 0 to 499. Only rows where i is a multiple of 50 get a text.
  for (int i = 0; i < 500; ++i) AddAdvert(t, "P" + std::to_string(i % 9), "S", i, i % 50 ? "" : "tekst");
  t.SetIndexName("ByPrice");
  // The range 100 to 199 holds 100 rows. The first, price 100, has i = 100, a multiple of 50, so
  // it carries the text.
  t.SetRange({"100"}, {"199"});
  EXPECT_EQ(t.RecordCount(), 100u);
  t.First();
  EXPECT_EQ(t.FieldByName("Text").AsString(), "tekst");
  mem.StartTransaction();
  AddAdvert(t, "X", "Y", 150);
  // Rollback works on the memory database too, and the extra row inside the range disappears.
  mem.Rollback();
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 100u);
  // Nothing from the memory table reaches the fixture's folder on disk.
  EXPECT_TRUE(std::filesystem::is_empty(fx.dir.Path()));
  t.Close();
  // The table is closed before it is deleted.
  mem.DeleteTable("Temp");
  EXPECT_FALSE(mem.TableExists("Temp"));
}

}  // namespace
}  // namespace kv
