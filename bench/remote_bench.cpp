// The same work on a database folder and through kvserver over 127.0.0.1,
// as the viewer does it:
//   object_list    the object list statement, every row read
//   object_change  one object's adverts and price history (per change)
//   scan           the first 100,000 adverts (or all there are), every row
// Each prints "case: local=<ms> remote=<ms> ratio=<remote/local>" (medians);
// then "throughput: clients=20 requests=<n> rps=<requests per second>" for
// 20 clients sending object changes at once.
//
// The database is made once and kept (default build/bench-data/remote-N):
// the demo generator's tables without pictures and without a password.
//
//   kv_remote_bench [--objects N] [--data DIR] [--runs N] [--changes N]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/kv_server.h"
#include "server/password_hash.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_result_set.h"
#include "storage/remote/remote_session.h"
#include "tools/demo/demo_generator.h"

namespace kv::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// An empty data path is replaced by a default in ParseOptions.
struct Options {
  int objects = 40000;  // about 100,000 adverts
  std::string data;
  int runs = 5;
  int changes = 100;
};

// The throughput case runs kClients threads with kRequestsPerClient requests each, 2000 requests
// in all.
constexpr int kClients = 20;
constexpr int kRequestsPerClient = 100;
// The scan stops after this many rows on both sides, via ReadRows' limit.
constexpr uint32_t kScanRows = 100000;

// Run unchanged on both sides. Its row counts must match, or Run throws.
const char kObjectList[] =
    "SELECT Place, Street_nr,ZipCode, Last_Found_on, WOZ_ObjectId,First_Retrieved,Sectie,"
    "Changed_on,Sold_on,concat(Place with Street_nr) AS zp, key FROM IOZ_AddInfo "
    " where ifnull(place then '' else place) between 'A' and 'Hzz' and ifnull(street_nr then '' "
    "else lower(street_nr)) between '' and 'zz' and ifnull(zipcode then '' else zipcode) between "
    "'' and 'zz' and (( first_retrieved between '2019-01-01' and '2021-12-31') ) "
    "ORDER BY Place, First_Retrieved DESC NOCASE";

// Wraps the text in single quotes and doubles any quote inside it, so it's becomes 'it''s'.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// One object change: its adverts and its price history, as two statements.
std::vector<std::string> ChangeStatements(const std::string& place, const std::string& street) {
  // The place and street are compared case-insensitively through UPPER on both sides of each test.
  return {"select * from IOZ_txt where UPPER(street_nr)= UPPER(" + Quoted(street) +
              ") and UPPER(place)=UPPER(" + Quoted(place) + ")",
          "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
          "MinOfRetrieved_on, IOZ_txt.Price FROM IOZ_txt where UPPER(place)= UPPER(" +
              Quoted(place) + ") and UPPER(street_nr)= UPPER(" + Quoted(street) +
              ") GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, IOZ_txt.Price ORDER BY "
              "MinOfRetrieved_on"};
}

// Takes the vector by value and sorts that copy. For an even size it takes the upper middle, so
// {1,2,3,4} gives 3. An empty vector gives 0.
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

// Reads up to `most` rows, touching every field as the grid would.
uint64_t ReadRows(TDataSet& ds, uint64_t most = UINT64_MAX) {
  uint64_t n = 0;
  // Stops after most rows or at the end. Blob fields are skipped, and every other field is read as
  // a string. The result is the number of rows read.
  for (ds.First(); !ds.Eof() && n < most; ds.Next(), ++n)
    for (TField& f : ds.Fields())
      if (!f.Definition().IsBlob()) (void)f.AsString();
  return n;
}

// Opens the statement on the local database folder.
uint64_t Local(Database& db, const std::string& sql, uint64_t most = UINT64_MAX) {
  TQuery q(db);
  q.SetSQL(sql);
  q.Open();
  return ReadRows(q, most);
}

// Only the first result set of the reply is read. at(0) throws when there is none.
uint64_t Remote(remote::RemoteDatabase& db, const std::string& sql, uint64_t most = UINT64_MAX) {
  auto results = db.ExecSql(sql);
  remote::TRemoteResultSet rows(std::move(results.at(0).rows), "Query", 1000);
  rows.Open();
  return ReadRows(rows, most);
}

struct Object {
  std::string place, street;
};

// Reads every IOZ_AddInfo row and then draws count of them with a fixed-seed xorshift. The same
// objects are picked on every run, and duplicates are possible. An empty table gives an empty
// list.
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

void Report(const char* name, const std::vector<double>& local, const std::vector<double>& remote) {
  double l = Median(local), r = Median(remote);
  std::printf("%s: local=%.3f remote=%.3f ratio=%.2f\n", name, l, r, l > 0 ? r / l : 0.0);
  std::fflush(stdout);
}

