// The program's own statements on a demo-sized database, ours against
// SQLite holding the same rows with equivalent indexes:
//   object_list    the object list with a place range, a date range and a
//                  sort (opened as the program opens it, live requested),
//                  every row read
//   advert_lookup  the adverts of one object (UPPER(...) = UPPER(:param))
//   price_history  the price history GROUP BY of one object
//   count_scan     count(*) with a condition no index serves
//   join10         a chain of ten joined tables (2,000 rows each), written
//                  in an order in which no table meets the one before it
//   top10_adverts  the ten latest adverts: ORDER BY with TOP 10 / LIMIT 10
//   sort_pictures  not against SQLite: the peak memory of SELECT * FROM
//                  IOZ_img ORDER BY id, every row read, on a demo database
//                  with pictures, against the memory budget and the
//                  pictures' size, and its time; distinct_pictures and
//                  union_pictures the same for a DISTINCT and a UNION over
//                  the pictures, group_adverts for a GROUP BY of every
//                  advert and spill_adverts for a result of every advert
// Each prints "case: ours=<ms> sqlite=<ms> ratio=<ours/sqlite>" (medians),
// then our plan for the statement.
//
// The databases are made once and kept (default build/bench-data/): our
// tables by the demo generator, without pictures and without a table
// password, so both sides read plain pages; SQLite's copy from ours.
//
//   kv_sql_bench [--objects N] [--data DIR] [--runs N] [--lookups N] [--only CASE]
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "storage/format/date_time.h"
#include "tools/demo/demo_generator.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  int objects = 400000;  // about 1,000,000 adverts
  std::string data;
  int runs = 5;
  int lookups = 200;
  std::string only;  // run just this case
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <class Fn>
double TimedMs(Fn&& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The statements, in both dialects. Ours are the program's texts.
const char kObjectList[] =
    "SELECT Place, Street_nr,ZipCode, Last_Found_on, WOZ_ObjectId,First_Retrieved,Sectie,"
    "Changed_on,Sold_on,concat(Place with Street_nr) AS zp, key FROM IOZ_AddInfo "
    " where ifnull(place then '' else place) between 'A' and 'Hzz' and ifnull(street_nr then '' "
    "else lower(street_nr)) between '' and 'zz' and ifnull(zipcode then '' else zipcode) between "
    "'' and 'zz' and (( first_retrieved between '2019-01-01' and '2021-12-31') ) "
    "ORDER BY Place, First_Retrieved DESC NOCASE";
const char kObjectListSqlite[] =
    "SELECT Place, Street_nr,ZipCode, Last_Found_on, WOZ_ObjectId,First_Retrieved,Sectie,"
    "Changed_on,Sold_on,Place || Street_nr AS zp, key FROM IOZ_AddInfo "
    " where ifnull(place, '') between 'A' and 'Hzz' and ifnull(lower(street_nr), '') between '' "
    "and 'zz' and ifnull(zipcode, '') between '' and 'zz' and (( first_retrieved between "
    "'2019-01-01' and '2021-12-31') ) ORDER BY Place, First_Retrieved COLLATE NOCASE DESC";
const char kAdverts[] =
    "select * from IOZ_txt where UPPER(street_nr)= UPPER(:Street_nr) and UPPER(place)=UPPER( "
    ":place) ";
const char kAdvertsSqlite[] =
    "select * from IOZ_txt where UPPER(street_nr)= UPPER(?1) and UPPER(place)=UPPER(?2)";
const char kPrices[] =
    "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
    "MinOfRetrieved_on, IOZ_txt.Price FROM IOZ_txt where UPPER(place)= UPPER(:place) and "
    "UPPER(street_nr)= UPPER(:street_nr) GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, "
    "IOZ_txt.Price ORDER BY MinOfRetrieved_on";
const char kPricesSqlite[] =
    "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
    "MinOfRetrieved_on, IOZ_txt.Price FROM IOZ_txt where UPPER(place)= UPPER(?1) and "
    "UPPER(street_nr)= UPPER(?2) GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, IOZ_txt.Price "
    "ORDER BY MinOfRetrieved_on";
const char kCount[] = "SELECT count(*) FROM IOZ_txt WHERE Price LIKE '%k.k.%' and Site <> 'x'";
const char kCountSqlite[] =
    "SELECT count(*) FROM IOZ_txt WHERE Price LIKE '%k.k.%' and Site <> 'x'";
const char kTop[] = "SELECT TOP 10 * FROM IOZ_txt ORDER BY Retrieved_on DESC, Id";
const char kTopSqlite[] = "SELECT * FROM IOZ_txt ORDER BY Retrieved_on DESC, Id LIMIT 10";

constexpr int kJoinTables = 10;
constexpr int kJoinRows = 2000;

// The ten-table join: j1.nxt = j2.id, j2.nxt = j3.id, ... written with the
// odd tables first, so that read in FROM order no table meets the one
// before it. Both dialects take the same text.
std::string JoinSql() {
  std::string from, where;
  for (int i = 1; i <= kJoinTables; i += 2)
    from += (from.empty() ? "j" : ", j") + std::to_string(i);
  for (int i = 2; i <= kJoinTables; i += 2) from += ", j" + std::to_string(i);
  for (int i = 1; i < kJoinTables; ++i)
    where += (where.empty() ? "j" : " AND j") + std::to_string(i) + ".nxt = j" +
             std::to_string(i + 1) + ".id";
  return "SELECT COUNT(*), MAX(j" + std::to_string(kJoinTables) + ".v) FROM " + from + " WHERE " +
         where;
}

// --- SQLite side -----------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // SQLite's default page cache (2 MB), about what our record caches hold.
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
  }
  ~Sqlite() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
    return s;
  }
  // Steps through every row reading every column, as a grid would.
  static uint64_t ReadAll(sqlite3_stmt* s) {
    uint64_t n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) n += uint64_t(sqlite3_column_bytes(s, c));
      ++n;
    }
    sqlite3_reset(s);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

