// The query dataset: SQL with parameters behind the dataset API, canned
// read-only results, master-detail through a data source, ExecSQL and the
// lifetime of the temporary result tables.
#include "storage/dataset/query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "table_fixture.h"
#include "test_dir.h"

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

std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    return e.Message();
  }
  return "";
}

std::vector<std::string> Column(TDataSet& d, const std::string& field) {
  std::vector<std::string> out;
  for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName(field).AsString());
  return out;
}

// A memory budget of one byte: every canned result goes to a temporary table.
struct Budget {
  uint32_t saved = Engine().MaxMemoryResultSize;
  Budget() { Engine().MaxMemoryResultSize = 1; }
  ~Budget() { Engine().MaxMemoryResultSize = saved; }
};

struct QueryDb : kvtest::Fixture {
  QueryDb() {
    TTable t(*db, "adverts");
    t.CreateTable(kvtest::AdvertSpec());
    t.Open();
    kvtest::AddAdvert(t, "Delft", "Markt 1", 300, "", "jpeg-a");
    kvtest::AddAdvert(t, "Delft", "Markt 1", 250);
    kvtest::AddAdvert(t, "Zwolle", "Dam 2", 500, "", "jpeg-b");
  }
};

TEST(QueryTest, ServesRowsThroughTheDatasetApi) {
  QueryDb fx;
  TQuery q(*fx.db);
  int opened = 0;
  q.AfterOpen = [&](TDataSet&) { ++opened; };
  q.SetSQL("select Id, Place, Price, Picture from adverts where price > :min order by price desc");
  q.ParamByName("min").SetAsInteger(200);
  q.Open();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(q.RecordCount(), 3u);
  EXPECT_EQ(Column(q, "Price"), (std::vector<std::string>{"500", "300", "250"}));
  q.Last();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("Price").AsInteger(), 250);
  q.Prior();
  EXPECT_EQ(q.RecNo(), 2u);
  EXPECT_EQ(q.FieldByName("Picture").AsString(), "jpeg-a");
  EXPECT_TRUE(q.Locate("Place", {"zwolle"}, true));
  EXPECT_EQ(q.FieldByName("Id").AsInteger(), 3);
  EXPECT_TRUE(q.FieldByName("Picture").AsBytes() ==
              std::vector<uint8_t>({'j', 'p', 'e', 'g', '-', 'b'}));

  // A new parameter value and a reopen give the new rows.
  q.Close();
  q.ParamByName("min").SetAsInteger(400);
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1u);

  // An empty result is both at its start and its end.
  q.Close();
  q.ParamByName("min").SetAsInteger(1000);
  q.Open();
  EXPECT_TRUE(q.Eof() && q.Bof() && q.IsEmpty());
}

TEST(QueryTest, ResultsThatCannotBeLiveAreReadOnly) {
  QueryDb fx;
  struct Case {
    const char* text;
    bool live;
    int64_t maxRows;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"select place, count(*) as n from adverts group by place", true, -1},
           {"select distinct place from adverts", true, -1},
           {"select place from adverts union select street_nr from adverts", true, -1},
           {"select * from adverts where id in (select id from adverts where price > 1)", true, -1},
           {"select a.* from adverts a join adverts b on a.id = b.id", true, -1},
           {"select top 2 * from adverts", true, -1},
           {"select * from adverts", true, 2},
           {"select * from adverts", false, -1}}) {
    TQuery q(*fx.db);
    q.SetRequestLive(c.live);
    q.SetMaxRowCount(c.maxRows);
    q.SetSQL(c.text);
    q.Open();
    EXPECT_FALSE(q.CanModify()) << c.text;
    EXPECT_EQ(CodeOf([&] { q.Edit(); }), err::kReadOnly) << c.text;
    EXPECT_EQ(CodeOf([&] { q.Insert(); }), err::kReadOnly) << c.text;
    EXPECT_EQ(CodeOf([&] { q.Delete(); }), err::kReadOnly) << c.text;
    EXPECT_EQ(q.State(), DataSetState::kBrowse);
  }
  TTable t(*fx.db, "adverts");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 3u);
}

