// The data module on a database served by a real kvserver on 127.0.0.1:
// connected through ConnectToServer and SwitchDataBase, its tables and
// queries give what a module on the folder gives, its writes reach the
// folder (and the other way round), and a server that goes away mid-use
// is told as an engine error and reconnected to when it is back.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/database_settings.h"
#include "module_fixture.h"
#include "remote/server_process.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"

namespace kvtest {
namespace {

using kv::data::TdmKarvelin;

class ServerDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    {
      kv::Session maker("maker");
      maker.AddPassword(kv::data::DefaultTablePassword());
      kv::demo::DemoOptions options;
      options.objects = 40;
      options.picturesPerAdvert = 1;
      options.password = kv::data::DefaultTablePassword();
      kv::demo::GenerateDemoDatabase(maker.OpenDatabase("demo", box_.DbDir()), options);
    }
    std::filesystem::create_directories(box_.dir.File("server"));
    config_ = ServerConfigText(box_.DbDir(),
                               {"Karvelin MirqoTal demo: write", "Karvelin! BrelNusa! demo: read"});
    server_ = std::make_unique<ServerProcess>(box_.dir.File("server"), config_);
    local_ = box_.Module();
    remote_ = box_.Module();
    // The person types the server (with its port, as this one is not on
    // the default port); its one database is taken without asking.
    box_.prompts.inputs = {"127.0.0.1:" + std::to_string(server_->Port())};
    remote_->ConnectToServer();
    remote_->SwitchDataBase();
  }

  // Every row of a dataset as text, in its order.
  static std::vector<std::string> Rows(kv::TDataSet& ds, const std::vector<std::string>& fields) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      std::string row;
      for (const std::string& f : fields) row += ds.FieldByName(f).AsString() + "|";
      out.push_back(row);
    }
    return out;
  }

  static std::vector<std::string> Select(TdmKarvelin& dm, const std::string& sql,
                                         const std::vector<std::string>& fields) {
    kv::TQuery q(dm.db_Karvelin(), "q");
    q.SetSQL(sql);
    q.Open();
    return Rows(q, fields);
  }

  ModuleSandbox box_;
  std::string config_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<TdmKarvelin> local_, remote_;
};

TEST_F(ServerDatabaseTest, TheModuleReadsTheServerDatabaseAsItReadsTheFolder) {
  EXPECT_TRUE(remote_->ByServer());
  EXPECT_EQ(remote_->DBName(), "demo");
  EXPECT_EQ(remote_->ActiveDBName(), "Server: demo");
  EXPECT_EQ(remote_->db_session().Type(), kv::SessionType::kRemote);

  local_->OpenStd("01");
  remote_->OpenStd("01");
  EXPECT_TRUE(remote_->DBOke());
  EXPECT_TRUE(remote_->WOZDBOke());
  EXPECT_TRUE(box_.prompts.messages.empty()) << box_.prompts.messages.front();

  // Tables in index order, forwards and by key.
  const std::vector<std::string> objectFields = {"Key", "Place", "Street_nr", "WOZ_ObjectId"};
  auto objects = Rows(local_->tblIOZ_addinfo(), objectFields);
  ASSERT_GT(objects.size(), 30u);
  EXPECT_EQ(Rows(remote_->tblIOZ_addinfo(), objectFields), objects);
  EXPECT_EQ(remote_->tblIOZ_txt().RecordCount(), local_->tblIOZ_txt().RecordCount());
  remote_->tblIOZ_addinfo().Last();
  EXPECT_EQ(remote_->tblIOZ_addinfo().RecNo(), objects.size());

  // Queries with parameters, and BLOBs.
  const std::string adverts =
      "select Id, Place, Street_nr, Price from IOZ_txt order by Place, Street_nr, Id";
  EXPECT_EQ(Select(*remote_, adverts, {"Id", "Place", "Street_nr", "Price"}),
            Select(*local_, adverts, {"Id", "Place", "Street_nr", "Price"}));
  for (TdmKarvelin* dm : {local_.get(), remote_.get()}) {
    kv::TQuery& q = dm->qryStam_A();
    q.ParamByName("place").SetAsString("nowhere");
    q.ParamByName("prov").SetAsString("XX");
    q.Open();
    EXPECT_TRUE(q.IsEmpty());
    q.Close();
  }
  kv::TTable& localImg = local_->tblIOZ_Img();
  kv::TTable& remoteImg = remote_->tblIOZ_Img();
  localImg.First();
  remoteImg.First();
  int picture = localImg.FieldByName("Picture").Index();
  EXPECT_FALSE(localImg.ReadBlob(picture).empty());
  EXPECT_EQ(remoteImg.ReadBlob(picture), localImg.ReadBlob(picture));

  // What the server cannot do for the viewer is refused, not pretended.
  EXPECT_THROW(remote_->tblIOZ_txt().VerifyTable(), kv::EngineError);
}