// --- building the data -----------------------------------------------------

void MakeOurs(const std::string& dir, int objects) {
  fs::create_directories(dir);
  Session session("bench-make");
  Database& db = session.OpenDatabase("make", dir);
  demo::DemoOptions o;
  o.objects = objects;
  o.picturesPerAdvert = 0;
  o.batchObjects = 5000;
  std::fprintf(stderr, "kv_sql_bench: making a demo database of %d objects in %s\n", objects,
               dir.c_str());
  demo::DemoStats stats = demo::GenerateDemoDatabase(db, o);
  std::fprintf(stderr, "kv_sql_bench: %d objects, %d adverts\n", stats.objects, stats.adverts);
}

std::string FieldText(TField& f) {
  if (f.IsNull()) return {};
  if (f.DataType() == ftTimestamp) return FormatTimestamp(f.AsDateTime());
  return f.AsString();
}

// Copies one of our tables into SQLite, every field as text (dates in the
// sortable "yyyy-mm-dd hh:mm:ss" form), NULL for empty.
void CopyTable(Database& ours, Sqlite& sqlite, const std::string& table) {
  TTable t(ours, table);
  t.Open();
  std::string columns, marks;
  for (size_t i = 0; i < t.Fields().size(); ++i) {
    std::string name = t.Fields()[i].FieldName();
    columns += (i ? ", \"" : "\"") + name + "\"";
    marks += i ? ", ?" : "?";
  }
  sqlite.Exec("CREATE TABLE \"" + table + "\" (" + columns + ")");
  sqlite3_stmt* insert =
      sqlite.Prepare(("INSERT INTO \"" + table + "\" VALUES (" + marks + ")").c_str());
  sqlite.Exec("BEGIN");
  for (t.First(); !t.Eof(); t.Next()) {
    for (size_t i = 0; i < t.Fields().size(); ++i) {
      TField& f = t.Fields()[i];
      if (f.IsNull()) {
        sqlite3_bind_null(insert, int(i + 1));
      } else if (f.DataType() == ftInteger || f.DataType() == ftLargeInt) {
        sqlite3_bind_int64(insert, int(i + 1), f.AsLargeInt());
      } else {
        std::string text = FieldText(f);
        sqlite3_bind_text(insert, int(i + 1), text.data(), int(text.size()), SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
    sqlite3_reset(insert);
  }
  sqlite.Exec("COMMIT");
  sqlite3_finalize(insert);
}

void MakeSqlite(Database& ours, const std::string& path) {
  std::fprintf(stderr, "kv_sql_bench: copying the tables to SQLite\n");
  std::string building = path + ".building";
  fs::remove(building);
  {
    Sqlite sqlite(building);
    CopyTable(ours, sqlite, "IOZ_AddInfo");
    CopyTable(ours, sqlite, "IOZ_txt");
    // The indexes ours has on these tables, in SQLite's terms: the NOCASE
    // key; the advert indexes, with the NOCASE place index as the upper-case
    // expression index the UPPER(...) = UPPER(...) conditions can use.
    sqlite.Exec(
        "CREATE UNIQUE INDEX addinfo_key ON IOZ_AddInfo (key COLLATE NOCASE);"
        "CREATE UNIQUE INDEX txt_id ON IOZ_txt (Id);"
        "CREATE INDEX txt_norm ON IOZ_txt (Norm_Id);"
        "CREATE INDEX txt_advert ON IOZ_txt (Site, Place, Street_nr, Price, Picture);"
        "CREATE INDEX txt_place ON IOZ_txt (UPPER(Place), UPPER(Street_nr));"
        "ANALYZE;");
    sqlite.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  fs::rename(building, path);
}

// The join tables, in ours and in SQLite, each with an index on id.
void MakeJoinTables(Database& ours, Sqlite& sqlite, const std::string& oursDir) {
  bool haveOurs = fs::exists(oursDir + "/j1.dat");
  if (!haveOurs) std::fprintf(stderr, "kv_sql_bench: making the join tables\n");
  sqlite.Exec("BEGIN");
  for (int t = 1; t <= kJoinTables; ++t) {
    std::string name = "j" + std::to_string(t);
    if (!haveOurs) {
      TQuery make(ours);
      make.SetSQL("CREATE TABLE " + name + " (id INTEGER, nxt INTEGER, v VARCHAR(20));" +
                  "CREATE INDEX " + name + "_id ON " + name + " (id)");
      make.ExecSQL();
    }
    sqlite.Exec("CREATE TABLE IF NOT EXISTS " + name + " (id INTEGER, nxt INTEGER, v TEXT);" +
                "CREATE INDEX IF NOT EXISTS " + name + "_id ON " + name + " (id)");
    TQuery insert(ours);
    insert.SetSQL("INSERT INTO " + name + " VALUES (:id, :nxt, :v)");
    sqlite3_stmt* s = sqlite.Prepare(("INSERT INTO " + name + " VALUES (?1, ?2, ?3)").c_str());
    bool fillSqlite = false;
    {
      sqlite3_stmt* c = sqlite.Prepare(("SELECT COUNT(*) FROM " + name).c_str());
      fillSqlite = sqlite3_step(c) == SQLITE_ROW && sqlite3_column_int(c, 0) == 0;
      sqlite3_finalize(c);
    }
    for (int r = 0; r < kJoinRows; ++r) {
      int nxt = (r * 7 + t) % kJoinRows;
      std::string v = name + "-" + std::to_string(r);
      if (!haveOurs) {
        insert.ParamByName("id").SetAsInteger(r);
        insert.ParamByName("nxt").SetAsInteger(nxt);
        insert.ParamByName("v").SetAsString(v);
        insert.ExecSQL();
      }
      if (fillSqlite) {
        sqlite3_bind_int(s, 1, r);
        sqlite3_bind_int(s, 2, nxt);
        sqlite3_bind_text(s, 3, v.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("sqlite insert");
        sqlite3_reset(s);
      }
    }
    sqlite3_finalize(s);
  }
  sqlite.Exec("COMMIT; ANALYZE");
}

// The peak memory of a statement over every picture (or, with `adverts`,
// every advert of the bench database), measured in a child process so that
// nothing else this program holds counts: its peak resident size against
// what it had before the query, the budget and the size of the rows read;
// and the time from opening the query to its last row.
struct MemoryCase {
  const char* name;
  const char* sql;
  bool adverts = false;  // over the bench database's IOZ_txt, not the pictures
};

void MemoryUse(const std::string& dataDir, const MemoryCase& c) {
  std::string dir = c.adverts ? dataDir + "/ours" : dataDir + "/pictures";
  if (!c.adverts && !fs::exists(dir + "/IOZ_img.dat")) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    Session session("bench-make");
    Database& db = session.OpenDatabase("make", dir);
    demo::DemoOptions o;
    o.objects = 1000;
    std::fprintf(stderr, "kv_sql_bench: making a demo database with pictures in %s\n", dir.c_str());
    demo::GenerateDemoDatabase(db, o);
  }
  // The default budget, and one well below the rows' size so that the
  // statement and its result have to spill.
  for (uint32_t budget : {Engine().MaxMemoryResultSize, uint32_t(8) << 20}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      Engine().MaxMemoryResultSize = budget;
      double result[4] = {0, 0, 0, 0};
      try {
        Session session("bench-memory");
        // As the program runs: spilled rows go to files below the private
        // folder (without one they would stay in memory).
        fs::create_directories(dataDir + "/private");
        session.SetPrivateDir(dataDir + "/private");
        Database& db = session.OpenDatabase("memory", dir);
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        uint64_t bytes = 0;
        result[3] = TimedMs([&] {
          TQuery q(db);
          q.SetSQL(c.sql);
          q.Open();
          for (q.First(); !q.Eof(); q.Next())
            for (auto& f : q.Fields()) bytes += f.IsNull() ? 0 : f.AsString().size();
        });
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        result[0] = double(before.ru_maxrss) / 1024;
        result[1] = double(after.ru_maxrss) / 1024;
        result[2] = double(bytes) / (1 << 20);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", c.name, e.what());
      }
      if (write(pipeFds[1], result, sizeof(result)) != sizeof(result)) _exit(1);
      _exit(0);
    }
    close(pipeFds[1]);
    double result[4] = {0, 0, 0, 0};
    bool got = read(pipeFds[0], result, sizeof(result)) == sizeof(result);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || result[2] == 0) {
      std::fprintf(stderr, "%s: the child found no rows\n", c.name);
      return;
    }
    std::printf("%s: peak=%.1f MiB (%.1f before the query) budget=%.1f MiB rows=%.1f MiB ms=%.0f\n",
                c.name, result[1], result[0], double(budget) / (1 << 20), result[2], result[3]);
    std::fflush(stdout);
  }
}

// Statements whose rows are held or sorted as a whole: the pictures are
// large, so holding them all shows at once against the budget.
const MemoryCase kMemoryCases[] = {
    {"sort_pictures", "SELECT * FROM IOZ_img ORDER BY id"},
    {"distinct_pictures", "SELECT DISTINCT IOZ_txt_id, Picture FROM IOZ_img"},
    {"group_adverts", "SELECT Id, Place, COUNT(*), MAX(Text) FROM IOZ_txt GROUP BY Id, Place",
     true},
    {"union_pictures",
     "SELECT Id, Picture FROM IOZ_img UNION SELECT Id + 1000000, Picture FROM IOZ_img"},
    {"spill_adverts", "SELECT * FROM IOZ_txt", true},
};

// --- the cases -------------------------------------------------------------

struct Object {
  std::string place, street;
};

std::vector<Object> PickObjects(Database& db, int count) {
  TTable t(db, "IOZ_AddInfo");
  t.Open();
  std::vector<Object> all;
  for (t.First(); !t.Eof(); t.Next())
    all.push_back({t.FieldByName("Place").AsString(), t.FieldByName("Street_nr").AsString()});
  std::vector<Object> picked;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < count && !all.empty(); ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    picked.push_back(all[x % all.size()]);
  }
  return picked;
}

uint64_t ReadAll(TQuery& q) {
  uint64_t n = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    for (auto& f : q.Fields()) n += f.IsNull() ? 0 : f.AsString().size();
    ++n;
  }
  return n;
}

