// TRemoteTable against TTable on the same folder: the same rows in the
// same order whichever way the dataset moves, the same searches and
// ranges, and edits that the other side sees.
#include "storage/remote/remote_table.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "remote/server_process.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_query.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/execution/executor.h"
#include "test_dir.h"

namespace kv::remote {
namespace {

// Ids are ten times the row number, running from 10 to 1200, so every search key below that is not
// a multiple of ten is absent.
constexpr int kRows = 120;  // more than two blocks of rows

// Each test gets a fresh folder holding an items table filled locally, a server process on that
// folder, and a remote session logged in as the writing user. Members are destroyed in reverse
// order: the remote database and session go before the server stops, and the TestDir, declared
// first, is removed last.
class RemoteTableTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.File("db");
    std::filesystem::create_directories(folder_);
    // The local session opens the folder directly; the tests compare what it sees with what the
    // server serves from the same files.
    Database& db = local_.OpenDatabase("demo", folder_);
    sql::Executor(db).Execute(
        "CREATE TABLE items (id INTEGER, name VARCHAR(20), pic BLOB, PRIMARY KEY (id));"
        "CREATE INDEX byname ON items (name)",
        {});
    TTable t(db, "items");
    t.Open();
    for (int i = 1; i <= kRows; ++i) {
      t.Append();
      t.FieldByName("id").SetAsInteger(i * 10);
      // 37 and 120 share no factor, so the names n1000 to n1119 are all distinct but fall in a
      // different order from the ids. For example, row 1 gets (37 % 120) + 1000, which is n1037.
      t.FieldByName("name").SetAsString("n" + std::to_string((i * 37) % kRows + 1000));
      t.Post();
    }
    // The server is started only after every row is posted, so it opens a complete table.
    server_ = std::make_unique<kvtest::ServerProcess>(
        dir_.Path(), kvtest::ServerConfigText(
                         folder_, {"Karvelin MirqoTal demo: write", "reader r3ad demo: read"}));
    session_ = std::make_unique<RemoteSession>(Settings("Karvelin", "MirqoTal"));
    db_ = std::make_unique<RemoteDatabase>(*session_);
    db_->Open("demo");
  }

  RemoteSettings Settings(const std::string& user, const std::string& password) {
    RemoteSettings s;
    s.RemotePort = server_->Port();
    s.RemoteUser = user;
    s.RemotePassword = password;
    return s;
  }

  // Pairs each record number with its id, so a walk compares both the order and the numbering.
  // Prior from Last stops at Bof, and Next from First stops at Eof.
  static std::vector<std::string> Walk(TDataSet& ds, bool backward) {
    std::vector<std::string> out;
    if (backward) {
      for (ds.Last(); !ds.Bof(); ds.Prior())
        out.push_back(std::to_string(ds.RecNo()) + ":" + ds.FieldByName("id").AsString());
    } else {
      for (ds.First(); !ds.Eof(); ds.Next())
        out.push_back(std::to_string(ds.RecNo()) + ":" + ds.FieldByName("id").AsString());
    }
    return out;
  }

  kvtest::TestDir dir_;
  std::string folder_;
  Session local_{"local"};
  std::unique_ptr<kvtest::ServerProcess> server_;
  std::unique_ptr<RemoteSession> session_;
  std::unique_ptr<RemoteDatabase> db_;
};

