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
#include "storage/engine/session.h"

namespace kvtest {
namespace {

using kv::data::TdmKarvelin;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TdmKarvelinSettingsTest, FirstRunIsLocalInTheProgramFolderAndTheSaveWritesTheIniFile) {
  ModuleSandbox box;
  {
    TdmKarvelin dm(box.prompts, box.Environment());
    EXPECT_FALSE(dm.ByServer());
    EXPECT_EQ(dm.DBName(), "");
    EXPECT_EQ(dm.ModuleUser(), "Viewer");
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
    reg.WriteInteger("DB_IP", 7);  // of the wrong type: read as empty
    reg.CloseKey();
  }
  {
    TdmKarvelin dm(box.prompts, box.Environment());
    EXPECT_TRUE(dm.ByServer());
    EXPECT_EQ(dm.DBName(), "kvdata");
    EXPECT_EQ(dm.DBServer(), "server01");
    EXPECT_EQ(dm.DB_IP(), "");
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
  EXPECT_EQ(dm.DBName(), "");
  EXPECT_EQ(dm.DB_IP(), "10.0.0.5");
}

TEST(TdmKarvelinSettingsTest, TheLocalSwitchKeepsTheIniFileBesideTheProgram) {
  ModuleSandbox box;
  for (const char* sw : {"-l", "-L"}) {
    TdmKarvelin dm(box.prompts, box.Environment({sw}));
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
  kv::data::CreateSchema(maker.OpenDatabase("db_kv", box.DbDir()), "elders");

  auto dm = box.Module();
  dm->OpenStd("01");
  EXPECT_TRUE(dm->DBOke());
  EXPECT_TRUE(dm->WOZDBOke());
  dm->SaveSettings();
  EXPECT_EQ(kv::platform::IniFile(box.IniFile()).ReadString("Database", "TablePassword", ""), "elders");
}

TEST(TdmKarvelinSettingsTest, IsIPAddress) {
  struct Case {
    const char* text;
    bool address;
  } cases[] = {
      {"192.168.1.10", true}, {"1.2.3.4", true},    {"1.2.3.4.5", true},  {"255.255.255.255", true},
      {"server01", false},    {"10.10.10", false},  {"256.1.1.1", false}, {"10..2.3.4", false},
      {"10.2.3.4.", false},   {".10.2.3.4", false}, {"1.2.3", false},     {"1.2.3.4a", false},
      {"0001.2.3.4", false},  {"1.2.3.4.5.6.7.89", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TdmKarvelin::IsIPAddress(c.text), c.address) << c.text;
}

}  // namespace
}  // namespace kvtest
