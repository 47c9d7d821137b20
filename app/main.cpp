// karvelin-viewer: the Karvelin! Database Viewer.
//
//   karvelin-viewer [-l] [FOLDER]
//
// FOLDER is the local database folder to open; without it the folder of
// the settings file's "Local" value is used, else the program's folder.
// -l keeps the settings file beside the program.
#include <QIcon>
#include <string>
#include <vector>

#include "app/grid_texts.h"
#include "app/karvelin_application.h"
#include "app/main_window.h"
#include "app/ribbon.h"
#include "app/theme.h"
#include "app/viewer_database.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "platform/ini_file.h"
#include "platform/special_folders.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kv::app::InstallDutchGridTexts();

  kv::app::KarvelinApplication app(argc, argv);
  QApplication::setApplicationName("Karvelin! Database Viewer");
  QApplication::setWindowIcon(kv::app::RibbonIcon("K", QColor(0x2b, 0x67, 0xc0)));
  kv::app::ApplyBlueTheme(app);

  std::string folder;
  for (size_t i = 1; i < args.size(); ++i)
    if (!args[i].empty() && args[i][0] != '-') folder = args[i];
  if (folder.empty()) {
    bool beside = kv::platform::SpecialFolders::HasLocalSwitch(args);
    kv::platform::IniFile ini(kv::platform::SpecialFolders::SettingsFile(beside));
    if (ini.FileExists()) folder = ini.ReadString("Database", "Local", "");
  }

  kv::app::ViewerDatabase database(folder, kv::data::DefaultTablePassword());
  kv::app::MessageBoxPrompts prompts;
  kv::app::TfrmIOZ window(database, prompts);
  window.show();
  return app.exec();
}
