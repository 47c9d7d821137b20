// karvelin-viewer: the Karvelin! Database Viewer.
//
//   karvelin-viewer [-l] [FOLDER]
//
// FOLDER is the local database folder to open; without it the data module
// opens the database of its settings ("Local" in the settings file, else
// the program's folder). -l keeps the settings file beside the program.
#include <QIcon>
#include <filesystem>
#include <string>
#include <vector>

#include "app/grid_texts.h"
#include "app/karvelin_application.h"
#include "app/main_window.h"
#include "app/ribbon.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-')
      dm.SetWorkingDir((std::filesystem::absolute(a).lexically_normal() / "").string());

  kv::app::TfrmIOZ window(dm, prompts);
  prompts.SetParent(&window);
  window.show();
  return app.exec();
}
