// kv_data_bench: what one move in the object list costs. The main window
// runs three queries for the new current object: its adverts, its price
// history and the pictures of its first advert. This times the three
// together on a demo database of about a million adverts, for a sample of
// objects, and prints the median:
//
//   current_object: ours=<ms> sqlite=<ms> ratio=<ours/sqlite>
//
// The demo database is made once (kvdemo's generator, one picture per
// advert) into a cache folder and reused; SQLite gets the same adverts and
// pictures, with an index on the upper-cased place and street, in a file
// beside it. Building either is not timed.
//
// Options: --adverts N (default 1000000), --samples N (default 200),
// --cache DIR (default bench-cache beside the bin folder), --no-sqlite,
// --plan (print our plan of each query once).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database_settings.h"
#include "data/schema.h"
#include "platform/special_folders.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"
#include "tools/demo/random.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The main window's statements, line breaks included.
const char kAdvertsSql[] =
    "select * from IOZ_txt \n"
    "where UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( :place) ";
const char kPriceSql[] =
    "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
    "MinOfRetrieved_on, IOZ_txt.Price\n"
    "FROM IOZ_txt\n"
    "where UPPER(place)= UPPER(:place) and UPPER(street_nr)= UPPER(:street_nr)\n"
    "GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, IOZ_txt.Price\n"
    "ORDER BY MinOfRetrieved_on";
const char kPicturesSql[] = "Select * from IOZ_img where IOZ_txt_id=:id";

// The average number of adverts kvdemo gives an object.
constexpr double kAdvertsPerObject = 2.48;

struct Options {
  long long adverts = 1000000;
  int samples = 200;
  std::string cache;
  bool sqlite = true;
  bool plan = false;
};

struct Object {
  std::string place, streetNr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string DefaultCache() {
  return (std::filesystem::path(kv::platform::SpecialFolders::ProgramFolder()) / ".." /
          "bench-cache")
      .lexically_normal()
      .string();
}

// ---- ours ----

void MakeDemo(const std::string& folder, const Options& o) {
  std::string building = folder + ".building";
  std::filesystem::remove_all(building);
  std::filesystem::create_directories(building);
  kv::Session s("bench_maker");
  kv::demo::DemoOptions d;
  d.objects = int(double(o.adverts) / kAdvertsPerObject + 0.5);
  d.picturesPerAdvert = 1;
  d.password = kv::data::DefaultTablePassword();
  s.AddPassword(d.password);
  std::fprintf(stderr, "current_object: making a demo database of %d objects in %s (once)\n",
               d.objects, folder.c_str());
  kv::demo::GenerateDemoDatabase(s.OpenDatabase("db_kv", building), d);
  std::filesystem::rename(building, folder);
}

std::vector<Object> SampleObjects(kv::Database& db, int samples) {
  kv::TTable t(db, kv::data::kIozAddinfo);
  t.Open();
  uint32_t n = t.RecordCount();
  kv::demo::Random rnd(42);
  std::vector<uint32_t> picks;
  for (int i = 0; i < samples && n; ++i) picks.push_back(uint32_t(rnd.Range(0, int(n) - 1)));
  std::sort(picks.begin(), picks.end());
  std::vector<Object> objects;
  uint32_t at = 0;
  size_t next = 0;
  for (t.First(); !t.Eof() && next < picks.size(); t.Next(), ++at)
    while (next < picks.size() && picks[next] == at) {
      objects.push_back({t.FieldByName("Place").AsString(), t.FieldByName("Street_nr").AsString()});
      ++next;
    }
  kv::demo::Random shuffle(7);
  for (size_t i = objects.size(); i > 1; --i)
    std::swap(objects[i - 1], objects[size_t(shuffle.Next() % i)]);
  return objects;
}

// The current-object handler's three reloads; returns the rows read, so
// nothing is optimised away.
size_t CurrentObjectOurs(kv::TQuery& adverts, kv::TQuery& prices, kv::TQuery& pictures,
                         const Object& o) {
  size_t rows = 0;
  adverts.DisableControls();
  adverts.Close();
  adverts.ParamByName("place").SetAsString(o.place);
  adverts.ParamByName("Street_nr").SetAsString(o.streetNr);
  adverts.Open();
  adverts.EnableControls();
  rows += adverts.RecordCount();

  prices.DisableControls();
  prices.Close();
  prices.ParamByName("place").SetAsString(o.place);
  prices.ParamByName("street_nr").SetAsString(o.streetNr);
  prices.Open();
  prices.EnableControls();
  rows += prices.RecordCount();

  pictures.DisableControls();
  pictures.Close();
  adverts.First();
  pictures.ParamByName("id").SetAsLargeInt(adverts.Eof() ? 0
                                                         : adverts.FieldByName("Id").AsInteger());
  pictures.Open();
  pictures.EnableControls();
  // The photo pane shows the first picture.
  if (!pictures.Eof()) rows += pictures.FieldByName("Picture").AsBytes().size() > 0;
  return rows;
}

// ---- SQLite ----

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite: cannot open " + path);
  }
  ~Sqlite() { sqlite3_close(db_); }
  sqlite3* operator*() const { return db_; }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + m);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* operator*() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