void Print(const char* name, double ours, double sqlite, const std::string& plan) {
  // Three significant digits at least: a lookup takes hundredths of a millisecond.
  std::printf("%s: ours=%.3g sqlite=%.3g ratio=%.2f\n", name, ours, sqlite,
              sqlite > 0 ? ours / sqlite : 0.0);
  std::string indented;
  for (size_t start = 0; start < plan.size();) {
    size_t end = plan.find('\n', start);
    if (end == std::string::npos) end = plan.size();
    if (end > start) indented += "  plan: " + plan.substr(start, end - start) + "\n";
    start = end + 1;
  }
  std::printf("%s", indented.c_str());
  std::fflush(stdout);
}

int Run(const Options& o) {
  std::string oursDir = o.data + "/ours";
  std::string sqlitePath = o.data + "/sqlite.db";
  if (!fs::exists(oursDir + "/ioz_addinfo.dat")) {
    fs::remove_all(oursDir);
    MakeOurs(oursDir, o.objects);
  }
  Session session("bench");
  Database& db = session.OpenDatabase("bench", oursDir);
  if (!fs::exists(sqlitePath)) MakeSqlite(db, sqlitePath);
  Sqlite sqlite(sqlitePath);
  std::vector<Object> objects = PickObjects(db, o.lookups);
  // The program keeps these tables open (tblIOZ, tbladdinfo) while its
  // queries run, so their files and caches stay open between statements.
  TTable adverts(db, "IOZ_txt"), objectTable(db, "IOZ_AddInfo");
  adverts.Open();
  objectTable.Open();

  auto wanted = [&](const char* name) { return o.only.empty() || o.only == name; };
  // Object list: opened as the program opens it, every row read.
  if (wanted("object_list")) {
    std::vector<double> ours, theirs;
    std::string plan;
    uint64_t a = 0, b = 0;
    sqlite3_stmt* s = sqlite.Prepare(kObjectListSqlite);
    for (int r = 0; r < o.runs; ++r) {
      ours.push_back(TimedMs([&] {
        TQuery q(db, "qryObj");
        q.SetRequestLive(true);
        q.SetSQL(kObjectList);
        q.Open();
        a = ReadAll(q);
        plan = q.Plan();
      }));
      theirs.push_back(TimedMs([&] { b = Sqlite::ReadAll(s); }));
    }
    sqlite3_finalize(s);
    Print("object_list", Median(ours), Median(theirs), plan);
    if (a == 0 || b == 0) std::fprintf(stderr, "object_list: an engine found no rows\n");
  }

  // One object's adverts and price history, over many objects.
  struct Lookup {
    const char* name;
    const char* ours;
    const char* sqlite;
  };
  for (const Lookup& l : {Lookup{"advert_lookup", kAdverts, kAdvertsSqlite},
                          Lookup{"price_history", kPrices, kPricesSqlite}}) {
    if (!wanted(l.name)) continue;
    std::vector<double> ours, theirs;
    std::string plan;
    TQuery q(db, "qry");
    q.SetSQL(l.ours);
    sqlite3_stmt* s = sqlite.Prepare(l.sqlite);
    for (const Object& obj : objects) {
      ours.push_back(TimedMs([&] {
        q.Close();
        q.ParamByName("place").SetAsString(obj.place);
        q.ParamByName("street_nr").SetAsString(obj.street);
        q.Open();
        ReadAll(q);
      }));
      plan = q.Plan();
      theirs.push_back(TimedMs([&] {
        sqlite3_bind_text(s, 1, l.sqlite == kAdvertsSqlite ? obj.street.c_str() : obj.place.c_str(),
                          -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, l.sqlite == kAdvertsSqlite ? obj.place.c_str() : obj.street.c_str(),
                          -1, SQLITE_TRANSIENT);
        Sqlite::ReadAll(s);
      }));
    }
    sqlite3_finalize(s);
    Print(l.name, Median(ours), Median(theirs), plan);
  }

  // A count that has to read every advert.
  if (wanted("count_scan")) {
    std::vector<double> ours, theirs;
    std::string plan;
    sqlite3_stmt* s = sqlite.Prepare(kCountSqlite);
    for (int r = 0; r < o.runs; ++r) {
      ours.push_back(TimedMs([&] {
        TQuery q(db);
        q.SetSQL(kCount);
        q.Open();
        ReadAll(q);
        plan = q.Plan();
      }));
      theirs.push_back(TimedMs([&] { Sqlite::ReadAll(s); }));
    }
    sqlite3_finalize(s);
    Print("count_scan", Median(ours), Median(theirs), plan);
  }

  // The ten latest adverts: a sort of every advert for ten rows.
  if (wanted("top10_adverts")) {
    std::vector<double> ours, theirs;
    std::string plan;
    sqlite3_stmt* s = sqlite.Prepare(kTopSqlite);
    for (int r = 0; r < o.runs; ++r) {
      ours.push_back(TimedMs([&] {
        TQuery q(db);
        q.SetSQL(kTop);
        q.Open();
        ReadAll(q);
        plan = q.Plan();
      }));
      theirs.push_back(TimedMs([&] { Sqlite::ReadAll(s); }));
    }
    sqlite3_finalize(s);
    Print("top10_adverts", Median(ours), Median(theirs), plan);
  }

  if (wanted("join10")) {
    MakeJoinTables(db, sqlite, oursDir);
    std::vector<double> ours, theirs;
    std::string plan, sql = JoinSql();
    sqlite3_stmt* s = sqlite.Prepare(sql.c_str());
    uint64_t a = 0, b = 0;
    for (int r = 0; r < o.runs; ++r) {
      ours.push_back(TimedMs([&] {
        TQuery q(db);
        q.SetSQL(sql);
        q.Open();
        a = ReadAll(q);
        plan = q.Plan();
      }));
      theirs.push_back(TimedMs([&] { b = Sqlite::ReadAll(s); }));
    }
    sqlite3_finalize(s);
    Print("join10", Median(ours), Median(theirs), plan);
    if (a == 0 || b == 0) std::fprintf(stderr, "join10: an engine found no rows\n");
  }

  for (const MemoryCase& c : kMemoryCases)
    if (wanted(c.name)) MemoryUse(o.data, c);
  return 0;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return false;
    if (a == "--objects")
      o.objects = std::atoi(v);
    else if (a == "--data")
      o.data = v;
    else if (a == "--runs")
      o.runs = std::atoi(v);
    else if (a == "--lookups")
      o.lookups = std::atoi(v);
    else if (a == "--only")
      o.only = v;
    else
      return false;
    ++i;
  }
  if (o.objects <= 0 || o.runs <= 0 || o.lookups <= 0) return false;
  if (o.data.empty()) {
    // Beside the build's bin folder, so a clean build starts afresh.
    fs::path exe = fs::canonical("/proc/self/exe");
    o.data =
        (exe.parent_path().parent_path() / "bench-data" / ("demo-" + std::to_string(o.objects)))
            .string();
  }
  return true;
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
  kv::bench::Options o;
  if (!kv::bench::ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: kv_sql_bench [--objects N] [--data DIR] [--runs N] [--lookups N] "
                 "[--only CASE]\n");
    return 2;
  }
  try {
    return kv::bench::Run(o);
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "kv_sql_bench: %s\n", e.Display().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv_sql_bench: %s\n", e.what());
  }
  return 1;
}
