// Live query results: rows of one table shown in the statement's order,
// with edits, inserts and deletes going through to the table, and the
// table's own changes (by other datasets) seen as the cursor moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "table_fixture.h"

namespace kv {
namespace {

uint32_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

std::vector<std::string> Column(TDataSet& d, const std::string& field) {
  std::vector<std::string> out;
  for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName(field).AsString());
  return out;
}

// A data cache of three small runs, so most of a table comes from the file
// and only the newest changes from the cache.
struct SmallDataCache {
  uint32_t size = Engine().MaxTableDataBufferSize, count = Engine().MaxTableDataBufferCount;
  SmallDataCache() {
    Engine().MaxTableDataBufferSize = 2048;
    Engine().MaxTableDataBufferCount = 12;
  }
  ~SmallDataCache() {
    Engine().MaxTableDataBufferSize = size;
    Engine().MaxTableDataBufferCount = count;
  }
};

// An encrypted advert table, open, under a small data cache.
struct EncryptedAdverts : SmallDataCache, kvtest::Fixture {
  TTable table{*db, "adverts"};
  EncryptedAdverts() {
    session.AddPassword("secret");
    table.CreateTable(kvtest::AdvertSpec("secret"));
    table.Open();
  }
};

struct LiveDb : kvtest::Fixture {
  TTable table{*db, "adverts"};
  TQuery query{*db, "qryObj"};
  explicit LiveDb(const std::string& password = "secret") {
    table.CreateTable(kvtest::AdvertSpec(password));
    session.AddPassword("secret");
    table.Open();
    kvtest::AddAdvert(table, "Delft", "Markt 1", 300, "", "jpeg-a");
    kvtest::AddAdvert(table, "delft", "Oude Delft 9", 450);
    kvtest::AddAdvert(table, "Zwolle", "Dam 2", 500, "", "jpeg-b");
    kvtest::AddAdvert(table, "Assen", "Brink 4", 90);
    query.SetRequestLive(true);
    // The object list's shape: bare columns, a calculated one, a WHERE and
    // an ORDER BY that no index serves.
    query.SetSQL(
        "select Place, Street_nr, Price, concat(Place with Street_nr) as zp, Picture, Id "
        "from adverts where price >= :min order by place nocase, price desc");
    query.ParamByName("min").SetAsInteger(100);
    query.Open();
  }
  std::string Stored(int id, const std::string& field) {
    table.Refresh();
    EXPECT_TRUE(table.Locate("Id", {std::to_string(id)}));
    return table.FieldByName(field).AsString();
  }
};

TEST(QueryLiveTest, ShowsTheStatementsRowsAndEditsTheTable) {
  LiveDb fx;
  TQuery& q = fx.query;
  ASSERT_TRUE(q.CanModify());
  EXPECT_EQ(q.RecordCount(), 3u);
  EXPECT_EQ(Column(q, "zp"),
            (std::vector<std::string>{"delftOude Delft 9", "DelftMarkt 1", "ZwolleDam 2"}));
  q.First();
  EXPECT_EQ(q.RecNo(), 1u);
  EXPECT_EQ(q.FieldByName("Picture").AsString(), "");
  q.Next();
  EXPECT_EQ(q.FieldByName("Picture").AsString(), "jpeg-a");

  // An edit writes the changed columns to the table; the calculated column
  // follows the stored values, and a value put into it is not stored.
  int id = q.FieldByName("Id").AsInteger();
  q.Edit();
  q.FieldByName("Street_nr").SetAsString("Markt 11");
  q.FieldByName("zp").SetAsString("ignored");
  q.FieldByName("Picture").SetAsString("jpeg-new");
  q.Post();
  EXPECT_EQ(q.FieldByName("zp").AsString(), "DelftMarkt 11");
  EXPECT_EQ(q.RecNo(), 2u);
  EXPECT_EQ(fx.Stored(id, "Street_nr"), "Markt 11");
  EXPECT_EQ(fx.Stored(id, "Picture"), "jpeg-new");
  EXPECT_EQ(fx.Stored(id, "Price"), "300");

  // A column another session changed meanwhile keeps that change: only
  // the edited columns are written.
  q.Edit();
  fx.table.Refresh();
  ASSERT_TRUE(fx.table.Locate("Id", {std::to_string(id)}));
  q.FieldByName("Price").SetAsInteger(310);
  q.Post();
  EXPECT_EQ(fx.Stored(id, "Price"), "310");
}

TEST(QueryLiveTest, DeletesAndInsertsGoThroughToTheTable) {
  LiveDb fx;
  TQuery& q = fx.query;
  int deletes = 0;
  q.AfterDelete = [&](TDataSet&) { ++deletes; };
  q.First();
  q.Next();  // Delft, Markt 1
  int id = q.FieldByName("Id").AsInteger();
  q.Delete();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(q.RecordCount(), 2u);
  EXPECT_EQ(q.FieldByName("Place").AsString(), "Zwolle");  // lands on the next row
  fx.table.Refresh();
  EXPECT_FALSE(fx.table.Locate("Id", {std::to_string(id)}));
  EXPECT_EQ(fx.table.RecordCount(), 3u);

  // Deleting the last row lands on the one before.
  q.Last();
  q.Delete();
  EXPECT_EQ(q.FieldByName("Street_nr").AsString(), "Oude Delft 9");

  q.Insert();
  q.FieldByName("Place").SetAsString("Ede");
  q.FieldByName("Street_nr").SetAsString("Markt 3");
  q.FieldByName("Price").SetAsInteger(120);
  q.Post();
  EXPECT_EQ(q.RecordCount(), 2u);
  EXPECT_EQ(q.FieldByName("zp").AsString(), "EdeMarkt 3");
  EXPECT_GT(q.FieldByName("Id").AsInteger(), 0);  // the table's AUTOINC filled it in
  EXPECT_EQ(fx.Stored(q.FieldByName("Id").AsInteger(), "Place"), "Ede");

  // A refresh runs the statement again: the new row takes its place in
  // the order and stays current.
  q.Refresh();
  EXPECT_EQ(Column(q, "Place"), (std::vector<std::string>{"delft", "Ede"}));
}

TEST(QueryLiveTest, SeesOtherDatasetsChanges) {
  LiveDb fx;
  TQuery& q = fx.query;
  // Values are read when a row is reached; a record deleted meanwhile drops
  // out of the result.
  fx.table.Refresh();
  ASSERT_TRUE(fx.table.Locate("Place", {"Zwolle"}));
  fx.table.Edit();
  fx.table.FieldByName("Price").SetAsInteger(505);
  fx.table.Post();
  ASSERT_TRUE(fx.table.Locate("Street_nr", {"Markt 1"}));
  fx.table.Delete();
  EXPECT_EQ(Column(q, "Price"), (std::vector<std::string>{"450", "505"}));
  EXPECT_EQ(q.RecordCount(), 2u);

  // Deleting a row that another dataset changed since it was shown fails
  // and leaves it in place.
  q.Last();
  fx.table.Refresh();
  ASSERT_TRUE(fx.table.Locate("Place", {"Zwolle"}));
  fx.table.Edit();
  fx.table.FieldByName("Price").SetAsInteger(510);
  fx.table.Post();
  EXPECT_EQ(CodeOf([&] { q.Delete(); }), err::kRecordChanged);
  EXPECT_EQ(q.RecordCount(), 2u);
  q.Refresh();
  EXPECT_EQ(q.FieldByName("Price").AsString(), "510");

  // A record locked by an edit elsewhere cannot be edited or deleted here.
  fx.table.Edit();
  EXPECT_EQ(CodeOf([&] { q.Edit(); }), err::kCannotLockRecord);
  EXPECT_EQ(q.State(), DataSetState::kBrowse);
  fx.table.Cancel();
  q.Edit();
  q.Cancel();
}

TEST(QueryLiveTest, RowsKeptFromTheSearchGiveWayToLaterWrites) {
  // The search keeps the rows it read; they are shown only while nothing
  // was written to the table since. Another session's writes (with caches
  // of its own) are seen by a walk through the result, as are those of
  // another dataset and of the result itself. (Rows are kept from a table
  // without a password; of an encrypted one the search decrypts only what
  // it tests, and the rows are read as shown.)
  for (const char* password : {"", "secret"}) {
    SCOPED_TRACE(password);
    LiveDb fx(password);
    TQuery& q = fx.query;
    EXPECT_EQ(Column(q, "Price"), (std::vector<std::string>{"450", "300", "500"}));
    Session other("other");
    other.AddPassword("secret");
    TTable elsewhere(other.OpenDatabase("db", fx.dir.Path()), "adverts");
    elsewhere.Open();
    ASSERT_TRUE(elsewhere.Locate("Place", {"Zwolle"}));
    elsewhere.Edit();
    elsewhere.FieldByName("Street_nr").SetAsString("Dam 3");
    elsewhere.Post();
    ASSERT_TRUE(elsewhere.Locate("Street_nr", {"Markt 1"}));
    elsewhere.Delete();
    EXPECT_EQ(Column(q, "zp"), (std::vector<std::string>{"delftOude Delft 9", "ZwolleDam 3"}));

    // Standing on a row, the next one shows a change made meanwhile.
    q.Refresh();
    q.First();
    ASSERT_TRUE(elsewhere.Locate("Place", {"Zwolle"}));
    elsewhere.Edit();
    elsewhere.FieldByName("Price").SetAsInteger(505);
    elsewhere.Post();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a tick of the coarse clock
    q.Next();
    EXPECT_EQ(q.FieldByName("Price").AsString(), "505");

    // An edit through the result shows on the rows kept for it.
    q.Refresh();
    q.First();
    q.Edit();
    q.FieldByName("Price").SetAsInteger(455);
    q.Post();
    EXPECT_EQ(Column(q, "Price"), (std::vector<std::string>{"455", "505"}));

    // A kept row is deleted only while the record still holds what it shows.
    q.First();
    fx.table.Refresh();
    ASSERT_TRUE(fx.table.Locate("Place", {"delft"}));
    fx.table.Edit();
    fx.table.FieldByName("Street_nr").SetAsString("Oude Delft 10");
    fx.table.Post();
    EXPECT_EQ(CodeOf([&] { q.Delete(); }), err::kRecordChanged);
    EXPECT_EQ(q.RecordCount(), 2u);
    q.Refresh();
    q.Last();
    ASSERT_TRUE(fx.table.Locate("Place", {"delft"}));
    fx.table.Edit();  // another record than the one deleted
    fx.table.FieldByName("Price").SetAsInteger(460);
    fx.table.Post();
    q.Delete();
    EXPECT_EQ(Column(q, "zp"), (std::vector<std::string>{"delftOude Delft 10"}));
  }
}

TEST(QueryLiveTest, ResultsBeyondTheMemoryBudgetReadTheirRowsAsShown) {
  struct : SmallDataCache, kvtest::Fixture {
    TTable table{*db, "adverts"};
  } fx;
  fx.table.CreateTable(kvtest::AdvertSpec());
  fx.table.Open();
  for (int i = 1; i <= 200; ++i)
    kvtest::AddAdvert(fx.table, "P" + std::to_string(i % 7), "S" + std::to_string(i), i);
  const char* sql =
      "select Place, concat(Place with Street_nr) as zp, Price from adverts where price > 20 "
      "order by place, price desc";
  TQuery canned(*fx.db, "canned");
  canned.SetSQL(sql);
  canned.Open();
  std::vector<std::string> want = Column(canned, "zp");
  uint32_t budget = Engine().MaxMemoryResultSize;
  for (uint32_t b : {budget, 2000u, 1u}) {
    Engine().MaxMemoryResultSize = b;
    TQuery live(*fx.db, "live");
    live.SetRequestLive(true);
    live.SetSQL(sql);
    live.Open();
    EXPECT_EQ(Column(live, "zp"), want) << b;
    ASSERT_TRUE(live.Locate("zp", {"P3S199"})) << b;
    EXPECT_EQ(live.FieldByName("Price").AsInteger(), 199);
  }
  Engine().MaxMemoryResultSize = budget;
}

TEST(QueryLiveTest, LocateFindsTheFirstMatchInTheResultsOrder) {
  LiveDb fx;
  TQuery& q = fx.query;
  // The table is searched in file order; the row found is still the first
  // in the statement's order (Oude Delft 9 sorts before Markt 1, which was
  // stored first).
  ASSERT_TRUE(q.Locate("Place", {"DELFT"}, true));
  EXPECT_EQ(q.RecNo(), 1u);
  EXPECT_EQ(q.FieldByName("Street_nr").AsString(), "Oude Delft 9");
  ASSERT_TRUE(q.Locate("zp", {"ZwolleDam 2"}));  // a calculated column
  EXPECT_EQ(q.RecNo(), 3u);
  ASSERT_TRUE(q.Locate("Picture", {"jpeg-a"}));  // a BLOB is read from its own record
  EXPECT_EQ(q.FieldByName("Street_nr").AsString(), "Markt 1");
  ASSERT_TRUE(q.Locate("Place;Street_nr", {"delft", "Oude"}, false, true));
  EXPECT_EQ(q.RecNo(), 1u);

  EXPECT_FALSE(q.Locate("Place", {"Assen"}));  // filtered out by the WHERE
  EXPECT_EQ(q.RecNo(), 1u);
  EXPECT_FALSE(q.Eof());

  // A record deleted by another dataset is passed over.
  fx.table.Refresh();
  ASSERT_TRUE(fx.table.Locate("Street_nr", {"Oude Delft 9"}));
  fx.table.Delete();
  ASSERT_TRUE(q.Locate("Place", {"delft"}, true));
  EXPECT_EQ(q.FieldByName("Street_nr").AsString(), "Markt 1");
  EXPECT_EQ(q.RecNo(), 1u);
}

TEST(QueryLiveTest, PositionsFarDownALongResult) {
  // Far down a long result the table is read in file order, decrypting
  // only the fields searched; here the result runs against it (price
  // descending), and the row found must still be the first in the result,
  // counted without deleted records.
  EncryptedAdverts fx;
  TTable& table = fx.table;
  const int kRows = 3000;
  for (int i = 1; i <= kRows; ++i) {
    bool twin = i == 100 || i == 500;
    kvtest::AddAdvert(table, twin ? "Twin" : "Place" + std::to_string(i), "Street", i);
  }
  TQuery q(*fx.db, "q");
  q.SetRequestLive(true);
  q.SetSQL("select Place, Price from adverts order by price desc");
  q.Open();
  ASSERT_TRUE(q.Locate("Place", {"TWIN"}, true));
  EXPECT_EQ(q.FieldByName("Price").AsInteger(), 500);
  EXPECT_EQ(q.RecNo(), uint32_t(kRows - 500 + 1));

  for (int price : {2900, 1000, 300, 200}) {  // two before the row found, two after
    ASSERT_TRUE(table.Locate("Price", {std::to_string(price)}));
    table.Delete();
  }
  ASSERT_TRUE(q.Locate("Place", {"Twin"}));
  EXPECT_EQ(q.RecNo(), uint32_t(kRows - 500 + 1 - 2));
  ASSERT_TRUE(q.Locate("Place", {"Place2999"}));
  EXPECT_EQ(q.RecNo(), 2u);
  EXPECT_FALSE(q.Locate("Place", {"Place1000"}));

  // A position is reached directly, on the live result as on the table
  // (which walks there).
  uint32_t rows = q.RecordCount();
  ASSERT_TRUE(q.SetRecNo(rows - 10));
  EXPECT_EQ(q.FieldByName("Price").AsInteger(), 11);
  ASSERT_TRUE(q.SetRecNo(3));
  EXPECT_EQ(q.FieldByName("Price").AsInteger(), 2998);
  EXPECT_FALSE(q.SetRecNo(rows + 1));
  EXPECT_EQ(q.RecNo(), 3u);
  ASSERT_TRUE(table.SetRecNo(2500));
  EXPECT_EQ(table.RecNo(), 2500u);
  ASSERT_TRUE(table.SetRecNo(17));
  EXPECT_EQ(table.FieldByName("Price").AsInteger(), 17);
}

TEST(QueryLiveTest, AnUnfilteredResultHoldsExactlyTheActiveRecords) {
  // Without WHERE or ORDER BY only the records' status bytes are read,
  // past the cache where a run is not in it.
  EncryptedAdverts fx;
  TTable& table = fx.table;
  for (int i = 1; i <= 300; ++i) kvtest::AddAdvert(table, "P", "S", i);
  for (int price = 7; price <= 300; price += 7) {
    ASSERT_TRUE(table.Locate("Price", {std::to_string(price)}));
    table.Delete();
  }
  fx.db->StartTransaction();
  for (int i = 1001; i <= 1005; ++i) kvtest::AddAdvert(table, "P", "S", i);  // reuses freed slots
  std::vector<std::string> want = Column(table, "Price");

  TQuery q(*fx.db, "q");
  q.SetRequestLive(true);
  q.SetSQL("select Price from adverts");
  q.Open();
  std::vector<std::string> got = Column(q, "Price");
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), size_t(300 - 42 + 5));
  fx.db->Rollback();
}

