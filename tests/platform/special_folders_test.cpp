/*
 * Checks how SpecialFolders derives its folders from the environment and from the running
 * executable. Application data comes from XDG_CONFIG_HOME or HOME, temporary space from TMPDIR,
 * and settings files lie under application data or beside the program. The local switch is looked
 * for among the command-line arguments. ScopedEnv changes one variable for a block and restores it
 * on exit, so each table case starts from the variables it sets and leaves the process environment
 * as it found it.
 */
#include "platform/special_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "test_dir.h"

namespace kv::platform {
namespace {

// Sets (or, with nothing, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // Saves any current value before changing it, so the destructor can restore it. The name is kept
  // only as a pointer, so it must outlive the object, as the string literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SpecialFoldersTest, AppDataAndTempFollowTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home, tmpdir;
    std::string appData, temp;
  };
  // Each result ends in exactly one slash, whether or not the variable had one. An unset, empty or
  // relative XDG_CONFIG_HOME falls back to HOME plus .config, and such a TMPDIR falls back to
  // /tmp.
  const Case cases[] = {
      {"/xdg/config", "/home/jan", "/var/tmp", "/xdg/config/", "/var/tmp/"},
      {"/xdg/config/", "/home/jan", "/var/tmp/", "/xdg/config/", "/var/tmp/"},
      {std::nullopt, "/home/jan", std::nullopt, "/home/jan/.config/", "/tmp/"},
      {"", "/home/jan", "", "/home/jan/.config/", "/tmp/"},
      {"relative/config", "/home/jan", "relative/tmp", "/home/jan/.config/", "/tmp/"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    // The three scopes are destroyed in reverse order at the end of each pass, restoring the
    // variables before the next case runs.
    ScopedEnv tmp("TMPDIR", c.tmpdir);
    EXPECT_EQ(c.appData, SpecialFolders::AppData()) << c.xdg.value_or("(unset)");
    EXPECT_EQ(c.temp, SpecialFolders::Temp()) << c.tmpdir.value_or("(unset)");
    // When the temporary folder exists, PrivateDir is the same as Temp.
    EXPECT_EQ(c.temp, SpecialFolders::PrivateDir());
  }
}

TEST(SpecialFoldersTest, TheProgramIsTheRunningExecutable) {
  // The name is that of the test binary, without its folder.
  EXPECT_EQ("platform_tests", SpecialFolders::ProgramName());
  std::string folder = SpecialFolders::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ('/', folder.back());
  // equivalent compares file identity, so a folder spelled differently still passes as long as it
  // leads to this executable.
  EXPECT_TRUE(std::filesystem::equivalent(folder + "platform_tests", "/proc/self/exe"));
}

TEST(SpecialFoldersTest, SettingsFileUnderAppDataOrBesideTheProgram) {
  ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
  // With false the settings file lies under the application data folder; with true it lies in the
  // program's own folder, named after the program with an .ini extension.
  EXPECT_EQ("/xdg/Tovmar/Karvelin!/", SpecialFolders::SettingsFolder(false));
  EXPECT_EQ("/xdg/Tovmar/Karvelin!/platform_tests.ini", SpecialFolders::SettingsFile(false));
  EXPECT_EQ(SpecialFolders::ProgramFolder() + "platform_tests.ini",
            SpecialFolders::SettingsFile(true));
  EXPECT_EQ("/xdg/Tovmar/Karvelin!/registry.reg", SpecialFolders::RegistryFile());
  // The extension is changed, not added to.
  EXPECT_EQ("/p/kv_viewer.ini", SpecialFolders::SettingsFile("/p", "kv_viewer.exe"));
  // A name with no extension gets .ini appended, and a folder's trailing slash is not doubled.
  EXPECT_EQ("/p/karvelin.ini", SpecialFolders::SettingsFile("/p/", "karvelin"));
}

TEST(SpecialFoldersTest, OnlyMinusLInEitherCaseIsTheLocalSwitch) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    bool local;
  };
  // Only an argument that is exactly -l or -L counts, at any position. A slash form, a bare l, a
  // longer option or a double dash does not.
  const Case cases[] = {
      {{"-l"}, true},  {{"-L"}, true}, {{"x", "-l"}, true}, {{}, false},
      {{"/l"}, false}, {{"l"}, false}, {{"-la"}, false},    {{"--l"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.local, SpecialFolders::HasLocalSwitch(c.args)) << ::testing::PrintToString(c.args);
  }
  // The program's own name is not an argument.
  const char* argv[] = {"-l", "x"};
  // The argc/argv form skips argv[0], so with argc 2 only "x" is examined.
  EXPECT_FALSE(SpecialFolders::HasLocalSwitch(2, argv));
}

TEST(SpecialFoldersTest, PrivateDirFallsBackToAppDataWhenThereIsNoTemp) {
  kvtest::TestDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path());
  ScopedEnv tmp("TMPDIR", dir.Path() + "/no-such-folder");
  // TMPDIR names a folder that does not exist, so PrivateDir uses a Temp folder under the
  // application data path and creates it, as the next check shows.
  EXPECT_EQ(dir.Path() + "/Tovmar/Karvelin!/Temp/", SpecialFolders::PrivateDir());
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/Tovmar/Karvelin!/Temp"));
}

}  // namespace
}  // namespace kv::platform