TEST_F(RemoteTableTest, MovesSearchesAndRangesAsTheLocalTable) {
  // An empty index name walks by the primary key; byname walks by the secondary index, where the
  // ids come in a different order.
  for (const char* index : {"", "byname"}) {
    SCOPED_TRACE(index);
    TTable local(local_.OpenDatabase("demo", folder_), "items");
    TRemoteTable remote(*db_, "items");
    local.SetIndexName(index);
    remote.SetIndexName(index);
    local.Open();
    remote.Open();
    EXPECT_EQ(local.RecordCount(), remote.RecordCount());
    EXPECT_EQ(Walk(local, false), Walk(remote, false));
    EXPECT_EQ(Walk(local, true), Walk(remote, true));
    ASSERT_TRUE(remote.SetRecNo(77));
    ASSERT_TRUE(local.SetRecNo(77));
    EXPECT_EQ(local.FieldByName("id").AsString(), remote.FieldByName("id").AsString());
    // Steps across block edges both ways.
    for (int i = 0; i < 60; ++i) {
      local.Prior();
      remote.Prior();
    }
    // Sixty steps back from record 77 must land on record 17 on both sides.
    EXPECT_EQ(local.RecNo(), remote.RecNo());
    EXPECT_EQ(local.FieldByName("name").AsString(), remote.FieldByName("name").AsString());
  }
  TTable local(local_.OpenDatabase("demo", folder_), "items");
  TRemoteTable remote(*db_, "items");
  local.Open();
  remote.Open();
  EXPECT_TRUE(remote.FindKey({"500"}));
  EXPECT_EQ("500", remote.FieldByName("id").AsString());
  // No id ends in 5, so this exact search fails.
  EXPECT_FALSE(remote.FindKey({"505"}));
  EXPECT_EQ("500", remote.FieldByName("id").AsString());  // stays where it stood
  // For the missing key, FindNearest must settle on the same row as the local table, compared by
  // id below.
  remote.FindNearest({"505"});
  local.FindNearest({"505"});
  EXPECT_EQ(local.FieldByName("id").AsString(), remote.FieldByName("id").AsString());
  remote.SetRange({"200"}, {"300"});
  local.SetRange({"200"}, {"300"});
  // The range is inclusive at both ends: 200, 210 and so on up to 300 make 11 rows.
  EXPECT_EQ(11u, remote.RecordCount());
  EXPECT_EQ(Walk(local, false), Walk(remote, false));
  remote.CancelRange();
  // Cancelling the range brings back all rows.
  EXPECT_EQ(uint32_t(kRows), remote.RecordCount());
}

TEST_F(RemoteTableTest, EditsInsertsAndDeletesReachTheFolder) {
  TRemoteTable remote(*db_, "items");
  remote.Open();
  ASSERT_TRUE(remote.FindKey({"50"}));
  remote.Edit();
  remote.FieldByName("name").SetAsString("veranderd");
  // Column 2 is pic. The blob is read back from both sides below.
  remote.SetBlob(2, {1, 2, 3});
  remote.Post();
  EXPECT_EQ("veranderd", remote.FieldByName("name").AsString());

  remote.Append();
  remote.FieldByName("id").SetAsInteger(5);
  remote.FieldByName("name").SetAsString("nieuw");
  remote.Post();
  // Id 5 is lower than any other key, so the new row sorts first in primary-key order.
  EXPECT_EQ(1u, remote.RecNo());
  EXPECT_EQ(uint32_t(kRows + 1), remote.RecordCount());

  ASSERT_TRUE(remote.FindKey({"60"}));
  remote.Delete();
  EXPECT_EQ("70", remote.FieldByName("id").AsString());  // the next row takes its place

  // A fresh local table reads the folder after the remote edits, which shows that they reached the
  // files.
  TTable local(local_.OpenDatabase("demo", folder_), "items");
  local.Open();
  ASSERT_TRUE(local.FindKey({"50"}));
  EXPECT_EQ("veranderd", local.FieldByName("name").AsString());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), local.ReadBlob(2));
  EXPECT_TRUE(local.FindKey({"5"}));
  EXPECT_FALSE(local.FindKey({"60"}));
  ASSERT_TRUE(remote.FindKey({"50"}));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), remote.ReadBlob(2));

  // A record another user changed after it was read is not overwritten.
  ASSERT_TRUE(remote.FindKey({"80"}));
  // The remote edit starts from the row as it was read. The local post then changes that row
  // underneath, so the remote post must fail with kRecordChanged instead of overwriting it.
  remote.Edit();
  remote.FieldByName("name").SetAsString("mine");
  ASSERT_TRUE(local.FindKey({"80"}));
  local.Edit();
  local.FieldByName("name").SetAsString("theirs");
  local.Post();
  try {
    remote.Post();
    ADD_FAILURE() << "overwrote another user's change";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kRecordChanged, e.Code());
  }
  // Cancel drops the pending remote edit so the table leaves edit state. The local refresh
  // confirms that the other user's value survived.
  remote.Cancel();
  local.Refresh();
  EXPECT_EQ("theirs", local.FieldByName("name").AsString());
}

