/*
 * Works out the program's folders from the environment, the password database and /proc/self/exe,
 * reading them afresh on each call. Environment values count only when they are absolute paths, so
 * a relative one falls back to a default instead of moving with the working directory. WithSlash
 * gives every folder its trailing '/'. The settings folder, the registry file and the private
 * folder are all built from AppData plus the one settings subfolder, except that the local switch
 * puts the settings beside the program.
 */
#include "platform/special_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kv::platform {
namespace {

constexpr char kSettingsSubFolder[] = "Tovmar/Karvelin!/";
constexpr char kRegistryFileName[] = "registry.reg";

// Appends '/' only when it is missing, so "" becomes "/" and "a/" stays "a/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An environment variable that names an absolute folder, else "".
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // Unset and relative values both count as absent, and the caller then uses its own default.
  if (!value || value[0] != '/') return {};
  return value;
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r writes the entry's strings into buf. A failure, or a user without an entry (return
  // 0 with found null), falls through to "/".
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::string SpecialFolders::AppData() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return WithSlash(config);
  // With HOME=/home/ann this gives "/home/ann/.config/"; with no usable home at all it gives
  // "/.config/".
  return WithSlash(HomeFolder()) + ".config/";
}

std::string SpecialFolders::Temp() {
  std::string temp = AbsoluteEnv("TMPDIR");
  return WithSlash(temp.empty() ? "/tmp" : temp);
}

std::string SpecialFolders::ProgramFile() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Empty when the link cannot be read, and ProgramFolder and ProgramName then return empty text
  // too.
  return ec ? std::string() : exe.string();
}

std::string SpecialFolders::ProgramFolder() {
  std::string file = ProgramFile();
  if (file.empty()) return {};
  return WithSlash(std::filesystem::path(file).parent_path().string());
}

std::string SpecialFolders::ProgramName() {
  return std::filesystem::path(ProgramFile()).filename().string();
}

std::string SpecialFolders::ProgramDataFile(const std::string& name) {
  const std::filesystem::path folder = ProgramFolder();
  // With an empty program folder the join yields just the name, relative to the working directory.
  const std::filesystem::path beside = folder / name;
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside.string();
  // lexically_normal removes the "..": a folder "/usr/bin/" and name x give
  // "/usr/share/karvelin/x".
  const std::filesystem::path installed =
      (folder / ".." / "share" / "karvelin" / name).lexically_normal();
  if (std::filesystem::exists(installed, ec)) return installed.string();
  // When neither file exists, the first candidate is returned.
  return beside.string();
}

bool SpecialFolders::HasLocalSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "-l" || arg == "-L") return true;
  }
  return false;
}

bool SpecialFolders::HasLocalSwitch(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip argv[0]. The switch matches anywhere in the rest, but only as the exact
  // texts "-l" or "-L".
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return HasLocalSwitch(args);
}

std::string SpecialFolders::SettingsFolder(bool besideProgram) {
  return besideProgram ? ProgramFolder() : AppData() + kSettingsSubFolder;
}

std::string SpecialFolders::SettingsFile(bool besideProgram) {
  return SettingsFile(SettingsFolder(besideProgram), ProgramName());
}

std::string SpecialFolders::SettingsFile(const std::string& folder,
                                         const std::string& programName) {
  // replace_extension swaps only the last extension: "viewer" and "viewer.exe" both give
  // "viewer.ini".
  return WithSlash(folder) + std::filesystem::path(programName).replace_extension(".ini").string();
}

std::string SpecialFolders::RegistryFile() {
  return AppData() + kSettingsSubFolder + kRegistryFileName;
}

std::string SpecialFolders::PrivateDir() {
  std::string temp = Temp();
  // The fallback folder is created only when the temporary folder is missing. Creation errors are
  // ignored, so the returned folder may not exist.
  if (std::filesystem::is_directory(temp)) return temp;
  std::string folder = AppData() + kSettingsSubFolder + "Temp/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace kv::platform
