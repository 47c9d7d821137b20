// The data module's settings: where they come from on the first run, how
// the first save moves them from the registry to the settings file, the
// "-l" switch, the secrets that are read but never written, and the server
// address rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/schema.h"
#include "module_fixture.h"
#include "platform/ini_file.h"
#include "platform/registry_store.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"

namespace kvtest {
namespace {

using kv::data::TdmKarvelin;

// Reads the whole file as text, so saved values can be searched for in the raw file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TdmKarvelinSettingsTest, FirstRunIsLocalInTheProgramFolderAndTheSaveWritesTheIniFile) {
  ModuleSandbox box;
  {
    // The inner scope destroys the module before the ini file is opened.
    TdmKarvelin dm(box.prompts, box.Environment());
    EXPECT_FALSE(dm.ByServer());
    EXPECT_EQ(dm.DBName(), "");
    EXPECT_EQ(dm.ModuleUser(), "Viewer");
    // With no registry and no ini file, the working folder defaults to the program folder, slash
    // included.
    EXPECT_EQ(dm.WorkingDir(), box.dir.File("bin") + "/");
    EXPECT_EQ(dm.ActiveDBName(), "Lokaal: " + box.dir.File("bin") + "/");
    EXPECT_FALSE(std::filesystem::exists(box.IniFile()));
    dm.SaveSettings();
  }
  kv::platform::IniFile ini(box.IniFile());
  ASSERT_TRUE(ini.FileExists());
  EXPECT_FALSE(ini.ReadBool("Database", "ByServer", true));
  EXPECT_EQ(ini.ReadString("Database", "Local", ""), box.dir.File("bin") + "/");
  // The secrets are settings with built-in defaults; a save never writes them.
  std::string text = ReadFile(box.IniFile());
  // None of the built-in secret texts may appear anywhere in the saved file.
  for (const char* secret : {"plovendask", "quorblentix", "MirqoTal", "BrelNusa"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_EQ(box.prompts.log.size(), 0u);
}

TEST(TdmKarvelinSettingsTest, TheFirstSaveMovesTheRegistrySettingsIntoTheIniFile) {
  ModuleSandbox box;
  {
    kv::platform::RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer", true));
    reg.WriteBool("ByServer", true);
    reg.WriteString("Database", "kvdata");
    reg.WriteString("DBServer", "server01");
    // An integer value under a string setting is read as an empty string.
    reg.WriteInteger("DB_IP", 7);  // of the wrong type: read as empty
    reg.CloseKey();
  }
  {
    TdmKarvelin dm(box.prompts, box.Environment());
    EXPECT_TRUE(dm.ByServer());
    EXPECT_EQ(dm.DBName(), "kvdata");
    EXPECT_EQ(dm.DBServer(), "server01");
    EXPECT_EQ(dm.DB_IP(), "");
    // A server database is named with the prefix "Server: " followed by the database name.
    EXPECT_EQ(dm.ActiveDBName(), "Server: kvdata");
    dm.SaveSettings();
  }
  {
    // From now on the registry is not read: the ini file wins.
    kv::platform::RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer", false));
    reg.WriteString("Database", "other");
    reg.CloseKey();
  }
  // Now that the ini file exists, the changed registry value is ignored and the saved settings
  // come back.
  TdmKarvelin dm(box.prompts, box.Environment());
  EXPECT_TRUE(dm.ByServer());
  EXPECT_EQ(dm.DBName(), "kvdata");
  EXPECT_EQ(dm.DBServer(), "server01");
  EXPECT_EQ(dm.WorkingDir(), box.dir.File("bin") + "/");
}

TEST(TdmKarvelinSettingsTest, ALocalServerFlagLeavesTheRegistryDatabaseNameOut) {
  ModuleSandbox box;
  {
    kv::platform::RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tovmar\\KarvelinViewer", true));
    reg.WriteBool("ByServer", false);
    reg.WriteString("Database", "kvdata");
    reg.WriteString("DB_IP", "10.0.0.5");
    reg.CloseKey();
  }
  TdmKarvelin dm(box.prompts, box.Environment());
  EXPECT_FALSE(dm.ByServer());
  // With ByServer false, the database name from the registry is dropped, yet DB_IP is still read.
  EXPECT_EQ(dm.DBName(), "");
  EXPECT_EQ(dm.DB_IP(), "10.0.0.5");
}

TEST(TdmKarvelinSettingsTest, TheLocalSwitchKeepsTheIniFileBesideTheProgram) {
  ModuleSandbox box;
  for (const char* sw : {"-l", "-L"}) {
    TdmKarvelin dm(box.prompts, box.Environment({sw}));
    // Both letter cases of "-l" put the settings file in the program folder; "/l" is not taken as
    // the switch.
    EXPECT_EQ(dm.SettingsFile(), box.dir.File("bin/kv_viewer.ini")) << sw;
  }
  TdmKarvelin dm(box.prompts, box.Environment({"/l"}));
  EXPECT_EQ(dm.SettingsFile(), box.IniFile());
}

TEST(TdmKarvelinSettingsTest, ATablePasswordSettingReplacesTheBuiltInOne) {
  ModuleSandbox box;
  {
    kv::platform::IniFile ini(box.IniFile());
    ini.WriteString("Database", "TablePassword", "elders");
    ini.WriteString("Database", "Local", box.DbDir());
  }
  kv::Session maker("maker");
  maker.AddPassword("elders");
  // The tables are made with the replacement password only, so the start-up can open them only if
  // that setting is used.
  kv::data::CreateSchema(maker.OpenDatabase("db_kv", box.DbDir()), "elders");

  auto dm = box.Module();
  // "01" turns on flag 2, so the WOZ group must also open with the replacement password.
  dm->OpenStd("01");
  EXPECT_TRUE(dm->DBOke());
  EXPECT_TRUE(dm->WOZDBOke());
  dm->SaveSettings();
  // Unlike the built-in secrets, a password that came from the settings is written back on save.
  EXPECT_EQ(kv::platform::IniFile(box.IniFile()).ReadString("Database", "TablePassword", ""),
            "elders");
}

TEST(TdmKarvelinSettingsTest, ServerSecretsComeFromTheServerSectionElseTheOldDatabaseKeys) {
  ModuleSandbox box;
  {
    kv::platform::IniFile ini(box.IniFile());
    // Where an older version kept them; "Server" wins where it has the key.
    ini.WriteString("Database", "SessionUser", "old-user");
    ini.WriteString("Database", "SessionPassword", "old-pass");
    ini.WriteString("Database", "ListingUser", "old-lister");
    ini.WriteString("Server", "SessionUser", "new-user");
    ini.WriteString("Server", "ListingPassword", "new-list-pass");
  }
  TdmKarvelin dm(box.prompts, box.Environment());
  std::string user, password;
  // Each key is looked up on its own: SessionUser is found in Server, while SessionPassword exists
  // only under Database.
  dm.db_sessionRemoteLogin(user, password);
  EXPECT_EQ(user, "new-user");
  EXPECT_EQ(password, "old-pass");
  dm.remotesessionRemoteLogin(user, password);
  EXPECT_EQ(user, "old-lister");
  EXPECT_EQ(password, "new-list-pass");

  // Without either: the built-in pairs.
  ModuleSandbox fresh;
  TdmKarvelin plain(fresh.prompts, fresh.Environment());
  plain.db_sessionRemoteLogin(user, password);
  EXPECT_EQ(user + "/" + password, "Karvelin/MirqoTal");
  plain.remotesessionRemoteLogin(user, password);
  EXPECT_EQ(user + "/" + password, "Karvelin!/BrelNusa!");
}

// A server that answers with a fixed list of databases, or refuses.
class FakeServer : public kv::data::RemoteConnector {
 public:
  std::vector<std::string> names;
  bool refuse = false;
  // Each call is recorded, so the tests can see whether the server was asked and with which host,
  // address and user.
  std::vector<std::string> asked;  // "host|address|user"

  std::vector<std::string> DatabaseNames(const kv::data::RemoteEndpoint& server,
                                         const kv::data::RemoteLogin& login) override {
    asked.push_back(server.host + "|" + server.address + "|" + login.user);
    if (refuse) throw kv::EngineError(11280, {server.Name()});
    return names;
  }
  std::unique_ptr<kv::Session> OpenSession(const std::string&,
                                           const kv::data::RemoteEndpoint& server,
                                           const kv::data::RemoteLogin&) override {
    // Opening a session always fails here; only the database listing is faked.
    throw kv::EngineError(11280, {server.Name()});
  }
};

TEST(TdmKarvelinSettingsTest, ConnectingToAServerChoosesItsDatabase) {
  ModuleSandbox box;
  FakeServer server;
  auto env = box.Environment();
  env.remote = &server;
  TdmKarvelin dm(box.prompts, env);
  // The current name is set so the choice prompt shows it as pre-selected.
  dm.SetDBName("second");

  // Cancel changes nothing.
  box.prompts.inputs = {std::nullopt};
  dm.ConnectToServer();
  EXPECT_FALSE(dm.ByServer());
  EXPECT_TRUE(server.asked.empty());

  // Several databases: the person picks one, the current one pre-selected.
  server.names = {"first", "second", "third"};
  box.prompts.inputs = {std::string("192.168.1.10")};
  box.prompts.databaseChoices = {std::string("third")};
  dm.ConnectToServer();
  EXPECT_TRUE(dm.ByServer());
  EXPECT_EQ(dm.DBName(), "third");
  EXPECT_EQ(dm.DB_IP(), "192.168.1.10");
  // An address input goes into DB_IP and empties DBServer; a name input, below, does the opposite.
  EXPECT_EQ(dm.DBServer(), "");
  EXPECT_EQ(server.asked.back(), "|192.168.1.10|Karvelin!");
  EXPECT_EQ(box.prompts.log.back(), "select database: first,second,third [second]");

  // One database: taken without asking; the last server is proposed.
  server.names = {"only"};
  box.prompts.inputs = {std::string("server01")};
  dm.ConnectToServer();
  EXPECT_EQ(dm.DBName(), "only");
  EXPECT_EQ(dm.DBServer(), "server01");
  EXPECT_EQ(dm.DB_IP(), "");
  // The proposed value in the prompt is the address entered on the previous call.
  EXPECT_EQ(box.prompts.log.back(),
            "input: Karvelin! Database server verbinding / Server IP-adres of Server-Naam "
            "[192.168.1.10]");

  // None: said so, and the module still counts as on the server.
  server.names = {};
  box.prompts.inputs = {std::string("server02")};
  dm.ConnectToServer();
  EXPECT_EQ(box.prompts.messages.back(), "Geen database beschikbaar");
  EXPECT_TRUE(dm.ByServer());
  EXPECT_EQ(dm.DBServer(), "server02");

  // A refusal, or no choice in the list, leaves the settings as they were.
  for (bool refuse : {true, false}) {
    server.refuse = refuse;
    server.names = {"a", "b"};
    box.prompts.inputs = {std::string("10.0.0.1")};
    box.prompts.databaseChoices = {std::nullopt};
    dm.ConnectToServer();
    EXPECT_EQ(box.prompts.messages.back().rfind(
                  "Probleem om een verbinding met de Karvelin! Database server te maken.\n", 0),
              0u);
    EXPECT_EQ(dm.DBServer(), "server02");
    EXPECT_EQ(dm.DB_IP(), "");
  }
  // Every queued answer was used.
  EXPECT_EQ(box.prompts.unanswered, 0);
}

TEST(TdmKarvelinSettingsTest, TheListingSessionAsksAboutTimeOutsAndReconnects) {
  ModuleSandbox box;
  TdmKarvelin dm(box.prompts, box.Environment());
  using A = kv::data::Prompts::Answer;
  // Answers are used in order. No and Yes set stay to false and then true; No gives go and stop
  // false; NoToAll gives go false and stop true.
  box.prompts.confirmations = {A::kNo, A::kYes, A::kNo, A::kNoToAll};
  bool stay = true, go = true, stop = false;
  dm.remotesessionRemoteTimeout(stay);
  EXPECT_FALSE(stay);
  dm.remotesessionRemoteTimeout(stay);
  EXPECT_TRUE(stay);
  dm.remotesessionRemoteReconnect(go, stop);
  EXPECT_FALSE(go);
  EXPECT_FALSE(stop);
  dm.remotesessionRemoteReconnect(go, stop);
  EXPECT_FALSE(go);
  EXPECT_TRUE(stop);
  // db_session never asks.
  stay = false;
  // The db_session handlers set stay and go to true and stop to false without prompting, so the
  // log stays at four entries.
  dm.db_sessionRemoteTimeout(stay);
  dm.db_sessionRemoteReconnect(go, stop);
  EXPECT_TRUE(stay);
  EXPECT_TRUE(go);
  EXPECT_FALSE(stop);
  EXPECT_EQ(box.prompts.log.size(), 4u);
}

TEST(TdmKarvelinSettingsTest, IsIPAddress) {
  struct Case {
    const char* text;
    bool address;
  } cases[] = {
      {"192.168.1.10", true},
      {"1.2.3.4", true},
      {"1.2.3.4.5", true},
      {"255.255.255.255", true},
      {"server01", false},
      {"10.10.10", false},
      {"256.1.1.1", false},
      {"10..2.3.4", false},
      {"10.2.3.4.", false},
      {".10.2.3.4", false},
      {"1.2.3", false},
      {"1.2.3.4a", false},
      {"0001.2.3.4", false},
      {"1.2.3.4.5.6.7.89", false},
      {"", false},
  };
  // The cases show groups of at most three digits, each no more than 255, with no empty group and
  // no leading or trailing dot.
  for (const auto& c : cases) EXPECT_EQ(TdmKarvelin::IsIPAddress(c.text), c.address) << c.text;
}

}  // namespace
}  // namespace kvtest