TEST_F(ServerDatabaseTest, WritesOnTheServerAreWhatTheFolderHolds) {
  kv::Database& db = remote_->db_Karvelin();
  kv::TTable addinfo(db, "ioz_addinfo");
  kv::TTable prices(db, "Add_Price");
  prices.SetIndexName("ByAddInfo_id");
  kv::TDataSource ds;
  ds.SetDataSet(&addinfo);
  prices.SetMasterSource(&ds, "Key");
  addinfo.Open();
  prices.Open();
  ASSERT_TRUE(addinfo.Locate("Key", {addinfo.FieldByName("Key").AsString()}));
  addinfo.Next();
  const std::string key = addinfo.FieldByName("Key").AsString();
  std::string quotedKey = "'";
  for (char c : key) quotedKey += c == '\'' ? std::string("''") : std::string(1, c);
  quotedKey += "'";

  // A WOZ number edited, and a sale row added through the detail table:
  // it takes its object's key from the master.
  addinfo.Edit();
  addinfo.FieldByName("WOZ_ObjectId").SetAsString("0363-123456");
  addinfo.Post();
  uint32_t before = prices.RecordCount();
  prices.Insert();
  prices.FieldByName("Price").SetAsString("412000");
  prices.FieldByName("Source").SetAsString("kadaster-test");
  prices.Post();
  EXPECT_EQ(prices.RecordCount(), before + 1);
  EXPECT_EQ(prices.FieldByName("Addinfo_id").AsString(), key);

  kv::Database& folder = local_->db_Karvelin();
  EXPECT_EQ(Select(*local_, "select WOZ_ObjectId from ioz_addinfo where \"Key\"=" + quotedKey,
                   {"WOZ_ObjectId"}),
            std::vector<std::string>{"0363-123456|"});
  EXPECT_EQ(Select(*local_, "select Addinfo_id, Price from Add_Price where Source='kadaster-test'",
                   {"Addinfo_id", "Price"}),
            std::vector<std::string>{key + "|412000|"});

  // A change on the folder reaches the server's readers.
  kv::TTable fromFolder(folder, "ioz_addinfo");
  fromFolder.Open();
  ASSERT_TRUE(fromFolder.FindKey({key}));
  fromFolder.Edit();
  fromFolder.FieldByName("Sectie").SetAsString("Q9");
  fromFolder.Post();
  addinfo.Refresh();
  EXPECT_EQ(addinfo.FieldByName("Sectie").AsString(), "Q9");

  // A transaction on the server: rolled back, nothing happened; committed,
  // the object and its sale rows are gone.
  auto deleteObject = [&] {
    db.StartTransaction();
    ASSERT_TRUE(addinfo.FindKey({key}));
    while (!prices.IsEmpty()) {
      prices.First();
      prices.Delete();
    }
    addinfo.Delete();
  };
  deleteObject();
  db.Rollback();
  EXPECT_EQ(
      Select(*local_, "select Key from ioz_addinfo where \"Key\"=" + quotedKey, {"Key"}).size(),
      1u);
  deleteObject();
  db.Commit();
  EXPECT_TRUE(
      Select(*local_, "select Key from ioz_addinfo where \"Key\"=" + quotedKey, {"Key"}).empty());
  EXPECT_TRUE(
      Select(*local_, "select Id from Add_Price where Addinfo_id=" + quotedKey, {"Id"}).empty());
}

