// Many clients at once on one database, with a local writer on the same
// folder: every request succeeds, no row is lost or doubled, and the
// table's indexes verify afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "remote/server_process.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/record_codec.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/execution/executor.h"
#include "test_dir.h"

namespace kv::remote {
namespace {

// Every fifth request of a client is an insert, so each client adds kRequestsPerClient / 5 = 200
// rows. The final row count relies on this.
constexpr int kClients = 20;
constexpr int kRequestsPerClient = 1000;
// Upper limit for the local writer. It stops earlier once the clients are done and it has passed
// 20 rows.
constexpr int kLocalRows = 300;

// Text of the first field of the first row, or an empty string when there is no row; used for
// single-value results such as COUNT(*).
std::string Cell(RemoteResult& r) {
  auto rows = r.Fetch(0, 1);
  if (rows.empty()) return "";
  return FieldAsText(r.Fields()[0], rows[0].data());
}

TEST(ServerLoadTest, TwentyClientsAndALocalWriterLoseNothing) {
  kvtest::TestDir dir;
  std::string folder = dir.File("db");
  std::filesystem::create_directories(folder);
  {
    Session s("maker");
    // The table and its index on client are created locally before the server starts. This session
    // closes at the end of the block, before the server opens the folder.
    sql::Executor(s.OpenDatabase("demo", folder))
        .Execute(
            "CREATE TABLE load (id INTEGER, client INTEGER, n INTEGER, name VARCHAR(30), "
            "PRIMARY KEY (id)); CREATE INDEX byclient ON load (client)",
            {});
  }
  // A single user with write rights. The per-user limit of 32 leaves room for all 20 clients
  // logging in under the same name.
  kvtest::ServerProcess server(dir.Path(),
                               kvtest::ServerConfigText(folder, {"Karvelin MirqoTal demo: write"},
                                                        "max_connections_per_user = 32"));
  std::atomic<int> errors{0};
  std::mutex failMutex;
  std::string firstFailure;
  // Counts failures from every thread but keeps only the first message for the final report; the
  // mutex guards that string.
  auto fail = [&](const std::string& what) {
    ++errors;
    std::lock_guard<std::mutex> g(failMutex);
    if (firstFailure.empty()) firstFailure = what;
  };
  std::atomic<bool> clientsDone{false};
  // Each client thread touches only its own map, so the maps need no lock.
  std::vector<std::map<int, int>> updates(kClients);  // id -> times updated, per client

  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      try {
        RemoteSettings s;
        s.RemotePort = server.Port();
        s.RemoteUser = "Karvelin";
        s.RemotePassword = "MirqoTal";
        // A long timeout, since twenty clients and a local writer share one folder.
        s.RemoteTimeout = 60;
        RemoteSession session(s);
        RemoteDatabase db(session);
        db.Open("demo");
        std::vector<int> mine;
        for (int i = 0; i < kRequestsPerClient; ++i) {
          try {
            // Requests cycle through insert, update, point read, count and listing, and a client
            // with no rows yet always inserts. Example: i = 0 inserts, i = 1 updates mine[1 % 1] =
            // mine[0], and i = 2 reads that same row back.
            int kind = i % 5;
            if (kind == 0 || mine.empty()) {
              // Ids never collide between clients because i stays below 100000: client 3 at
              // request 45 gives 300045. The local writer's ids start at 9000000.
              int id = c * 100000 + i;
              auto r = db.ExecSql("INSERT INTO load VALUES (" + std::to_string(id) + ", " +
                                  std::to_string(c) + ", 0, 'client " + std::to_string(c) + "')");
              if (r.at(0).rowsAffected != 1) fail("insert affected no row");
              mine.push_back(id);
            } else if (kind == 1) {
              int id = mine[size_t(i) % mine.size()];
              auto r = db.ExecSql("UPDATE load SET n = n + 1 WHERE id = " + std::to_string(id));
              if (r.at(0).rowsAffected != 1) fail("update affected no row");
              // Counted only after the server reports that one row changed, so the map always
              // holds the value n should have.
              ++updates[size_t(c)][id];
            } else if (kind == 2) {
              int id = mine[size_t(i) % mine.size()];
              auto r = db.ExecSql("SELECT n FROM load WHERE id = " + std::to_string(id));
              // An id that was never updated reads as 0 through operator[], which matches the 0 it
              // was inserted with.
              if (Cell(*r.at(0).rows) != std::to_string(updates[size_t(c)][id]))
                fail("read a value its own update did not leave");
            } else if (kind == 3) {
              // Filtering on this client's number goes through the byclient index and leaves out
              // the local writer's rows, which use -1.
              auto r = db.ExecSql("SELECT COUNT(*) FROM load WHERE client = " + std::to_string(c));
              if (Cell(*r.at(0).rows) != std::to_string(mine.size()))
                fail("count of own rows is off");
            } else {
              auto r = db.ExecSql("SELECT id, name FROM load WHERE client = " + std::to_string(c) +
                                  " ORDER BY id");
              if (r.at(0).rows->RowCount() != mine.size()) fail("listing of own rows is off");
            }
          } catch (const EngineError& e) {
            // A failed request is recorded and the loop carries on with the next one.
            fail(e.Display());
          }
        }
      } catch (const std::exception& e) {
        fail(e.what());
      }
    });
  }
  int localWritten = 0;
  std::thread local([&] {
    try {
      Session s("local writer");
      // The local writer opens the same folder directly, not through the server, so both paths
      // write the same table at once.
      TTable t(s.OpenDatabase("demo", folder), "load");
      t.Open();
      for (; localWritten < kLocalRows; ++localWritten) {
        t.Append();
        t.FieldByName("id").SetAsInteger(9000000 + localWritten);
        t.FieldByName("client").SetAsInteger(-1);
        t.FieldByName("n").SetAsInteger(0);
        t.FieldByName("name").SetAsString("local");
        t.Post();
        if (clientsDone && localWritten > 20) break;
      }
    } catch (const std::exception& e) {
      fail(std::string("local writer: ") + e.what());
    }
  });
  for (std::thread& t : clients) t.join();
  // Set only after every client has joined, so the writer never stops early while clients are
  // still running.
  clientsDone = true;
  local.join();
  EXPECT_EQ(0, errors.load()) << firstFailure;

  // Every row once, every update counted, the indexes sound.
  Session check("check");
  Database& db = check.OpenDatabase("demo", folder);
  TQuery q(db);
  q.SetSQL("SELECT id, n FROM load");
  q.Open();
  std::map<int, int> seen;
  // Counts how often each id appears; an id seen twice would be a doubled row.
  for (; !q.Eof(); q.Next()) ++seen[q.FieldByName("id").AsInteger()];
  // Client rows: each of 20 clients inserts on every fifth of 1000 requests, 20 * 200 = 4000 rows.
  size_t expected = size_t(localWritten) + kClients * (kRequestsPerClient / 5);
  EXPECT_EQ(expected, seen.size());
  for (auto& [id, times] : seen) EXPECT_EQ(1, times) << id;
  q.Close();
  // Each row's n must equal the number of successful updates its client counted.
  for (int c = 0; c < kClients; ++c)
    for (auto& [id, n] : updates[size_t(c)]) {
      q.SetSQL("SELECT n FROM load WHERE id = " + std::to_string(id));
      q.Open();
      EXPECT_EQ(n, q.FieldByName("n").AsInteger()) << id;
      q.Close();
    }
  TTable t(db, "load");
  // Checks the table's indexes, byclient included, against its rows after the concurrent writes.
  EXPECT_TRUE(t.VerifyTable());
}

}  // namespace
}  // namespace kv::remote
