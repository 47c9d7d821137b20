// viewer_bench: the main window on a large demo database, driven
// offscreen. Prints
//
//   viewer_first_rows: ms=<time from start to the first rows shown>
//   viewer_object_change: ms=<median time to move to another object, all panes reloaded and
//                              painted>
//   viewer_edit_object_nr: ms=<median time of an "Object Nr" typed into the grid, the row
//                               posted and the grid painted> post_ms=<the posting alone>
//   viewer_sort: ms=<sorting on Plaats up and Eerste down, list re-queried and painted>
//   viewer_detail_open: ms=<the object detail window opened on an object with many pictures,
//                            until painted>
//   viewer_detail_step: ms=<median time of one "next object" in the detail window, every
//                            pane reloaded and painted>
//   viewer_search: ms=<"Zoek" for a street, the list positioned on the first match>
//   viewer_peak_memory: mb=<peak resident memory of the process>
//   report_object_prepare: ms=<the object report laid out over the first 10,000 objects of
//                              the list with their prices> pages=<n> pages_s=<pages a second>
//   report_object_pdf: ms=<those pages exported to PDF> pages_s=<..> mb=<file size>
//
// The demo database (kvdemo's generator, one picture per advert) is made
// once into the same cache folder the data benchmark uses and reused.
// Options: --adverts N (default 1000000), --samples N (default 50),
// --cache DIR (default bench-cache beside the bin folder).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dataset_model.h"
#include "app/grid_texts.h"
#include "app/main_window.h"
#include "app/theme.h"
#include "app/window_prompts.h"
#include "data/database_settings.h"
#include "data/tdm_karvelin.h"
#include "platform/special_folders.h"
#include "reports/report_engine.h"
#include "reports/report_export.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"
#include "views/object_detail_window.h"

namespace {

// The peak resident memory of this program image in kB. getrusage's
// maximum would also hold what making the database cost before the exec.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The average number of adverts kvdemo gives an object.
constexpr double kAdvertsPerObject = 2.48;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void MakeDemo(const std::string& folder, long long adverts) {
  std::string building = folder + ".building";
  std::filesystem::remove_all(building);
  std::filesystem::create_directories(building);
  kv::Session s("bench_maker");
  kv::demo::DemoOptions d;
  d.objects = int(double(adverts) / kAdvertsPerObject + 0.5);
  d.picturesPerAdvert = 1;
  d.password = kv::data::DefaultTablePassword();
  s.AddPassword(d.password);
  std::fprintf(stderr, "viewer_bench: making a demo database of %d objects in %s (once)\n",
               d.objects, folder.c_str());
  kv::demo::GenerateDemoDatabase(s.OpenDatabase("db_kv", building), d);
  std::filesystem::rename(building, folder);
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  long long adverts = 1000000;
  int samples = 50;
  std::string cache;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--adverts" && i + 1 < argc)
      adverts = std::atoll(argv[++i]);
    else if (a == "--samples" && i + 1 < argc)
      samples = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cache" && i + 1 < argc)
      cache = argv[++i];
    else {
      std::fprintf(stderr, "usage: viewer_bench [--adverts N] [--samples N] [--cache DIR]\n");
      return 2;
    }
  }
  if (cache.empty())
    cache = (std::filesystem::path(kv::platform::SpecialFolders::ProgramFolder()) / ".." /
             "bench-cache")
                .lexically_normal()
                .string();
  // The window's settings must not come from the user running the bench.
  std::string settings = cache + "/viewer_bench_settings";
  std::filesystem::remove_all(settings);
  std::filesystem::create_directories(settings);
  setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  try {
    kv::Engine().LargeFileSupport = true;
    std::string folder = cache + "/current_object_" + std::to_string(adverts);
    if (!std::filesystem::exists(folder + "/IOZ_txt.dat")) {
      std::filesystem::create_directories(cache);
      MakeDemo(folder, adverts);
      // Making the database costs memory the window never uses: measure in
      // a fresh process.
      execv("/proc/self/exe", argv);
    }

    Clock::time_point start = Clock::now();
    kv::app::InstallDutchGridTexts();
    QApplication app(argc, argv);
    kv::app::ApplyBlueTheme(app);
    kv::app::ScriptedPrompts prompts;
    prompts.answer = false;
    kv::data::TdmKarvelin dm(prompts);
    dm.SetWorkingDir(folder + "/");
    kv::app::TfrmIOZ window(dm, prompts);
    window.resize(1180, 800);
    window.show();
    Settle();
    kv::app::DataSetModel* model = window.ObjectModel();
    if (!model || model->rowCount() == 0) {
      std::fprintf(stderr, "viewer_bench: the list stayed empty\n");
      return 1;
    }
    window.ObjectGrid()->viewport()->repaint();
    std::printf("viewer_first_rows: ms=%.1f\n", Ms(start));

    // Objects spread over the whole list, far apart, as a person scrolling
    // and clicking would reach them.
    int rows = model->rowCount();
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
      int row = int((long long)(i * 7919 + 13) * rows / (samples * 7919LL + 13)) % rows;
      Clock::time_point t = Clock::now();
      window.FocusObjectRow(row);
      window.repaint();
      Settle();
      times.push_back(Ms(t));
    }
    std::sort(times.begin(), times.end());
    std::printf("viewer_object_change: ms=%.2f\n", times[times.size() / 2]);