TEST(QueryLiveTest, ScansOfAnEncryptedTableDecryptTheFieldsTheyRead) {
  // A live result's search decrypts only the blocks of the fields its WHERE
  // and sort keys read; a canned result reads whole records. Both must
  // find the same rows in the same order.
  EncryptedAdverts fx;
  TTable& table = fx.table;
  for (int i = 1; i <= 400; ++i)
    kvtest::AddAdvert(table, "P" + std::to_string(i % 13), "S" + std::to_string(i % 37),
                      i * 7 % 1000, i % 5 == 0 ? "met veranda" : "met tuin");
  for (int price : {7, 70, 700}) {
    ASSERT_TRUE(table.Locate("Price", {std::to_string(price)}));
    table.Delete();
  }
  for (const char* sql :
       {"select Id from adverts where price + 0 > 500",
        "select Id from adverts where lower(street_nr) like '%3%' order by place desc, price + 0, "
        "id",
        "select Id, concat(Place with Street_nr) as zp from adverts where text like '%veranda%' "
        "order by zp, id",
        // Calculated text as a row stores it: trailing blanks cut, empty
        // text NULL, cut to the column's length.
        "select Id, Street_nr + '  ' as s, Place + #0 + 'x' as z, IF(price > 500, '', Place) as e, "
        "CAST(Place + Street_nr + Street_nr AS VARCHAR(4)) as c from adverts where price < 600 "
        "order by id"}) {
    TQuery live(*fx.db, "live"), canned(*fx.db, "canned");
    live.SetRequestLive(true);
    live.SetSQL(sql);
    canned.SetSQL(sql);
    live.Open();
    canned.Open();
    ASSERT_TRUE(live.CanModify()) << sql;
    std::vector<std::string> got = Column(live, "Id");
    EXPECT_GT(got.size(), 10u) << sql;
    EXPECT_EQ(got, Column(canned, "Id")) << sql;
    for (size_t i = 1; i < live.Fields().size(); ++i) {
      const std::string name = live.Fields()[i].FieldName();
      std::vector<std::string> a, b;
      for (live.First(), canned.First(); !live.Eof(); live.Next(), canned.Next()) {
        a.push_back(live.FieldByName(name).IsNull() ? "<null>" : live.FieldByName(name).AsString());
        b.push_back(canned.FieldByName(name).IsNull() ? "<null>"
                                                      : canned.FieldByName(name).AsString());
      }
      EXPECT_EQ(a, b) << sql << " " << name;
    }
  }
  TQuery count(*fx.db, "count");
  count.SetSQL("select count(*) as n from adverts where lower(street_nr) = 's5'");
  count.Open();
  int expected = count.FieldByName("n").AsInteger();
  TQuery update(*fx.db, "update");
  update.SetSQL("update adverts set price = price + 1 where lower(street_nr) = 's5'");
  update.ExecSQL();
  EXPECT_EQ(update.RowsAffected(), expected);
  EXPECT_GT(expected, 5);
}

TEST(QueryLiveTest, ConstraintFailuresKeepTheEditOpen) {
  LiveDb fx;
  TQuery q(*fx.db);
  q.SetRequestLive(true);
  q.SetSQL("select Id, Place from adverts");
  q.Open();
  q.Next();
  q.Edit();
  q.FieldByName("Id").SetAsInteger(1);  // the primary key of the first row
  EXPECT_EQ(CodeOf([&] { q.Post(); }), err::kDuplicateKey);
  EXPECT_EQ(q.State(), DataSetState::kEdit);
  q.Cancel();
  EXPECT_EQ(q.FieldByName("Id").AsInteger(), 2);
}

}  // namespace
}  // namespace kv
