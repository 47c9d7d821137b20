// Where the program finds its folders on Linux, in place of the Windows
// shell's special folders. Every folder is returned with a trailing '/', as
// the program's own folder texts carry a trailing separator. The
// environment is read on every call, so tests can set it.
#pragma once

#include <string>
#include <vector>

namespace kv::platform {

class SpecialFolders {
 public:
  // The application-data folder: $XDG_CONFIG_HOME, else ~/.config. A
  // relative $XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  static std::string AppData();
  // The temporary folder: $TMPDIR, else /tmp (a relative $TMPDIR is ignored
  // too, or the folder would move with the working directory).
  static std::string Temp();

  // The running program's file (from /proc/self/exe), its folder and name.
  static std::string ProgramFile();
  static std::string ProgramFolder();
  static std::string ProgramName();
  // A file the program ships (report templates, language file, help page):
  // beside the program, as in the build tree, else in the data folder of an
  // installed program, "../share/karvelin/" from the program's folder. The
  // path beside the program when neither has it.
  static std::string ProgramDataFile(const std::string& name);

  // True when the arguments after the program name hold the switch "-l" or
  // "-L": the settings file then lives beside the program.
  static bool HasLocalSwitch(const std::vector<std::string>& args);
  static bool HasLocalSwitch(int argc, const char* const* argv);

  // The settings folder: "Tovmar/Karvelin!/" under the application-data
  // folder, or the program's folder with the "-l" switch.
  static std::string SettingsFolder(bool besideProgram);
  // The settings file: the program's file name with its extension changed
  // to ".ini", in the settings folder.
  static std::string SettingsFile(bool besideProgram);
  static std::string SettingsFile(const std::string& folder, const std::string& programName);

  // The file that holds the current user's registry tree.
  static std::string RegistryFile();

  // The engine's private folder: the temporary folder, or
  // "Tovmar/Karvelin!/Temp/" under the application-data folder (created)
  // when the temporary folder does not exist.
  static std::string PrivateDir();
};

}  // namespace kv::platform