int Run(const Options& o) {
  // The database is built in a .building folder and only renamed into place once done. A half-made
  // database never has IOZ_txt.dat at o.data, so it is never taken as finished.
  if (!fs::exists(fs::path(o.data) / "IOZ_txt.dat")) {
    std::string building = o.data + ".building";
    fs::remove_all(building);
    fs::create_directories(building);
    {
      Session session("bench-make");
      demo::DemoOptions d;
      d.objects = o.objects;
      d.picturesPerAdvert = 0;
      d.batchObjects = 5000;
      std::fprintf(stderr, "kv_remote_bench: making a demo database of %d objects in %s\n",
                   o.objects, o.data.c_str());
      demo::GenerateDemoDatabase(session.OpenDatabase("make", building), d);
    }
    fs::remove_all(o.data);
    fs::rename(building, o.data);
  }
  server::ServerConfig config;
  // Port 0 lets the server choose a port, which is read back through kvserver.Port().
  config.port = 0;
  config.databases["bench"] = o.data;
  config.users.push_back(server::UserConfig{
      "bench", server::HashPassword("bench", 1000), {{"BENCH", server::kRightRead}}, 0});
  // Leaves room for the kClients threads plus the main remote session.
  config.maxConnectionsPerUser = kClients + 4;
  // The server's log lines are dropped.
  server::KvServer kvserver(config, [](const std::string&) {});
  kvserver.Start();
  remote::RemoteSettings settings;
  settings.RemotePort = kvserver.Port();
  settings.RemoteUser = "bench";
  settings.RemotePassword = "bench";

  Session session("bench");
  Database& db = session.OpenDatabase("bench", o.data);
  remote::RemoteSession rs(settings);
  remote::RemoteDatabase rdb(rs);
  rdb.Open("bench");

  std::vector<double> local, remote;
  uint64_t localRows = 0, remoteRows = 0;
  // Local and remote runs alternate, so both see similar cache conditions.
  for (int i = 0; i < o.runs; ++i) {
    local.push_back(TimedMs([&] { localRows = Local(db, kObjectList); }));
    remote.push_back(TimedMs([&] { remoteRows = Remote(rdb, kObjectList); }));
  }
  // Only the last run's counts are compared.
  if (localRows != remoteRows) throw std::runtime_error("object list: row counts differ");
  Report("object_list", local, remote);

  std::vector<Object> objects = PickObjects(db, o.changes);
  local.clear();
  remote.clear();
  // Each object is one sample, covering both of its statements.
  for (const Object& obj : objects) {
    auto statements = ChangeStatements(obj.place, obj.street);
    local.push_back(TimedMs([&] {
      for (auto& s : statements) Local(db, s);
    }));
    remote.push_back(TimedMs([&] {
      for (auto& s : statements) Remote(rdb, s);
    }));
  }
  Report("object_change", local, remote);

  local.clear();
  remote.clear();
  for (int i = 0; i < o.runs; ++i) {
    local.push_back(TimedMs([&] { localRows = Local(db, "SELECT * FROM IOZ_txt", kScanRows); }));
    remote.push_back(
        TimedMs([&] { remoteRows = Remote(rdb, "SELECT * FROM IOZ_txt", kScanRows); }));
  }
  if (localRows != remoteRows) throw std::runtime_error("scan: row counts differ");
  std::printf("scan_rows: %llu\n", static_cast<unsigned long long>(localRows));
  Report("scan", local, remote);

  std::atomic<uint64_t> done{0};
  std::atomic<int> failures{0};
  double ms = TimedMs([&] {
    std::vector<std::thread> clients;
    // Each thread opens its own session and database on the server.
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        try {
          remote::RemoteSession s(settings);
          remote::RemoteDatabase d(s);
          d.Open("bench");
          for (int i = 0; i < kRequestsPerClient; ++i) {
            // The index wraps around the picked objects. With 100 objects, client 3's request 5
            // uses object (305) % 100 = 5.
            const Object& obj = objects[size_t(c * kRequestsPerClient + i) % objects.size()];
            // Only the first statement, the object's adverts, counts as a request here.
            Remote(d, ChangeStatements(obj.place, obj.street)[0]);
            ++done;
          }
        } catch (const std::exception&) {
          // Any exception ends that client and counts as one failure. Its finished requests stay
          // in done.
          ++failures;
        }
      });
    for (std::thread& t : clients) t.join();
  });
  std::printf("throughput: clients=%d requests=%llu rps=%.0f failures=%d\n", kClients,
              static_cast<unsigned long long>(done.load()), done * 1000.0 / ms, failures.load());
  kvserver.Stop();
  // Any failed client makes the exit code 1.
  return failures ? 1 : 0;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    // Every flag needs a value, so a flag at the end of the line is rejected.
    if (!v) return false;
    if (a == "--objects")
      o.objects = std::atoi(v);
    else if (a == "--data")
      o.data = v;
    else if (a == "--runs")
      o.runs = std::atoi(v);
    else if (a == "--changes")
      o.changes = std::atoi(v);
    else
      return false;
    ++i;
  }
  if (o.objects <= 0 || o.runs <= 0 || o.changes <= 0) return false;
  if (o.data.empty()) {
    // Resolves the running program through /proc/self/exe. The default folder is bench-data two
    // levels above it, named after the object count.
    fs::path exe = fs::canonical("/proc/self/exe");
    o.data =
        (exe.parent_path().parent_path() / "bench-data" / ("remote-" + std::to_string(o.objects)))
            .string();
  }
  return true;
}

}  // namespace
}  // namespace kv::bench

// Exit code 2 means bad options and 1 means an error was thrown. Otherwise the exit code is Run's.
int main(int argc, char** argv) {
  kv::bench::Options o;
  if (!kv::bench::ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: kv_remote_bench [--objects N] [--data DIR] [--runs N] [--changes N]\n");
    return 2;
  }
  try {
    return kv::bench::Run(o);
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "kv_remote_bench: %s\n", e.Display().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv_remote_bench: %s\n", e.what());
  }
  return 1;
}