// The first two appends fill only Name, so Id comes from the autoinc counter (1, then 2) and Kind
// from its DEFAULT. The third append sets Kind itself and still gets the next Id, 3.
TEST_F(RemoteTableTest, ANewRecordGetsTheEngineDefaultsAndItsAutoInc) {
  sql::Executor(local_.OpenDatabase("demo", folder_))
      .Execute(
          "CREATE TABLE t (Id AUTOINC, Name VARCHAR(20), Kind VARCHAR(10) DEFAULT 'none', "
          "PRIMARY KEY (Id))",
          {});
  TRemoteTable remote(*db_, "t");
  remote.Open();
  for (const char* name : {"a", "b"}) {
    remote.Append();
    remote.FieldByName("Name").SetAsString(name);
    remote.Post();
  }
  EXPECT_EQ("2", remote.FieldByName("Id").AsString());
  EXPECT_EQ("none", remote.FieldByName("Kind").AsString());
  remote.Append();
  remote.FieldByName("Name").SetAsString("c");
  remote.FieldByName("Kind").SetAsString("own");
  remote.Post();
  EXPECT_EQ("3", remote.FieldByName("Id").AsString());
  EXPECT_EQ("own", remote.FieldByName("Kind").AsString());
}

// Runs a local and a remote query on the same parameterized text with date, time, timestamp, float
// and boolean parameters, then checks integer and string parameters, then an UPDATE.
TEST_F(RemoteTableTest, QueryParametersOfEveryKindTravel) {
  Database& localDb = local_.OpenDatabase("demo", folder_);
  sql::Executor(localDb).Execute(
      "CREATE TABLE kinds (d DATE, t TIME, ts TIMESTAMP, f FLOAT, b BOOLEAN, s VARCHAR(10));"
      "INSERT INTO kinds VALUES ('2024-02-29', '13:45:10', '2024-02-29 13:45:10', 2.5, TRUE, "
      "'x''y');"
      "INSERT INTO kinds VALUES ('2024-03-01', '00:00:00', '2024-03-01 00:00:00', -1, FALSE, "
      "NULL)",
      {});
  // The same question locally and remotely, with the same parameters.
  TQuery local(localDb);
  TRemoteQuery remote(*db_);
  const std::string text =
      "SELECT s FROM kinds WHERE d = :d AND t = :t AND ts = :ts AND f = :f AND b = :b";
  local.SetSQL(text);
  remote.SetSQL(text);
  TQuery probe(localDb);
  // The date and time values are read from the stored row, so the parameters match it exactly and
  // the test does not depend on how literals convert.
  probe.SetSQL("SELECT d, t, ts FROM kinds WHERE f = 2.5");
  probe.Open();
  auto set = [&](auto& q) {
    q.ParamByName("d").SetAsDateTime(probe.FieldByName("d").AsDateTime());
    q.ParamByName("t").SetAsDateTime(probe.FieldByName("t").AsDateTime());
    q.ParamByName("ts").SetAsDateTime(probe.FieldByName("ts").AsDateTime());
    q.ParamByName("f").SetAsFloat(2.5);
    q.ParamByName("b").SetAsBoolean(true);
  };
  set(local);
  set(remote);
  local.Open();
  remote.Open();
  EXPECT_EQ(1u, local.RecordCount());
  EXPECT_EQ(local.RecordCount(), remote.RecordCount());
  // The doubled quote in the INSERT stored a single quote, and the value arrives intact over the
  // connection.
  EXPECT_EQ("x'y", remote.FieldByName("s").AsString());

  TRemoteQuery byId(*db_);
  // Ids of at least 1150 are 1150 to 1200, which is six rows. Dropping the one named n1000 leaves
  // five, and descending order puts 1190 first.
  byId.SetSQL("SELECT id FROM items WHERE id >= :low AND name <> :name ORDER BY id DESC");
  byId.ParamByName("low").SetAsInteger(1150);
  byId.ParamByName("name").SetAsString("n1000");
  byId.Open();
  // Row 120 (id 1200) is the one named n1000.
  EXPECT_EQ(5u, byId.RecordCount());
  EXPECT_EQ("1190", byId.FieldByName("id").AsString());

  TRemoteQuery update(*db_);
  update.SetSQL("UPDATE kinds SET s = :s WHERE s IS NULL");
  update.ParamByName("s").SetAsString("gevuld");
  // Only the second row of kinds has s NULL, so exactly one row changes; this is checked both by
  // RowsAffected and by a local count.
  update.ExecSQL();
  EXPECT_EQ(1, update.RowsAffected());
  TQuery check(localDb);
  check.SetSQL("SELECT COUNT(*) AS n FROM kinds WHERE s = 'gevuld'");
  check.Open();
  EXPECT_EQ(1, check.FieldByName("n").AsInteger());
}