void MakeSqlite(const std::string& path, kv::Database& db) {
  std::string building = path + ".building";
  std::filesystem::remove(building);
  std::fprintf(stderr, "current_object: copying the adverts and pictures to SQLite (once)\n");
  {
    Sqlite lite(building);
    lite.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    lite.Exec(
        "CREATE TABLE IOZ_txt (Id INTEGER PRIMARY KEY, Site TEXT, Retrieved_on REAL, Price TEXT, "
        "Place TEXT, Street_nr TEXT, Picture TEXT, Text TEXT, Unit TEXT, KK TEXT, Section TEXT, "
        "Type TEXT, Norm_Id INTEGER);"
        "CREATE TABLE IOZ_img (Id INTEGER PRIMARY KEY, IOZ_txt_id INTEGER, Picture BLOB);");
    lite.Exec("BEGIN");
    {
      Statement ins(*lite, "INSERT INTO IOZ_txt VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
      kv::TTable t(db, kv::data::kIozTxt);
      t.Open();
      const char* text[] = {"Site", nullptr, "Price", "Place",   "Street_nr", "Picture",
                            "Text", "Unit",  "KK",    "Section", "Type"};
      for (t.First(); !t.Eof(); t.Next()) {
        sqlite3_reset(*ins);
        sqlite3_bind_int64(*ins, 1, t.FieldByName("Id").AsInteger());
        for (int i = 0; i < 11; ++i)
          if (text[i] && !t.FieldByName(text[i]).IsNull())
            BindText(*ins, i + 2, t.FieldByName(text[i]).AsString());
          else
            sqlite3_bind_null(*ins, i + 2);
        sqlite3_bind_double(*ins, 3, t.FieldByName("Retrieved_on").AsDateTime());
        sqlite3_bind_null(*ins, 13);
        if (sqlite3_step(*ins) != SQLITE_DONE) throw std::runtime_error("sqlite: insert failed");
      }
    }
    {
      Statement ins(*lite, "INSERT INTO IOZ_img VALUES (?,?,?)");
      kv::TTable t(db, kv::data::kIozImg);
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) {
        sqlite3_reset(*ins);
        sqlite3_bind_int64(*ins, 1, t.FieldByName("Id").AsInteger());
        sqlite3_bind_int64(*ins, 2, t.FieldByName("IOZ_txt_id").AsInteger());
        auto bytes = t.FieldByName("Picture").AsBytes();
        sqlite3_bind_blob(*ins, 3, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(*ins) != SQLITE_DONE) throw std::runtime_error("sqlite: insert failed");
      }
    }
    lite.Exec("COMMIT");
    // The peer of our NOCASE index: the statements compare upper-cased texts.
    lite.Exec(
        "CREATE INDEX ByPlaceStreet ON IOZ_txt (upper(Place), upper(Street_nr));"
        "CREATE INDEX IOZ_txt_id ON IOZ_img (IOZ_txt_id); ANALYZE;");
  }
  std::filesystem::rename(building, path);
}