TEST(QueryTest, ParametersNeedATypeAndExist) {
  QueryDb fx;
  TQuery q(*fx.db);
  q.SetSQL("select * from adverts where upper(place) = upper(:place) and price >= :min");
  ASSERT_EQ(q.Params().size(), 2u);
  q.ParamByName("PLACE").SetAsString("delft");
  EXPECT_EQ(MessageOf([&] { q.Open(); }),
            "SQL execution error - No parameter type for parameter 'min'");
  EXPECT_FALSE(q.Active());
  q.ParamByName("min").SetDataType(ftInteger);  // typed, no value: NULL
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  q.ParamByName("min").SetAsInteger(0);
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 2u);
  EXPECT_EQ(CodeOf([&] { q.ParamByName("nosuch"); }), err::kSqlExecution);
  // New text, same parameter name: the value stays.
  q.SetSQL("select * from adverts where upper(place) = upper(:place)");
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.ParamByName("place").AsString(), "delft");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 2u);

  TQuery empty(*fx.db);
  EXPECT_EQ(MessageOf([&] { empty.Open(); }), "SQL execution error - No SQL statement available");
}

TEST(QueryTest, ExecSqlCountsAndRefreshSeesChanges) {
  QueryDb fx;
  TQuery list(*fx.db);
  list.SetSQL("select id, price from adverts order by id");
  list.Open();
  list.Next();
  TQuery cmd(*fx.db);
  cmd.SetSQL("update adverts set price = price + 1 where place = 'Delft'");
  cmd.ExecSQL();
  EXPECT_EQ(cmd.RowsAffected(), 2);
  list.Refresh();
  EXPECT_EQ(list.RecNo(), 2u);
  EXPECT_EQ(list.FieldByName("price").AsInteger(), 251);

  // Open refuses a statement without rows before running it.
  TQuery wrong(*fx.db);
  wrong.SetSQL("delete from adverts");
  EXPECT_EQ(CodeOf([&] { wrong.Open(); }), err::kSqlExecution);
  EXPECT_EQ(list.RecordCount(), 3u);
  list.Refresh();
  EXPECT_EQ(list.RecordCount(), 3u);

  TQuery limited(*fx.db);
  limited.SetSQL("select * from adverts");
  limited.SetMaxRowCount(2);
  limited.Open();
  EXPECT_EQ(limited.RecordCount(), 2u);
}

TEST(QueryTest, ResultsStayInMemoryUntilTheyOutgrowIt) {
  QueryDb fx;
  Database& memory = fx.session.MemoryDatabase();
  const std::vector<std::string> pictures{"jpeg-a", "", "jpeg-b"};
  {
    TQuery q(*fx.db);
    q.SetSQL("select Place, Price, Picture from adverts");
    q.Open();
    EXPECT_TRUE(memory.TableNames().empty());
    EXPECT_EQ(Column(q, "Picture"), pictures);
    EXPECT_TRUE(q.Locate("Price", {"250"}));
    EXPECT_TRUE(q.FieldByName("Picture").IsNull());
  }

  // Past the budget the rows go to a temporary table, which goes away with
  // the result.
  Budget budget;
  {
    TQuery q(*fx.db);
    q.SetSQL("select Place, Price, Picture from adverts");
    q.Open();
    EXPECT_EQ(memory.TableNames().size(), 1u);
    EXPECT_EQ(Column(q, "Picture"), pictures);
    q.Close();
    EXPECT_TRUE(memory.TableNames().empty());
    q.Open();
  }
  EXPECT_TRUE(memory.TableNames().empty());

  // With a private folder the results are written there instead, in this
  // user's folder below it.
  kvtest::TestDir privateDir;
  fx.session.SetPrivateDir(privateDir.Path());
  const std::string folder = privateDir.File("karvelin-" + std::to_string(::geteuid()));
  TQuery q(*fx.db);
  q.SetSQL("select * from adverts");
  q.Open();
  EXPECT_TRUE(memory.TableNames().empty());
  EXPECT_EQ(fx.session.OpenDatabase("check", folder).TableNames().size(), 1u);
  q.Close();
  EXPECT_TRUE(fx.session.OpenDatabase("check", folder).TableNames().empty());
}

