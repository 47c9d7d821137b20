// karvelin-viewer: the Karvelin! Database Viewer.
//
//   karvelin-viewer [-l] [FOLDER]
//
// FOLDER is the local database folder to open; without it the data module
// opens the database of its settings ("Local" in the settings file, else
// the program's folder). -l keeps the settings file beside the program.
#include <QIcon>
#include <QTimer>
#include <QtGlobal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/crash_report_dialog.h"
#include "app/grid_texts.h"
#include "app/karvelin_application.h"
#include "app/main_window.h"
#include "app/ribbon.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "platform/crash_handler.h"
#include "platform/program_version.h"
#include "platform/special_folders.h"
#include "storage/remote/wire_format.h"

int main(int argc, char** argv) {
  // Answered before anything needs a display.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(
          "usage: karvelin-viewer [-l] [FOLDER]\n"
          "\n"
          "The Karvelin! Database Viewer.\n"
          "\n"
          "  FOLDER      the local database folder to open (a table file opens its\n"
          "              folder); without it the viewer opens the database of its\n"
          "              settings\n"
          "  -l          keep the settings file beside the program\n"
          "  --files     print where the report templates, the language file and\n"
          "              the help page are found, and exit\n"
          "  --help      print this help and exit\n"
          "  --version   print the version and exit\n",
          stdout);
      return 0;
    }
    if (arg == "--files") {
      for (const char* name : {"Object.fr3", "Adres.fr3", "dutch.frc", "kv_viewer.html"})
        std::printf("%s\n", kv::platform::SpecialFolders::ProgramDataFile(name).c_str());
      return 0;
    }
    if (arg == "--version") {
      std::printf("karvelin-viewer %s\n", kv::platform::ProgramVersion::Current().Text().c_str());
      return 0;
    }
  }
  // First of all, so that a death anywhere later leaves a report.
  kv::platform::CrashHandlerSetup crash;
  crash.program = "karvelin-viewer";
  crash.details = {"Version: " + kv::platform::ProgramVersion::Current().Text(),
                   std::string("Qt: ") + qVersion(),
                   "Engine: " + std::to_string(kv::remote::kEngineVersion / 10000) + "." +
                       std::to_string(kv::remote::kEngineVersion % 10000 / 100)};
  kv::platform::CrashHandler::Install(crash);
  const std::string crashFolder = kv::platform::CrashHandler::CrashReportFolder(crash.program);

  std::vector<std::string> args(argv + 1, argv + argc);
  // Hidden, for the tests of the crash report: dies once the window is up.
  bool crashTest = false;
  std::erase_if(args,
                [&](const std::string& a) { return a == "--crash-test" && (crashTest = true); });
  kv::app::InstallDutchGridTexts();

  kv::app::KarvelinApplication app(argc, argv);
  QApplication::setApplicationName("Karvelin! Database Viewer");
  QApplication::setWindowIcon(kv::app::RibbonIcon("K", QColor(0x2b, 0x67, 0xc0)));
  kv::app::ApplyBlueTheme(app);

  kv::app::QtPrompts prompts;
  kv::data::ModuleEnvironment environment;
  environment.args = args;
  kv::data::TdmKarvelin dm(prompts, environment);
  // The folder is kept in the settings file at close: as an absolute path,
  // so the next start finds it from anywhere.
  // A table file stands for its folder (a file manager hands the file over).
  for (const std::string& a : args) {
    if (a.empty() || a[0] == '-') continue;
    std::filesystem::path folder = std::filesystem::absolute(a).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder, ec)) folder = folder.parent_path();
    dm.SetWorkingDir((folder / "").string());
  }

  kv::app::TfrmIOZ window(dm, prompts);
  prompts.SetParent(&window);
  window.show();
  QTimer::singleShot(0, &window, [&] {
    if (crashTest) kv::platform::CrashOnPurpose();
    kv::app::ShowCrashReportOfLastRun(crashFolder, &window);
  });
  return app.exec();
}
