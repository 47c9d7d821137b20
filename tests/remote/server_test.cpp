// Client and server over 127.0.0.1: a real kvserver process, started and
// stopped by each test, and RemoteSession/RemoteDatabase against it.
#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "remote/server_process.h"
#include "remote/test_proxy.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/byte_io.h"
#include "storage/format/md5_digest.h"
#include "storage/format/record_codec.h"
#include "storage/format/table_password.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"
#include "storage/remote/request_codes.h"
#include "storage/remote/wire_format.h"
#include "storage/sql/execution/executor.h"
#include "test_dir.h"

namespace kv::remote {
namespace {

using kvtest::ServerConfigText;
using kvtest::ServerProcess;

// The password the secret table is encrypted with in MakeDatabase. Tests supply it through the
// call-back or through AddPassword.
constexpr const char* kSecretPassword = "t4blePw";

// A database folder with a plain table and a password-protected one.
void MakeDatabase(const std::string& folder) {
  Session session("maker");
  Database& db = session.OpenDatabase("demo", folder);
  // items gets two rows and secret gets one; several tests rely on exactly two rows in items.
  sql::Executor(db).Execute(
      "CREATE TABLE items (id INTEGER, name VARCHAR(20), PRIMARY KEY (id));"
      "INSERT INTO items VALUES (1, 'een');"
      "INSERT INTO items VALUES (2, 'twee');"
      "CREATE TABLE secret (a INTEGER, PRIMARY KEY (a) ENCRYPTED WITH 't4blePw');"
      "INSERT INTO secret VALUES (42);",
      {});
}

// Every row of a remote result as "v1|v2|...".
std::vector<std::string> Rows(RemoteResult& r) {
  std::vector<std::string> out;
  // Fetches every row in one call, from 0 up to RowCount.
  for (auto& rec : r.Fetch(0, r.RowCount())) {
    std::string line;
    for (size_t i = 0; i < r.Fields().size(); ++i) {
      if (i) line += "|";
      // NULL fields print as NULL, so they can be told apart from empty text.
      line +=
          FieldIsNull(r.Fields()[i], rec.data()) ? "NULL" : FieldAsText(r.Fields()[i], rec.data());
    }
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> Query(RemoteDatabase& db, const std::string& text) {
  auto results = db.ExecSql(text);
  // Query expects the text to yield exactly one result with rows. The EXPECTs report anything
  // else, and at() throws if there is no result at all.
  EXPECT_EQ(1u, results.size());
  EXPECT_TRUE(results.at(0).rows);
  return Rows(*results.at(0).rows);
}

// Runs f and returns the engine error code it threw, or 0 if it ran without one. Other exceptions
// pass through.
uint32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.File("db");
    std::filesystem::create_directories(folder_);
    // Each test gets a fresh folder with the same two tables, created locally before any server
    // starts.
    MakeDatabase(folder_);
  }

  void Start(const std::string& extra = "", uint16_t port = 0) {
    // The old server is destroyed, and so stopped, before the new one writes its configuration,
    // port file and log in the same folder.
    server_.reset();
    server_ = std::make_unique<ServerProcess>(
        dir_.Path(),
        ServerConfigText(folder_, {"Karvelin MirqoTal demo: maintain", "reader r3ad demo: read"},
                         extra),
        port);
  }

  RemoteSettings Settings(const std::string& user = "Karvelin", const std::string& pw = "MirqoTal",
                          uint16_t port = 0) {
    RemoteSettings s;
    // A port of 0 means the current server's. A proxy's port is passed in to route the client
    // through it.
    s.RemotePort = port ? port : server_->Port();
    s.RemoteUser = user;
    s.RemotePassword = pw;
    s.RemoteTimeout = 20;
    return s;
  }

  kvtest::TestDir dir_;
  std::string folder_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerTest, QueriesAndChangesWithEncryptionAndCompressionOnAndOff) {
  Start();
  struct Mode {
    bool encryption;
    uint8_t compression;
  };
  int next = 10;
  // Each mode opens its own session and inserts one new row, ids 10 to 13, so four rows join the
  // two made by MakeDatabase.
  for (Mode mode : {Mode{false, 0}, Mode{true, 0}, Mode{false, 6}, Mode{true, 9}}) {
    SCOPED_TRACE(testing::Message()
                 << "encryption " << mode.encryption << ", compression " << int(mode.compression));
    RemoteSettings s = Settings();
    s.RemoteEncryption = mode.encryption;
    s.RemoteCompression = mode.compression;
    RemoteSession session(s);
    RemoteDatabase db(session);
    session.Connect();
    EXPECT_EQ(43800, session.Server().version);
    EXPECT_EQ("kvserver", session.Server().name);
    EXPECT_EQ(std::vector<std::string>{"demo"}, db.ListDatabases());
    // Database names are matched regardless of case, so DEMO opens demo.
    db.Open("DEMO");
    // A long text goes compressed when compression is on.
    std::string name(18, char('a' + next % 26));
    auto r = db.ExecSql("INSERT INTO items VALUES (" + std::to_string(next) + ", '" + name +
                        "'); SELECT COUNT(*) FROM items WHERE id = " + std::to_string(next));
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(1, r[0].rowsAffected);
    EXPECT_EQ(std::vector<std::string>{"1"}, Rows(*r[1].rows));
    EXPECT_EQ((std::vector<std::string>{"1|een", "2|twee"}),
              Query(db, "SELECT id, name FROM items WHERE id < 3 ORDER BY id"));
    ++next;
  }
  // The rows are in the folder for a local session as well.
  Session local("check");
  TQuery q(local.OpenDatabase("demo", folder_));
  q.SetSQL("SELECT COUNT(*) AS n FROM items");
  q.Open();
  // 2 rows from MakeDatabase plus one per mode gives 6.
  EXPECT_EQ(6, q.FieldByName("n").AsInteger());
}

TEST_F(ServerTest, WireCarriesTheConnectRequestPlainAndTheLoginBufferEncrypted) {
  Start();
  // The proxy forwards traffic between client and server and records each client message, so the
  // bytes on the wire can be checked.
  kvtest::TestProxy proxy(server_->Port());
  RemoteSettings s = Settings("Karvelin", "MirqoTal", proxy.Port());
  s.RemoteCompression = 9;
  RemoteSession session(s);
  RemoteDatabase db(session);
  session.Connect();
  db.Open("demo");
  auto messages = proxy.ClientMessages();
  ASSERT_GE(messages.size(), 3u);
  // Connect: request 0 with the client version and the encryption flag.
  const std::vector<uint8_t>& connect = messages[0];
  // Each message is read with the request code at byte 21, the body length at byte 23 and the body
  // from byte 27.
  EXPECT_EQ(rq::kConnect, GetU16(connect.data() + 21));
  PackReader cr(connect.data() + 27, size_t(GetI32(connect.data() + 23)));
  EXPECT_EQ(43800, cr.UnpackI64());
  EXPECT_EQ(0, cr.UnpackU8());
  // Login with encryption off: the message is plain, its buffer is not.
  const std::vector<uint8_t>& login = messages[1];
  EXPECT_EQ(rq::kLogin, GetU16(login.data() + 21));
  // The body is copied straight from the wire, before any decoding.
  std::vector<uint8_t> body(login.begin() + 27, login.begin() + 27 + GetI32(login.data() + 23));
  // 4 + 4 bytes of length, 4 + 24 bytes of buffer: 36 bytes, compressed at
  // level 1 (17 to 1024 bytes) against a 4.38 server.
  EXPECT_EQ(1 + 10 * 9, login[20]);
  WireSettings w;
  std::vector<uint8_t> copy = login;
  // DecodeMessage with default WireSettings undoes the compression and gives the packed login
  // body.
  Message m = DecodeMessage(copy, w);
  PackReader lr(m.body);
  EXPECT_EQ(24u, lr.UnpackU32());
  std::vector<uint8_t> buffer = lr.UnpackBytes();
  // The expected clear buffer: each name preceded by a one-byte length, 1 + 8 + 1 + 8 = 18 bytes,
  // padded with zeros to 24.
  std::vector<uint8_t> plain(24, 0);
  plain[0] = 8;
  std::memcpy(plain.data() + 1, "Karvelin", 8);
  plain[9] = 8;
  std::memcpy(plain.data() + 10, "MirqoTal", 8);
  EXPECT_NE(plain, buffer);
  // Decrypting the wire buffer in place must give back exactly the clear buffer.
  TablePassword("quorblentix").DecryptBuffer(buffer.data(), buffer.size());
  EXPECT_EQ(plain, buffer);
  // A small request after login is not compressed: 16 bytes and less never are.
  const std::vector<uint8_t>& open = messages[2];
  EXPECT_EQ(rq::kOpenDatabase, GetU16(open.data() + 21));
  EXPECT_EQ(90, open[20]);
  EXPECT_EQ(40, GetI32(open.data() + 16));  // 27 + 8 bytes ("demo" packed), rounded up
}

TEST_F(ServerTest, LoginIsTriedThreeTimesThenRefusedWith11287) {
  Start();
  kvtest::TestProxy proxy(server_->Port());
  // Starts with a wrong password. The proxy lets the test count the login messages afterwards.
  RemoteSession session(Settings("Karvelin", "wrong", proxy.Port()));
  int asked = 0;
  // The call-back runs after each refusal and always supplies another wrong password, so every
  // attempt fails.
  session.OnLogin = [&](std::string& user, std::string& password) {
    ++asked;
    user = "Karvelin";
    password = "still wrong";
    return true;
  };
  try {
    session.Connect();
    FAIL() << "login accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kInvalidLogin, e.Code());
    EXPECT_EQ("A connection to the database server at '127.0.0.1:" + std::to_string(proxy.Port()) +
                  "' cannot be established, the login information provided is invalid",
              e.Message());
  }
  // The call-back is not asked after the third refusal.
  EXPECT_EQ(2, asked);  // after the first and the second refusal
  int logins = 0;
  for (auto& m : proxy.ClientMessages()) logins += GetU16(m.data() + 21) == rq::kLogin;
  // One first attempt plus two retries, each a separate login request.
  EXPECT_EQ(3, logins);
  EXPECT_FALSE(session.Connected());

  // A login event that declines ends it at once; one that gives the right
  // password logs in on the next attempt.
  RemoteSession declined(Settings("Karvelin", "wrong"));
  declined.OnLogin = [](std::string&, std::string&) { return false; };
  // A call-back that returns false ends Connect with the login error after the first refusal.
  EXPECT_EQ(err::kInvalidLogin, CodeOf([&] { declined.Connect(); }));
  RemoteSession corrected(Settings("Karvelin", "wrong"));
  corrected.OnLogin = [](std::string& user, std::string& password) {
    user = "Karvelin";
    password = "MirqoTal";
    return true;
  };
  corrected.Connect();
  EXPECT_TRUE(corrected.Connected());
  // A user name cannot forge a log line of its own.
  RemoteSession forger(Settings("x\nlogin of user 'Karvelin' from 10.9.9.9", "p"));
  EXPECT_EQ(err::kInvalidLogin, CodeOf([&] { forger.Connect(); }));
  // No log line holds a password.
  std::string log = server_->Log();
  EXPECT_EQ(std::string::npos, log.find("\nlogin of user 'Karvelin' from 10.9.9.9"));
  // The server writes the newline as '?', so the whole entry stays on one line.
  EXPECT_NE(std::string::npos, log.find("x?login of user"));
  EXPECT_EQ(std::string::npos, log.find("MirqoTal"));
  EXPECT_EQ(std::string::npos, log.find("still wrong"));
  EXPECT_NE(std::string::npos, log.find("login refused for user 'Karvelin'"));
}

TEST_F(ServerTest, EachRefusalComesWithItsCodeAndText) {
  struct Case {
    const char* name;
    std::string extra;  // [server] lines
    bool encryption;
    uint32_t code;
  };
  // Each case starts a fresh server with one extra [server] line and expects Connect to fail with
  // that code.
  const Case cases[] = {
      {"encryption required", "require_encryption = yes", false, err::kEncryptionRequired},
      {"not accepting logins", "accept_logins = no", false, err::kNotAcceptingLogins},
      {"address blocked", "blocked_addresses = 10.1.1.1, 127.0.0.1", false, err::kAddressBlocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.extra);
    RemoteSettings s = Settings();
    s.RemoteEncryption = c.encryption;
    RemoteSession session(s);
    try {
      session.Connect();
      ADD_FAILURE() << "connected";
    } catch (const EngineError& e) {
      EXPECT_EQ(c.code, e.Code());
      // The server's message must equal the text the client builds for the same code and location.
      EXPECT_EQ(EngineError(c.code, {session.Location()}).Message(), e.Message());
    }
  }
  // With encryption the first server lets the client in.
  Start("require_encryption = yes");
  RemoteSettings s = Settings();
  s.RemoteEncryption = true;
  RemoteSession encrypted(s);
  encrypted.Connect();

  // Connection limits: per user, and in all.
  Start("max_connections_per_user = 1\nmax_connections = 2");
  RemoteSession first(Settings());
  first.Connect();
  RemoteSession second(Settings());
  EXPECT_EQ(err::kMaxConnections, CodeOf([&] { second.Connect(); }));
  RemoteSession other(Settings("reader", "r3ad"));
  other.Connect();
  RemoteSession third(Settings("reader", "r3ad"));
  EXPECT_EQ(err::kMaxConnections, CodeOf([&] { third.Connect(); }));
  // A connection that ends frees its place.
  first.Disconnect();
  // The server frees the place after the disconnect, not at once, so this loop retries for up to
  // 250 * 20 ms = 5 seconds.
  for (int i = 0; i < 250 && CodeOf([&] { second.Connect(); }) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(second.Connected());

  // Rights and databases.
  RemoteDatabase readerDb(other);
  EXPECT_EQ(err::kDatabaseNotFound, CodeOf([&] { readerDb.Open("nothere"); }));
  try {
    readerDb.Open("nothere");
  } catch (const EngineError& e) {
    EXPECT_EQ("The database 'nothere' does not exist on the database server at '" +
                  other.Location() + "'",
              e.Message());
  }
  readerDb.Open("demo");
  EXPECT_EQ(2u, Query(readerDb, "SELECT * FROM items").size());
  try {
    readerDb.ExecSql("INSERT INTO items VALUES (99, 'nee')");
    ADD_FAILURE() << "a reader inserted";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kNotAuthorized, e.Code());
    EXPECT_EQ(
        "The user 'reader' is not authorized to perform this operation with the database "
        "'demo' on the database server at '" +
            other.Location() + "'",
        e.Message());
  }
  // VERIFY TABLE needs more than read rights.
  EXPECT_EQ(err::kNotAuthorized, CodeOf([&] { readerDb.ExecSql("VERIFY TABLE items"); }));
  // Nor can a reader write through a SELECT INTO, or reach files beside the folder.
  EXPECT_NE(0u, CodeOf([&] { readerDb.ExecSql("SELECT * INTO copy FROM items"); }));
  // A quoted table name with '..' would point outside the database folder, and it must fail.
  EXPECT_NE(0u, CodeOf([&] { readerDb.ExecSql("SELECT * FROM \"../db/items\""); }));
  EXPECT_EQ(2u, Query(readerDb, "SELECT * FROM items").size());
  // Starting a transaction also needs more rights than the reader has.
  EXPECT_EQ(err::kNotAuthorized, CodeOf([&] { readerDb.StartTransaction(); }));
}

TEST_F(ServerTest, TablePasswordIsAskedThroughACallBack) {
  Start();
  RemoteSession session(Settings());
  RemoteDatabase db(session);
  std::vector<std::string> asked;
  // Called when a table needs a password. It records the table it was asked for and returns the
  // right password.
  session.OnPassword = [&](const std::string& table, std::string& password) {
    asked.push_back(table);
    password = kSecretPassword;
    return true;
  };
  db.Open("demo");
  EXPECT_EQ(std::vector<std::string>{"42"}, Query(db, "SELECT a FROM secret"));
  ASSERT_FALSE(asked.empty());
  // The name passed in contains the table name, so only containment is checked.
  EXPECT_NE(std::string::npos, asked[0].find("secret"));
  // Declined: the table stays closed, the connection goes on.
  session.OnPassword = [](const std::string&, std::string&) { return false; };
  RemoteSession other(Settings());
  RemoteDatabase otherDb(other);
  other.OnPassword = [](const std::string&, std::string&) { return false; };
  otherDb.Open("demo");
  // A declined password fails only that statement. The next query on the same connection still
  // works.
  EXPECT_NE(0u, CodeOf([&] { otherDb.ExecSql("SELECT a FROM secret"); }));
  EXPECT_EQ(2u, Query(otherDb, "SELECT * FROM items").size());
  // A registered password needs no call-back.
  RemoteSession third(Settings());
  RemoteDatabase thirdDb(third);
  // Throws if it is ever called, so a successful query shows that AddPassword supplied the
  // password beforehand.
  third.OnPassword = [](const std::string&, std::string&) -> bool {
    throw std::logic_error("asked");
  };
  thirdDb.AddPassword(kSecretPassword);
  thirdDb.Open("demo");
  EXPECT_EQ(std::vector<std::string>{"42"}, Query(thirdDb, "SELECT a FROM secret"));
}

TEST_F(ServerTest, ProgressOfALongStatementIsReportedAndCanStopIt) {
  Start();
  RemoteSession session(Settings());
  RemoteDatabase db(session);
  db.Open("demo");
  std::vector<int64_t> seen;
  // The server reports progress for the UPDATE step on a scale of 100, and the last report must
  // reach 100.
  session.OnProcedureProgress = [&](const std::string& step, int64_t done, int64_t total, bool&) {
    EXPECT_EQ("UPDATE", step);
    EXPECT_EQ(100, total);
    seen.push_back(done);
  };
  auto r = db.ExecSql("UPDATE items SET name = 'nieuw'");
  EXPECT_EQ(2, r.at(0).rowsAffected);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(100, seen.back());
  // Told to stop, the server ends the statement with its abort error.
  session.OnProcedureProgress = [&](const std::string&, int64_t, int64_t, bool& go) { go = false; };
  EXPECT_EQ(err::kSqlExecution, CodeOf([&] { db.ExecSql("UPDATE items SET name = 'weer'"); }));
  session.OnProcedureProgress = nullptr;
  // The table still holds its two rows after the aborted update.
  EXPECT_EQ(2u, Query(db, "SELECT * FROM items").size());
}

TEST_F(ServerTest, ClientReconnectsToARestartedServerOrReports11276) {
  Start();
  // Saved so the restarted server listens on the same port and the client's settings still reach
  // it.
  uint16_t port = server_->Port();
  RemoteSession session(Settings());
  RemoteDatabase db(session);
  int asked = 0;
  // Asked once for each lost connection. go arrives true, meaning reconnect unless the call-back
  // changes it.
  session.OnReconnect = [&](bool& go, bool&) {
    ++asked;
    EXPECT_TRUE(go);
  };
  db.Open("demo");
  EXPECT_EQ(2u, Query(db, "SELECT * FROM items").size());
  // SIGKILL lets the server close nothing, so the client only finds out on its next request.
  server_->Stop(SIGKILL);
  Start("", port);
  // The next request finds the connection gone, connects again, opens the
  // database again and goes on.
  EXPECT_EQ(2u, Query(db, "SELECT * FROM items").size());
  EXPECT_EQ(1, asked);

  // Told not to reconnect, the loss is reported.
  session.OnReconnect = [&](bool& go, bool&) { go = false; };
  server_->Stop(SIGKILL);
  Start("", port);
  try {
    db.ExecSql("SELECT * FROM items");
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kConnectionLost, e.Code());
    EXPECT_EQ("The connection to the database server at '127.0.0.1:" + std::to_string(port) +
                  "' has been lost",
              e.Message());
  }
  // Stop asking: every later loss ends the request without asking.
  session.OnReconnect = [&](bool& go, bool& stop) {
    go = true;
    stop = true;
  };
  EXPECT_EQ(2u, Query(db, "SELECT * FROM items").size());
}

TEST_F(ServerTest, PingsKeepAnIdleConnection) {
  // The server drops connections that stay silent for 2 seconds; the pinging client sends a ping
  // every second.
  Start("idle_timeout = 2");
  RemoteSettings s = Settings();
  s.RemotePing = true;
  s.RemotePingInterval = 1;
  RemoteSession pinging(s);
  RemoteDatabase db(pinging);
  int reconnects = 0;
  pinging.OnReconnect = [&](bool&, bool&) { ++reconnects; };
  RemoteSession quiet(Settings());
  RemoteDatabase quietDb(quiet);
  bool quietAsked = false;
  quiet.OnReconnect = [&](bool& go, bool&) {
    quietAsked = true;
    go = false;
  };
  db.Open("demo");
  quietDb.Open("demo");
  // 3.5 seconds is past the 2-second idle limit for the quiet client, while the pinging client
  // keeps its connection alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  // The server dropped the silent client, not the one that pinged.
  EXPECT_EQ(2u, Query(db, "SELECT * FROM items").size());
  EXPECT_EQ(0, reconnects);
  // The quiet session learns of the drop only on its next request. Its call-back refuses to
  // reconnect, so the loss is reported.
  EXPECT_EQ(err::kConnectionLost, CodeOf([&] { quietDb.TableNames(); }));
  EXPECT_TRUE(quietAsked);
}

TEST_F(ServerTest, ClientKilledMidTransactionHasItsRowsRolledBack) {
  Start();
  // The pipe tells the parent that the child has inserted inside its transaction, before the
  // parent kills it.
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens its own connection, starts a transaction, inserts row 500, signals the parent
  // and waits to be killed.
  if (child == 0) {
    try {
      RemoteSession session(Settings());
      RemoteDatabase db(session);
      db.Open("demo");
      db.StartTransaction();
      db.ExecSql("INSERT INTO items VALUES (500, 'half')");
      (void)!write(ready[1], "x", 1);
      pause();
    } catch (...) {
    }
    _exit(1);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  // SIGKILL, so the client neither commits nor rolls back; the server must notice the dropped
  // connection on its own.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // Waits up to 5 seconds for the server to log the rollback.
  for (int i = 0; i < 250 && server_->Log().find("rolled back") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(std::string::npos, server_->Log().find("rolled back the open transaction"));

  RemoteSession session(Settings());
  RemoteDatabase db(session);
  db.Open("demo");
  EXPECT_TRUE(Query(db, "SELECT * FROM items WHERE id = 500").empty());
  // Its locks are free: another transaction writes the same row.
  db.StartTransaction();
  db.ExecSql("INSERT INTO items VALUES (500, 'whole')");
  db.Commit();
  EXPECT_EQ(std::vector<std::string>{"500|whole"}, Query(db, "SELECT * FROM items WHERE id = 500"));
}

TEST_F(ServerTest, RequestResentAfterALostReplyRunsOnce) {
  Start();
  kvtest::TestProxy proxy(server_->Port());
  RemoteSession session(Settings("Karvelin", "MirqoTal", proxy.Port()));
  RemoteDatabase db(session);
  int reconnects = 0;
  session.OnReconnect = [&](bool&, bool&) { ++reconnects; };
  db.Open("demo");
  // The server commits the insert; its reply never reaches the client.
  proxy.CutAfterReplyTo(rq::kExecSql);
  // The client reconnects and sends the request again. The server logs it as sent again and does
  // not run it twice, so row 700 exists once and rowsAffected is 1.
  auto r = db.ExecSql("INSERT INTO items VALUES (700, 'once')");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(1, r[0].rowsAffected);
  EXPECT_EQ(1, proxy.Cuts());
  EXPECT_EQ(1, reconnects);
  EXPECT_EQ(std::vector<std::string>{"700|once"}, Query(db, "SELECT * FROM items WHERE id = 700"));
  EXPECT_NE(std::string::npos, server_->Log().find("sent again"));
  // A read is simply sent again.
  proxy.CutAfterReplyTo(rq::kListTables);
  EXPECT_EQ(2u, db.TableNames().size());
  EXPECT_EQ(2, proxy.Cuts());
  EXPECT_EQ(2, reconnects);
}

// A transaction begun in SQL text is rolled back by the server when its
// connection is lost; the statement the client sends again must not then run
// outside it. The client reports the loss, and the session goes on.
TEST_F(ServerTest, AStatementOfATransactionLostWithItsConnectionIsNotRunAgain) {
  Start();
  kvtest::TestProxy proxy(server_->Port());
  RemoteSession session(Settings("Karvelin", "MirqoTal", proxy.Port()));
  RemoteDatabase db(session);
  db.Open("demo");
  // The transaction is started in SQL text, not through StartTransaction.
  db.ExecSql("START TRANSACTION");
  db.ExecSql("INSERT INTO items VALUES (800, 'first')");
  // The insert runs inside the transaction; its reply never arrives.
  proxy.CutAfterReplyTo(rq::kExecSql);
  // Unlike a plain resent request, this one fails with kConnectionLost instead of running again.
  EXPECT_EQ(err::kConnectionLost,
            CodeOf([&] { db.ExecSql("INSERT INTO items VALUES (801, 'second')"); }));
  EXPECT_EQ(1, proxy.Cuts());
  // Waits up to 5 seconds for the server to roll back the transaction of the lost connection.
  for (int i = 0; i < 250 && server_->Log().find("rolled back the open transaction") ==
                                 std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Neither row: not kept from the lost transaction, not run again outside it.
  EXPECT_TRUE(Query(db, "SELECT * FROM items WHERE id >= 800").empty());
  // The session goes on after the reported loss, now outside any transaction, and this insert
  // stays.
  db.ExecSql("INSERT INTO items VALUES (802, 'after')");
  EXPECT_EQ(std::vector<std::string>{"802|after"}, Query(db, "SELECT * FROM items WHERE id >= 800"));
}

TEST_F(ServerTest, QuickStartCommandLineServesOneUserWithEveryRight) {
  std::string pwFile = dir_.File("pw.txt");
  std::ofstream(pwFile) << "S3cret\n";
  // Started with arguments only: one database named shop on the test folder, and one user whose
  // password is read from a file.
  ServerProcess quick(dir_.Path(), {"--listen", "127.0.0.1:0", "--database", "shop=" + folder_,
                                    "--user", "owner", "--password-file", pwFile});
  RemoteSettings s;
  s.RemotePort = quick.Port();
  s.RemoteUser = "owner";
  s.RemotePassword = "S3cret";
  RemoteSession session(s);
  RemoteDatabase db(session);
  // The session has not been connected beforehand; this first request connects it.
  EXPECT_EQ(std::vector<std::string>{"shop"}, db.ListDatabases());
  db.Open("shop");
  db.ExecSql("INSERT INTO items VALUES (3, 'drie')");
  // VERIFY TABLE, refused to the reader in another test, succeeds here, so this single user holds
  // more than read rights.
  auto verify = db.ExecSql("VERIFY TABLE items");
  EXPECT_EQ(1u, verify.size());
  EXPECT_EQ(3u, Query(db, "SELECT * FROM items").size());
  // The password from the file must never appear in the log.
  EXPECT_EQ(std::string::npos, quick.Log().find("S3cret"));
  // SIGTERM ends it cleanly, the client's connection with it.
  int status = quick.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << quick.Log();
  EXPECT_NE(std::string::npos, quick.Log().find("stopped"));
}

TEST_F(ServerTest, SighupReadsTheConfigurationAgain) {
  Start();
  RemoteSession before(Settings());
  before.Connect();
  // Refuse new logins from now on.
  std::ofstream(dir_.File("kvserver.conf"), std::ios::app) << "[server]\naccept_logins = no\n";
  server_->Signal(SIGHUP);
  // Waits up to 5 seconds for the server to log that it has read the file again.
  for (int i = 0; i < 250 && server_->Log().find("configuration read again") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RemoteSession after(Settings());
  EXPECT_EQ(err::kNotAcceptingLogins, CodeOf([&] { after.Connect(); }));
  // Who was in stays in.
  RemoteDatabase db(before);
  // A session that logged in before the change keeps working after new logins are refused.
  EXPECT_EQ(std::vector<std::string>{"demo"}, db.ListDatabases());
}

std::string Capture(const std::string& command) {
  std::string out;
  // Runs the command through the shell and collects its standard output until end of file.
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(ServerTest, KvsqlGivesTheSameRowsOnTheServerAsOnTheFolder) {
  Start();
  std::string pwFile = dir_.File("user-pw.txt");
  std::ofstream(pwFile) << "MirqoTal\n";
  // The same three statements for both runs, with the table password for secret, and stderr merged
  // into stdout.
  std::string statements =
      " -e \"select id, name from items order by name; select a from secret; "
      "select count(*) as n from items\" --password t4blePw 2>&1";
  // Given only a folder, kvsql opens the database locally.
  std::string local = Capture(std::string(KV_KVSQL_BIN) + " " + folder_ + statements);
  // The same tool connects to the server, naming the database and the user and reading the
  // password from a file.
  std::string remote =
      Capture(std::string(KV_KVSQL_BIN) + " --server 127.0.0.1:" + std::to_string(server_->Port()) +
              " --database demo --user Karvelin --user-password-file " + pwFile + statements);
  // Each result prints a header line of column names, then its rows, with columns separated by
  // tabs.
  EXPECT_EQ("id\tname\n1\teen\n2\ttwee\na\n42\nn\n2\n", local);
  EXPECT_EQ(local, remote);
  std::string refused =
      Capture(std::string(KV_KVSQL_BIN) + " --server 127.0.0.1:" + std::to_string(server_->Port()) +
              " --database nothere --user Karvelin --user-password-file " + pwFile +
              " -e \"select * from items\" 2>&1");
  // A refused open prints the engine error number and the server's message on one line.
  EXPECT_EQ(
      "Engine Error # 11294 The database 'nothere' does not exist on the database server at "
      "'127.0.0.1:" +
          std::to_string(server_->Port()) + "'\n",
      refused);
}

}  // namespace
}  // namespace kv::remote