// What a result spilled to disk leaves for other users to read: its folder
// is this user's alone, its files too, under names nobody can guess, and the
// rows of an encrypted table stay encrypted in them.
TEST(QueryTest, SpilledResultsArePrivateAndEncryptedLikeTheirSource) {
  kvtest::Fixture fx;
  {
    TTable t(*fx.db, "adverts");
    fx.session.AddPassword("geheim");
    t.CreateTable(kvtest::AdvertSpec("geheim"));
    t.Open();
    kvtest::AddAdvert(t, "Zwolle", "Dam 2", 500, "Ruime woning", "jpeg-b");
  }
  Budget budget;
  kvtest::TestDir privateDir;
  fx.session.SetPrivateDir(privateDir.Path());
  TQuery q(*fx.db);
  q.SetSQL("select Place, Text, Picture from adverts");
  q.Open();
  EXPECT_EQ(q.FieldByName("Text").AsString(), "Ruime woning");

  const std::string folder = privateDir.File("karvelin-" + std::to_string(::geteuid()));
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("__kvq_", 0) != 0) continue;
    files.push_back(name);
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << name;
    // The process id, then 64 random bits in hexadecimal.
    const std::string pid = "__kvq_" + std::to_string(::getpid()) + "_";
    EXPECT_EQ(name.rfind(pid, 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", pid.size()), pid.size() + 16) << name;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("Zwolle"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("Ruime"), std::string::npos) << name;
  }
  EXPECT_EQ(files.size(), 3u);  // data, index and blob file
  q.Close();
  for (const auto& name : files) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
}

// A spilled result's rows are written to its files only as its caches let
// go of them or when the result is handed on: with caches of a few units,
// sort runs on disk and no table kept open after use, every row (texts,
// pictures) must still come back as it went in.
TEST(QueryTest, SpilledResultsComeBackWholeThroughSmallCaches) {
  kvtest::Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(kvtest::AdvertSpec());
  t.Open();
  fx.db->StartTransaction();
  for (int i = 0; i < 300; ++i)
    kvtest::AddAdvert(t, "Place " + std::to_string(i % 17), "Street " + std::to_string(i),
                      (i * 37) % 1000, std::string(size_t(i % 50), 't'),
                      i % 3 ? "jpeg-" + std::to_string(i) : "");
  fx.db->Commit();
  auto rows = [&](TDataSet& d) {
    std::vector<std::string> out;
    for (d.First(); !d.Eof(); d.Next())
      out.push_back(d.FieldByName("Id").AsString() + "|" + d.FieldByName("Street_nr").AsString() +
                    "|" + d.FieldByName("Text").AsString() + "|" +
                    d.FieldByName("Picture").AsString());
    return out;
  };
  const char* sql = "select Id, Street_nr, Text, Picture from adverts order by Price desc, Id";
  TQuery inMemory(*fx.db);
  inMemory.SetSQL(sql);
  inMemory.Open();
  std::vector<std::string> expected = rows(inMemory);
  ASSERT_EQ(expected.size(), 300u);

  EngineSettings saved = Engine();
  Engine().MaxTableDataBufferCount = 2;
  Engine().MaxTableIndexBufferCount = 4;
  Engine().MaxTableBlobBufferCount = 2;
  Engine().MaxParkedTables = 0;
  Engine().MaxMemoryResultSize = 2000;
  kvtest::TestDir privateDir;
  fx.session.SetPrivateDir(privateDir.Path());
  TQuery spilled(*fx.db);
  spilled.SetSQL(sql);
  try {
    spilled.Open();
    EXPECT_EQ(rows(spilled), expected);
  } catch (...) {
    Engine() = saved;
    throw;
  }
  Engine() = saved;
}

