// karvelin-panel-host: an example host of the object panel.
//
//   karvelin-panel-host [-l] [FOLDER]
//   karvelin-panel-host --screenshots OUTDIR FOLDER
//
// Opens the database in FOLDER (else the one of the viewer's settings) as
// the viewer does, loads libkarvelin-panel.so by its file name, creates the
// data module by its registered name and shows the panel beside a list of
// the database's adverts. --screenshots writes panel-host.png (the panel
// on an advert with pictures) and panel-not-found.png (an advert the
// database does not have) and exits.
#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/karvelin_application.h"
#include "app/qt_text.h"
#include "app/ribbon.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/tdm_karvelin.h"
#include "karvelin/woz_plugin.h"
#include "panel/host/panel_host_window.h"
#include "platform/special_folders.h"
#include "storage/dataset/query.h"

namespace {

constexpr char kLibraryName[] = "libkarvelin-panel.so";

// The library beside the program (the build tree), then in the installed
// library folder, then wherever the dynamic loader looks.
void* LoadPanelLibrary(std::string& error) {
  namespace fs = std::filesystem;
  const fs::path programDir = fs::path(kv::platform::SpecialFolders::ProgramFile()).parent_path();
  std::vector<fs::path> candidates = {programDir / kLibraryName};
#ifdef KV_PANEL_LIBRARY_DIR
  candidates.push_back(programDir / KV_PANEL_LIBRARY_DIR / kLibraryName);
#endif
  candidates.push_back(kLibraryName);
  for (const fs::path& p : candidates) {
    if (p.has_parent_path() && !fs::exists(p)) continue;
    if (void* lib = dlopen(p.c_str(), RTLD_NOW)) return lib;
    const char* e = dlerror();
    error = e ? e : "dlopen failed";
  }
  if (error.empty()) error = std::string(kLibraryName) + " not found";
  return nullptr;
}

bool WritePictures(kv::panelhost::PanelHostWindow& window, karvelin::IWozPlugin& panel,
                   kv::Database& db, const QString& outDir) {
  QDir().mkpath(outDir);
  // An advert with pictures, so the panel shows text, picture and counter.
  kv::TQuery q(db);
  q.SetSQL("select t.Place, t.Street_nr from IOZ_txt t, IOZ_img i where i.IOZ_txt_id = t.Id");
  q.Open();
  int row = 0;
  if (!q.Eof()) {
    const QString place = kv::app::ToQt(q.Fields()[0].AsString());
    const QString street = kv::app::ToQt(q.Fields()[1].AsString());
    for (int r = 0; r < window.Adverts()->model()->rowCount(); ++r) {
      QStringList v = window.AdvertValues(r);
      if (v[1] == place && v[2] == street) {
        row = r;
        break;
      }
    }
  }
  window.Adverts()->selectRow(row);
  QApplication::processEvents();
  bool ok = window.grab().save(outDir + "/panel-host.png");
  panel.PanelShowrecord("www.example.nl", "Nergenshuizen", "Dorpsstraat 999", "", "");
  QApplication::processEvents();
  ok = window.grab().save(outDir + "/panel-not-found.png") && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  QString screenshots;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(
          "usage: karvelin-panel-host [-l] [FOLDER]\n"
          "       karvelin-panel-host --screenshots OUTDIR FOLDER\n"
          "\n"
          "An example host of the Karvelin! object panel: the database's adverts\n"
          "with the panel beside them.\n",
          stdout);
      return 0;
    }
    if (args[i] == "--screenshots" && i + 1 < args.size()) {
      screenshots = QString::fromStdString(args[i + 1]);
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      --i;
    }
  }

  kv::app::KarvelinApplication app(argc, argv);
  QApplication::setApplicationName("Karvelin! paneel");
  QApplication::setWindowIcon(kv::app::RibbonIcon("K", QColor(0x2b, 0x67, 0xc0)));
  kv::app::ApplyBlueTheme(app);

  // The host's database: the panel works on the process's data module.
  kv::app::QtPrompts prompts;
  kv::data::ModuleEnvironment environment;
  environment.args = args;
  kv::data::TdmKarvelin dm(prompts, environment);
  for (const std::string& a : args)
    if (!a.empty() && a[0] != '-')
      dm.SetWorkingDir((std::filesystem::absolute(a).lexically_normal() / "").string());

  std::string error;
  void* lib = LoadPanelLibrary(error);
  if (!lib) {
    std::fprintf(stderr, "karvelin-panel-host: %s\n", error.c_str());
    return 1;
  }
  auto classesOf =
      reinterpret_cast<karvelin::PanelClassesFunction>(dlsym(lib, karvelin::kPanelClassesSymbol));
  QObject* module = classesOf ? classesOf()->Create("TDtmWOZPlugin") : nullptr;
  auto* panel = qobject_cast<karvelin::IWozPlugin*>(module);
  if (!panel) {
    std::fprintf(stderr, "karvelin-panel-host: %s has no class TDtmWOZPlugin\n", kLibraryName);
    delete module;
    return 1;
  }
  panel->Init(QString::fromStdString(kv::platform::SpecialFolders::ProgramFile()));

  int rc = 0;
  {
    kv::panelhost::PanelHostWindow window(*panel, dm.db_Karvelin());
    prompts.SetParent(&window);
    window.show();
    if (!screenshots.isEmpty()) {
      rc = WritePictures(window, *panel, dm.db_Karvelin(), screenshots) ? 0 : 1;
    } else {
      window.Adverts()->selectRow(0);
      rc = app.exec();
    }
    prompts.SetParent(nullptr);
  }
  delete module;
  // The library stays loaded: Qt may still hold its meta objects until the
  // application object goes.
  return rc;
}