    // "Object Nr" typed into the grid: the one row is posted and shown
    // anew (only the grid changes, so only the grid is painted). Each
    // sample's old number is put back, so the cached database stays as it
    // was made.
    times.clear();
    std::vector<double> posts;
    for (int i = 0; i < samples; ++i) {
      int row = int((long long)(i * 6841 + 29) * rows / (samples * 6841LL + 29)) % rows;
      window.FocusObjectRow(row);
      Settle();
      QModelIndex cell = model->index(row, 0);
      QVariant old = cell.data(Qt::EditRole);
      Clock::time_point t = Clock::now();
      if (!model->setData(cell, QString("9999%1").arg(row, 8, 10, QChar('0')), Qt::EditRole)) {
        std::fprintf(stderr, "viewer_bench: the edit of row %d was not stored\n", row);
        return 1;
      }
      posts.push_back(Ms(t));
      window.ObjectGrid()->viewport()->repaint();
      Settle();
      times.push_back(Ms(t));
      model->setData(cell, old, Qt::EditRole);
    }
    std::sort(times.begin(), times.end());
    std::sort(posts.begin(), posts.end());
    std::printf("viewer_edit_object_nr: ms=%.2f post_ms=%.2f\n", times[times.size() / 2],
                posts[posts.size() / 2]);

    // The detail window on the object with the most adverts (and so the
    // most pictures) among sampled ones: opened until painted, then one
    // step to the next object with every pane reloaded and painted.
    int richest = 0, most = -1;
    for (int i = 0; i < samples * 4; ++i) {
      int row = int((long long)(i * 104729 + 7) % rows);
      window.FocusObjectRow(row);
      if (window.AdvertGrid()->model()->rowCount() > most) {
        most = window.AdvertGrid()->model()->rowCount();
        richest = row;
      }
    }
    window.FocusObjectRow(std::min(richest, rows - 2));
    window.GetMasterDetails(false);
    Settle();
    {
      Clock::time_point open = Clock::now();
      kv::views::TfrmWozDet detail(window, &window);
      detail.show();
      Settle();
      detail.repaint();
      std::printf("viewer_detail_open: ms=%.1f (%d adverts, %d pictures)\n", Ms(open), most,
                  detail.cxImgGridDBLV->count());
      std::vector<double> steps;
      for (int i = 0; i < std::min(samples, 20); ++i) {
        Clock::time_point step = Clock::now();
        detail.btnNextClick();
        detail.repaint();
        Settle();
        steps.push_back(Ms(step));
      }
      std::sort(steps.begin(), steps.end());
      std::printf("viewer_detail_step: ms=%.2f\n", steps[steps.size() / 2]);
      detail.close();
    }

    // A sort keeps the current object: the re-queried list is searched for
    // its key.
    window.FocusObjectRow(rows - 1);
    Settle();
    Clock::time_point t = Clock::now();
    model->SetSortColumns({{2, false}, {5, true}});
    window.repaint();
    Settle();
    std::printf("viewer_sort: ms=%.1f\n", Ms(t));

    t = Clock::now();
    window.FindEdit()->setText("straat 1");
    window.FindButton()->click();
    window.repaint();
    Settle();
    std::printf("viewer_search: ms=%.1f (%s)\n", Ms(t),
                window.FindButton()->text().toUtf8().constData());

    std::printf("viewer_peak_memory: mb=%.0f\n", double(PeakResidentKb()) / 1024.0);

    // The object report, as "Preview rapport" lays it out, over the first
    // 10,000 objects of the list (the master band stops there), and those
    // pages to PDF.
    window.RunFRPrtDesigner("Object", "Load");
    if (!window.frxReport().HasTemplate()) {
      std::fprintf(stderr, "viewer_bench: no Object.fr3 beside the program\n");
      return 1;
    }
    kv::reports::ReportTemplate report = window.frxReport().Template();
    for (kv::reports::Band& band : report.bands)
      if (band.kind == kv::reports::BandKind::kMasterData) band.maxRows = 10000;
    window.frxReport().SetTemplate(report);
    t = Clock::now();
    window.frxReport().PrepareReport();
    const double prepareMs = Ms(t);
    const auto& pages = window.frxReport().Pages();
    std::printf("report_object_prepare: ms=%.0f pages=%zu pages_s=%.1f (%d objects)\n", prepareMs,
                pages.size(), double(pages.size()) * 1000.0 / prepareMs, std::min(rows, 10000));
    const std::string pdf = cache + "/viewer_bench_report.pdf";
    t = Clock::now();
    kv::reports::ExportPdf(pages, QString::fromStdString(pdf), {"Object", {}});
    const double pdfMs = Ms(t);
    std::printf("report_object_pdf: ms=%.0f pages_s=%.1f mb=%.1f\n", pdfMs,
                double(pages.size()) * 1000.0 / pdfMs,
                double(std::filesystem::file_size(pdf)) / 1048576.0);
    std::filesystem::remove(pdf);
    window.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "viewer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