// At the first spill of a session the tables that ended processes left in
// the folder are removed; those of live processes and other files stay.
TEST(QueryTest, FirstSpillSweepsTheTablesOfEndedProcesses) {
  QueryDb fx;
  Budget budget;
  kvtest::TestDir privateDir;
  const std::string folder = privateDir.File("karvelin-" + std::to_string(::geteuid()));
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string stale = "__kvq_" + std::to_string(ended) + "_0123456789abcdef";
  const std::vector<std::string> kept = {
      "__kvq_" + std::to_string(::getppid()) + "_fedcba9876543210.dat",
      "__kvq_x_0123456789abcdef.dat", "notes.dat"};
  for (const std::string& name : {stale + ".dat", stale + ".idx", stale + ".blb"})
    std::ofstream(folder + "/" + name) << "x";
  for (const std::string& name : kept) std::ofstream(folder + "/" + name) << "x";
  fx.session.SetPrivateDir(privateDir.Path());
  TQuery q(*fx.db);
  q.SetSQL("select * from adverts");
  q.Open();
  for (const char* ext : {".dat", ".idx", ".blb"})
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + stale + ext)) << ext;
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
}

// A per-user folder that is not safely this user's own is refused, not
// used: a symbolic link, someone else's folder, one others may write to.
// One that others may only read is taken back to 0700.
TEST(QueryTest, SpillRefusesAFolderItCannotTrust) {
  Budget budget;
  const std::string user = "karvelin-" + std::to_string(::geteuid());
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const kvtest::TestDir& elsewhere)> make;
    bool refused;
  } cases[] = {
      {"symbolic link",
       [](const std::string& folder, const kvtest::TestDir& elsewhere) {
         ASSERT_EQ(::symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
       },
       true},
      {"writable by others",
       [](const std::string& folder, const kvtest::TestDir&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
       },
       true},
      {"a file",
       [](const std::string& folder, const kvtest::TestDir&) { std::ofstream(folder) << "x"; },
       true},
      {"readable by others",
       [](const std::string& folder, const kvtest::TestDir&) {
         ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryDb fx;
    kvtest::TestDir privateDir, elsewhere;
    const std::string folder = privateDir.File(user);
    c.make(folder, elsewhere);
    fx.session.SetPrivateDir(privateDir.Path());
    TQuery q(*fx.db);
    q.SetSQL("select * from adverts");
    if (c.refused) {
      EXPECT_EQ(CodeOf([&] { q.Open(); }), err::kAccessDenied);
      EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
      continue;
    }
    q.Open();
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  // Someone else's folder: only root can make one to try.
  if (::geteuid() != 0) return;
  QueryDb fx;
  kvtest::TestDir privateDir;
  const std::string folder = privateDir.File(user);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
  fx.session.SetPrivateDir(privateDir.Path());
  TQuery q(*fx.db);
  q.SetSQL("select * from adverts");
  EXPECT_EQ(CodeOf([&] { q.Open(); }), err::kAccessDenied);
}

// A Locate that finds nothing leaves every kind of dataset on the record it
// stood on, without events, and it goes on from there.
TEST(QueryTest, LocateThatFindsNothingStaysPut) {
  QueryDb fx;
  TTable table(*fx.db, "adverts");
  table.SetIndexName("ByPrice");
  TQuery inMemory(*fx.db), inTable(*fx.db), live(*fx.db);
  for (TQuery* q : {&inMemory, &inTable, &live})
    q->SetSQL("select Id, Place, Price from adverts order by Price");
  live.SetRequestLive(true);
  table.Open();
  inMemory.Open();
  live.Open();
  {
    struct Budget {
      uint32_t saved = Engine().MaxMemoryResultSize;
      Budget() { Engine().MaxMemoryResultSize = 1; }
      ~Budget() { Engine().MaxMemoryResultSize = saved; }
    } budget;
    inTable.Open();
  }
  ASSERT_FALSE(fx.session.MemoryDatabase().TableNames().empty());
  ASSERT_TRUE(live.CanModify());
  const std::pair<const char*, TDataSet*> cases[] = {{"table", &table},
                                                     {"canned in memory", &inMemory},
                                                     {"canned in a table", &inTable},
                                                     {"live", &live}};
  for (auto [what, d] : cases) {
    d->First();
    d->Next();  // prices 250, 300, 500
    ASSERT_EQ(d->FieldByName("Price").AsInteger(), 300) << what;
    int events = 0;
    d->AfterScroll = [&](TDataSet&) { ++events; };
    d->AddDataChangeListener(&events, [&](TDataSet&) { ++events; });
    EXPECT_FALSE(d->Locate("Place", {"Assen"})) << what;
    EXPECT_EQ(d->FieldByName("Price").AsInteger(), 300) << what;
    EXPECT_EQ(d->RecNo(), 2u) << what;
    EXPECT_FALSE(d->Eof() || d->Bof()) << what;
    EXPECT_EQ(events, 0) << what;
    d->RemoveDataChangeListeners(&events);
    d->AfterScroll = nullptr;
    d->Next();
    EXPECT_EQ(d->FieldByName("Price").AsInteger(), 500) << what;
  }
}

TEST(QueryTest, DetailFollowsItsMaster) {
  QueryDb fx;
  TQuery objects(*fx.db, "qryObj");
  objects.SetSQL(
      "select distinct place, street_nr, upper(place + street_nr) as key from adverts order by "
      "key");
  TDataSource ds;
  ds.SetDataSet(&objects);

  TQuery detail(*fx.db, "qryAllImg");
  detail.SetSQL(
      "select id, price from adverts where upper(place + street_nr) = upper(:key) order by id");
  detail.SetDataSource(&ds);
  int reopened = 0;
  detail.AfterOpen = [&](TDataSet&) { ++reopened; };
  objects.Open();
  detail.Open();
  EXPECT_EQ(Column(detail, "id"), (std::vector<std::string>{"1", "2"}));
  objects.Next();
  EXPECT_EQ(Column(detail, "id"), (std::vector<std::string>{"3"}));
  // Moving within rows of the same key does not run the query again.
  int before = reopened;
  objects.Next();  // already at the end
  EXPECT_EQ(reopened, before);
  objects.Close();
  EXPECT_TRUE(detail.IsEmpty());
}

// A query whose text stays the same is parsed and bound once, yet every
// run sees its own parameter values, plans anew and reads the tables as
// they are then; a closed query holds no table.
TEST(QueryTest, RunsAgainWithNewValuesOnTheTablesAsTheyAreNow) {
  QueryDb fx;
  TQuery q(*fx.db);
  q.SetSQL(
      "select place, price from adverts where price >= :min and price in "
      "(select price from adverts where upper(place) = upper(:place))");
  q.ParamByName("min").SetAsInteger(0);
  q.ParamByName("place").SetAsString("delft");
  q.Open();
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"300", "250"}));
  EXPECT_NE(q.Plan().find("(2 records)"), std::string::npos) << q.Plan();
  q.Close();
  // The sub-select's rows of the last run are not this run's.
  q.ParamByName("place").SetAsString("zwolle");
  q.Open();
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"500"}));
  EXPECT_NE(q.Plan().find("(1 records)"), std::string::npos) << q.Plan();
  q.Close();

  // The table made anew with its fields in another order.
  TQuery cmd(*fx.db);
  cmd.SetSQL(
      "DROP TABLE adverts; CREATE TABLE adverts (Street VARCHAR(10), Price INTEGER, Id INTEGER, "
      "Place VARCHAR(20)); INSERT INTO adverts VALUES ('Dam 2', 700, 1, 'Zwolle')");
  cmd.ExecSQL();
  q.Open();
  EXPECT_EQ(Column(q, "place"), (std::vector<std::string>{"Zwolle"}));
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"700"}));
  q.Close();
  cmd.SetSQL("DROP TABLE adverts");
  cmd.ExecSQL();
  EXPECT_EQ(CodeOf([&] { q.Open(); }), err::kTableNotFound);

  // A parameter of another type types its result column anew.
  cmd.SetSQL("CREATE TABLE one (x INTEGER); INSERT INTO one VALUES (1)");
  cmd.ExecSQL();
  TQuery typed(*fx.db);
  typed.SetSQL("select :v as v from one");
  typed.ParamByName("v").SetAsString("8");
  typed.Open();
  EXPECT_EQ(typed.FieldByName("v").DataType(), ftString);
  typed.Close();
  typed.ParamByName("v").SetDataType(ftInteger);
  typed.ParamByName("v").SetAsInteger(8);
  typed.Open();
  EXPECT_EQ(typed.FieldByName("v").DataType(), ftInteger);
  EXPECT_EQ(typed.FieldByName("v").AsInteger(), 8);
}