TEST_F(RemoteTableTest, AnOpenTableGoesOnAfterTheServerRestarted) {
  TRemoteTable remote(*db_, "items");
  remote.Open();
  remote.SetRange({"200"}, {"400"});
  // Within the range 200 to 400, record 5 is id 240: 200, 210, 220, 230, 240.
  ASSERT_TRUE(remote.SetRecNo(5));
  EXPECT_EQ("240", remote.FieldByName("id").AsString());
  uint16_t port = server_->Port();
  // The server is killed without a clean shutdown, and a new one is started on the same port so
  // the session can reach it again with the same settings.
  server_->Stop(SIGKILL);
  server_ = std::make_unique<kvtest::ServerProcess>(
      dir_.Path(), kvtest::ServerConfigText(folder_, {"Karvelin MirqoTal demo: write"}), port);
  // The table is opened again on the new connection, its range with it.
  remote.Next();
  EXPECT_EQ("250", remote.FieldByName("id").AsString());
  // The range reapplied after reconnecting still covers 200 to 400, which is 21 rows.
  EXPECT_EQ(21u, remote.RecordCount());
  remote.Edit();
  remote.FieldByName("name").SetAsString("na herstart");
  // This post goes through the reconnected session. After a second restart, FindKey must read it
  // back from the folder.
  remote.Post();
  server_->Stop(SIGKILL);
  server_ = std::make_unique<kvtest::ServerProcess>(
      dir_.Path(), kvtest::ServerConfigText(folder_, {"Karvelin MirqoTal demo: write"}), port);
  EXPECT_TRUE(remote.FindKey({"250"}));
  EXPECT_EQ("na herstart", remote.FieldByName("name").AsString());
  // Passes only when Generation() stands at 3 after the two restarts.
  EXPECT_EQ(2u, session_->Generation() - 1);
}

// The reader user has only read rights on demo, so the table opens read-only and both edit calls
// throw without changing the row count.
TEST_F(RemoteTableTest, AReaderCannotChangeATable) {
  RemoteSession session(Settings("reader", "r3ad"));
  RemoteDatabase db(session);
  db.Open("demo");
  TRemoteTable remote(db, "items");
  remote.Open();
  EXPECT_TRUE(remote.OpenedReadOnly());
  EXPECT_THROW(remote.Edit(), EngineError);
  EXPECT_THROW(remote.Append(), EngineError);
  EXPECT_EQ(uint32_t(kRows), remote.RecordCount());
}

}  // namespace
}  // namespace kv::remote