size_t CurrentObjectSqlite(sqlite3_stmt* adverts, sqlite3_stmt* prices, sqlite3_stmt* pictures,
                           const Object& o) {
  size_t rows = 0;
  int64_t firstId = 0;
  sqlite3_reset(adverts);
  BindText(adverts, 1, o.streetNr);
  BindText(adverts, 2, o.place);
  // Ordered as our result is: by Id, which is how the first advert is picked.
  while (sqlite3_step(adverts) == SQLITE_ROW) {
    if (rows == 0) firstId = sqlite3_column_int64(adverts, 0);
    for (int c = 0; c < sqlite3_column_count(adverts); ++c) sqlite3_column_bytes(adverts, c);
    ++rows;
  }
  sqlite3_reset(prices);
  BindText(prices, 1, o.place);
  BindText(prices, 2, o.streetNr);
  while (sqlite3_step(prices) == SQLITE_ROW) ++rows;
  sqlite3_reset(pictures);
  sqlite3_bind_int64(pictures, 1, firstId);
  bool first = true;
  while (sqlite3_step(pictures) == SQLITE_ROW) {
    sqlite3_column_int64(pictures, 0);
    if (first) rows += sqlite3_column_bytes(pictures, 2) > 0;
    first = false;
  }
  return rows;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--adverts") {
      const char* v = value();
      if (!v || (o.adverts = std::atoll(v)) < 10) return false;
    } else if (a == "--samples") {
      const char* v = value();
      if (!v || (o.samples = std::atoi(v)) < 1) return false;
    } else if (a == "--cache") {
      const char* v = value();
      if (!v) return false;
      o.cache = v;
    } else if (a == "--no-sqlite") {
      o.sqlite = false;
    } else if (a == "--plan") {
      o.plan = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: kv_data_bench [--adverts N] [--samples N] [--cache DIR] [--no-sqlite] [--plan]\n");
    return 2;
  }
  if (o.cache.empty()) o.cache = DefaultCache();
  try {
    // The viewer opens local databases with large files on; the demo is
    // made the same way, so both agree on the lock offsets.
    kv::Engine().LargeFileSupport = true;
    std::string folder = o.cache + "/current_object_" + std::to_string(o.adverts);
    if (!std::filesystem::exists(folder + "/IOZ_txt.dat")) {
      std::filesystem::create_directories(o.cache);
      MakeDemo(folder, o);
    }

    kv::Session session("db_session");
    session.AddPassword(kv::data::DefaultTablePassword());
    kv::Database& db = session.OpenDatabase("db_kv", folder);
    std::vector<Object> objects = SampleObjects(db, o.samples);

    // The main window holds the advert and picture tables open the whole
    // run (its record counts in the status bar), so their files and caches
    // stay open between the queries.
    kv::TTable tblIOZ(db, kv::data::kIozTxt), tblImg(db, kv::data::kIozImg);
    tblIOZ.Open();
    tblImg.Open();
    kv::TQuery adverts(db, "qryIOZ"), prices(db, "qryPrice"), pictures(db, "qryImg");
    adverts.SetSQL(kAdvertsSql);
    prices.SetSQL(kPriceSql);
    pictures.SetSQL(kPicturesSql);
    pictures.ParamByName("id").SetDataType(kv::ftLargeInt);

    // One warm-up pass, as the window has run these before the person moves.
    size_t check = 0;
    for (const auto& obj : objects) check += CurrentObjectOurs(adverts, prices, pictures, obj);
    if (o.plan) {
      std::printf(
          "plan of the adverts query:\n%s\nplan of the price query:\n%s\nplan of the picture "
          "query:\n%s\n",
          adverts.Plan().c_str(), prices.Plan().c_str(), pictures.Plan().c_str());
    }
    std::vector<double> ours;
    for (const auto& obj : objects) {
      auto start = Clock::now();
      check += CurrentObjectOurs(adverts, prices, pictures, obj);
      ours.push_back(Ms(Clock::now() - start));
    }
    double oursMs = Median(ours);

    if (!o.sqlite) {
      std::printf("current_object: ours=%.3f ms\n", oursMs);
      return check ? 0 : 1;
    }
    std::string litePath = folder + ".sqlite";
    if (!std::filesystem::exists(litePath)) MakeSqlite(litePath, db);
    Sqlite lite(litePath);
    Statement a(*lite,
                "select * from IOZ_txt where upper(street_nr)=upper(?1) and upper(place)=upper(?2) "
                "order by Id");
    Statement p(
        *lite,
        "SELECT DISTINCT Place, Street_nr, Min(Retrieved_on) AS MinOfRetrieved_on, Price FROM "
        "IOZ_txt where upper(place)=upper(?1) and upper(street_nr)=upper(?2) GROUP BY Place, "
        "Street_nr, Price ORDER BY MinOfRetrieved_on");
    Statement i(*lite, "Select * from IOZ_img where IOZ_txt_id=?1");
    for (const auto& obj : objects) check += CurrentObjectSqlite(*a, *p, *i, obj);
    std::vector<double> theirs;
    for (const auto& obj : objects) {
      auto start = Clock::now();
      check += CurrentObjectSqlite(*a, *p, *i, obj);
      theirs.push_back(Ms(Clock::now() - start));
    }
    double sqliteMs = Median(theirs);
    std::printf("current_object: ours=%.3f ms sqlite=%.3f ms ratio=%.2f\n", oursMs, sqliteMs,
                sqliteMs > 0 ? oursMs / sqliteMs : 0.0);
    return check ? 0 : 1;
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "current_object: %s\n", e.Display().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "current_object: %s\n", e.what());
  }
  return 1;
}