// A live result takes the parsed statement with it; a canned run of the
// same text afterwards binds the text afresh instead of reaching into the
// statement that went (found by the address sanitizer when it did).
TEST(QueryTest, CannedRunAfterALiveOneBindsAfresh) {
  QueryDb fx;
  TQuery q(*fx.db);
  q.SetSQL("select place, price from adverts where price >= :min");
  q.ParamByName("min").SetAsInteger(260);
  q.Open();
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"300", "500"}));
  q.Close();
  q.SetRequestLive(true);
  q.Open();
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"300", "500"}));
  q.Close();
  q.SetRequestLive(false);
  q.ParamByName("min").SetAsInteger(400);
  q.Open();
  EXPECT_EQ(Column(q, "price"), (std::vector<std::string>{"500"}));
}

TEST(QueryTest, PlanNamesHowEachConditionWasRead) {
  QueryDb fx;
  TQuery q(*fx.db);
  q.SetSQL("select * from adverts where price = 300 and text is null");
  q.Open();
  EXPECT_NE(q.Plan().find("price = 300 : OPTIMIZED"), std::string::npos) << q.Plan();
  EXPECT_NE(q.Plan().find("text IS NULL : UN-OPTIMIZED"), std::string::npos) << q.Plan();
  EXPECT_EQ(q.RecordCount(), 1u);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(QueryTest, LongStatementsReportProgressAndCanBeStopped) {
  kvtest::Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(kvtest::AdvertSpec());
  t.Open();
  for (int i = 0; i < 300; ++i) kvtest::AddAdvert(t, "Ede", "Dorpsstraat " + std::to_string(i), i);
  TQuery q(*fx.db);
  std::vector<int> seen;
  int stopAt = 101;
  q.OnQueryProgress = [&](TQuery&, int percent, bool& abort) {
    seen.push_back(percent);
    abort = percent >= stopAt;
  };
  for (bool live : {false, true}) {
    seen.clear();
    q.SetRequestLive(live);
    q.SetSQL("select * from adverts where price mod 7 = 0");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 43u);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    q.Close();
  }

  // Stopped while it still searches, an UPDATE has changed nothing.
  stopAt = 20;
  q.SetSQL("update adverts set price = price + 1000");
  EXPECT_EQ(MessageOf([&] { q.ExecSQL(); }), "SQL execution error - The statement was aborted");
  EXPECT_LT(seen.back(), 50);
  q.OnQueryProgress = nullptr;
  q.SetSQL("select count(*) as n from adverts where price >= 1000");
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 0);
}

}  // namespace
}  // namespace kv