// A live query of one table on the server writes to that table's rows:
// what the detail window does with an object's adverts.
TEST_F(ServerDatabaseTest, ALiveQueryOnTheServerEditsAndDeletesItsTablesRows) {
  kv::TQuery adverts(remote_->db_Karvelin(), "qryIOZ");
  adverts.SetRequestLive(true);
  adverts.SetSQL("select * from IOZ_txt where Id <= 3 order by Id");
  adverts.Open();
  ASSERT_TRUE(adverts.CanModify());
  ASSERT_EQ(adverts.RecordCount(), 3u);
  adverts.Next();
  adverts.Edit();
  adverts.FieldByName("Text").SetAsString("nieuwe tekst");
  adverts.Post();
  EXPECT_EQ(adverts.RecNo(), 2u);
  EXPECT_EQ(adverts.FieldByName("Text").AsString(), "nieuwe tekst");
  EXPECT_EQ(Select(*local_, "select Text from IOZ_txt where Id = 2", {"Text"}),
            std::vector<std::string>{"nieuwe tekst|"});

  // Changed by someone else after it was read: refused, nothing lost.
  kv::TQuery other(local_->db_Karvelin(), "other");
  other.SetSQL("update IOZ_txt set Text = 'van een ander' where Id = 3");
  other.ExecSQL();
  adverts.Next();
  adverts.Edit();
  adverts.FieldByName("Text").SetAsString("overschreven");
  try {
    adverts.Post();
    ADD_FAILURE() << "a stale row written over";
  } catch (const kv::EngineError& e) {
    EXPECT_EQ(e.Code(), 8708u);
  }
  adverts.Cancel();
  EXPECT_EQ(Select(*local_, "select Text from IOZ_txt where Id = 3", {"Text"}),
            std::vector<std::string>{"van een ander|"});

  adverts.First();
  adverts.Delete();
  EXPECT_EQ(adverts.RecordCount(), 2u);
  EXPECT_EQ(adverts.FieldByName("Id").AsInteger(), 2);
  EXPECT_TRUE(Select(*local_, "select Id from IOZ_txt where Id = 1", {"Id"}).empty());

  // A result of more than one table stays a copy.
  kv::TQuery joined(remote_->db_Karvelin(), "joined");
  joined.SetRequestLive(true);
  joined.SetSQL("select i.Id from IOZ_txt i join IOZ_img g on g.IOZ_txt_id = i.Id");
  joined.Open();
  EXPECT_FALSE(joined.CanModify());
  EXPECT_THROW(joined.Edit(), kv::EngineError);
}

TEST_F(ServerDatabaseTest, AServerThatGoesAwayIsToldAndReconnectedToWhenBack) {
  remote_->OpenStd("01");
  kv::TTable& objects = remote_->tblIOZ_addinfo();
  objects.First();
  const std::string first = objects.FieldByName("Key").AsString();
  // A result with BLOBs stays on the server, to be read from there.
  kv::TQuery pictures(remote_->db_Karvelin(), "pictures");
  pictures.SetSQL("select Id, Picture from IOZ_img order by Id");
  pictures.Open();
  pictures.Next();
  const std::string secondId = pictures.FieldByName("Id").AsString();
  const std::vector<uint8_t> secondPicture = pictures.ReadBlob(1);
  ASSERT_FALSE(secondPicture.empty());
  uint16_t port = server_->Port();

  server_->Stop(SIGKILL);
  // Every use fails with the engine's error while nobody listens: no
  // crash, no wait, and the module's own session asks nobody.
  for (int i = 0; i < 2; ++i) {
    try {
      objects.Last();  // the rows read so far are at hand; these are not
      ADD_FAILURE() << "a read without a server";
    } catch (const kv::EngineError& e) {
      EXPECT_TRUE(e.Code() == 11276 || e.Code() == 11280) << e.what();
    }
  }
  EXPECT_EQ(box_.prompts.log.size(), 1u) << box_.prompts.log.back();  // the input box only

  // Back on the same port: the table and the query go on where they stood
  // (the query runs its statement again on the new connection).
  server_ = std::make_unique<ServerProcess>(box_.dir.File("server"), config_, port);
  objects.First();
  EXPECT_EQ(objects.FieldByName("Key").AsString(), first);
  EXPECT_EQ(pictures.RecNo(), 2u);
  EXPECT_EQ(pictures.ReadBlob(1), secondPicture);
  pictures.Next();
  pictures.Prior();
  EXPECT_EQ(pictures.FieldByName("Id").AsString(), secondId);
  EXPECT_EQ(box_.prompts.log.size(), 1u);
}

}  // namespace
}  // namespace kvtest
