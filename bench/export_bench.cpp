// export_bench: the export of the whole object list ("Export gegevens") on a
// demo database of about a million adverts, to CSV and to XML, with the
// advert texts, the property lines and every picture as a JPEG file. Prints
// per format the time, the megabytes of files written and their rate, beside
// the rate of `cp` copying the picture table's blob file (about as many
// bytes, read and written once: what no export can beat):
//
//   export_csv: ms=<time> mb=<written> mb_s=<rate> cp_mb_s=<cp's rate> ratio=<cp rate / rate>
//   export_xml: ...
//   export_picture_reads: ms=<time> mb=<picture bytes> mb_s=<rate>: the pictures
//                         read from the table alone, which every export does
//
// The demo database is the one kv_data_bench and viewer_bench use (made once
// into the cache folder, one picture per advert); the files are written to a
// folder beside it and removed afterwards.
//
// Options: --adverts N (default 1000000), --cache DIR (default bench-cache
// beside the bin folder).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/core/object_filter.h"
#include "app/core/price_calc.h"
#include "data/database_settings.h"
#include "platform/special_folders.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"
#include "views/export/data_export.h"
#include "views/export/export_source.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The average number of adverts kvdemo gives an object.
constexpr double kAdvertsPerObject = 2.48;

void MakeDemo(const std::string& folder, long long adverts) {
  std::string building = folder + ".building";
  fs::remove_all(building);
  fs::create_directories(building);
  kv::Session s("bench_maker");
  kv::demo::DemoOptions d;
  d.objects = int(double(adverts) / kAdvertsPerObject + 0.5);
  d.picturesPerAdvert = 1;
  d.password = kv::data::DefaultTablePassword();
  s.AddPassword(d.password);
  std::fprintf(stderr, "export_bench: making a demo database of %d objects in %s (once)\n",
               d.objects, folder.c_str());
  kv::demo::GenerateDemoDatabase(s.OpenDatabase("db_kv", building), d);
  fs::rename(building, folder);
}

uintmax_t BytesBelow(const std::string& folder) {
  uintmax_t total = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// The time `cp` takes to copy `from` to `to`, in ms; negative when it fails.
double CopyMs(const std::string& from, const std::string& to) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return Ms(start);
}

}  // namespace

int main(int argc, char** argv) {
  long long adverts = 1000000;
  std::string cache;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--adverts" && i + 1 < argc) {
      adverts = std::atoll(argv[++i]);
    } else if (a == "--cache" && i + 1 < argc) {
      cache = argv[++i];
    } else {
      std::fprintf(stderr, "usage: export_bench [--adverts N] [--cache DIR]\n");
      return 2;
    }
  }
  if (cache.empty())
    cache = (fs::path(kv::platform::SpecialFolders::ProgramFolder()) / ".." / "bench-cache")
                .lexically_normal()
                .string();
  try {
    kv::Engine().LargeFileSupport = true;
    const std::string folder = cache + "/current_object_" + std::to_string(adverts);
    if (!fs::exists(folder + "/IOZ_txt.dat")) {
      fs::create_directories(cache);
      MakeDemo(folder, adverts);
    }
    const std::string out = cache + "/export_out";

    kv::Session session("export_bench");
    session.AddPassword(kv::data::DefaultTablePassword());
    kv::Database& db = session.OpenDatabase("db_kv", folder);
    kv::TQuery objects(db, "qryObj");
    objects.SetRequestLive(true);
    objects.SetSQL(kv::app::kObjectBaseStatement);
    objects.Open();

    // The limit: the picture table's blob file copied once, after the
    // exports have read it, so both find it in the same cache.
    double cpMs = -1;
    const std::string blob = folder + "/IOZ_img.blb";
    const uintmax_t blobBytes = fs::file_size(blob);

    // Each format writes into a folder of its own, and nothing is removed
    // until both are done: a file system slows down making files while
    // many were just deleted, which is no part of an export.
    fs::remove_all(out);
    for (auto format : {kv::views::ExportFormat::kCsv, kv::views::ExportFormat::kXml}) {
      const bool csv = format == kv::views::ExportFormat::kCsv;
      const std::string dir = out + (csv ? "/csv" : "/xml");
      fs::create_directories(dir);
      kv::views::TExportSettings settings;
      settings.format = format;
      settings.texts = settings.pictures = settings.properties = true;
      settings.namingItems = {"Uniek nummer"};
      kv::views::TExportQueries source(db, objects, kv::app::prijs);
      kv::views::TDataExport run(source, settings);
      Clock::time_point start = Clock::now();
      const kv::views::TExportResult r = run.Run(dir + (csv ? "/export.csv" : "/export.xml"));
      const double ms = Ms(start);
      const double mb = double(BytesBelow(dir)) / 1e6;
      if (cpMs < 0) {
        cpMs = CopyMs(blob, out + "/copy.blb");
        if (cpMs <= 0) {
          std::fprintf(stderr, "export_bench: cp of %s failed\n", blob.c_str());
          return 1;
        }
      }
      const double rate = mb / (ms / 1000);
      const double cpRate = double(blobBytes) / 1e6 / (cpMs / 1000);
      std::printf(
          "export_%s: ms=%.0f mb=%.1f mb_s=%.1f cp_mb_s=%.1f ratio=%.2f (%d objects, %d "
          "adverts, %d pictures)\n",
          csv ? "csv" : "xml", ms, mb, rate, cpRate, cpRate / rate, r.counts.objects,
          r.counts.adverts, r.counts.pictures);
      std::fflush(stdout);
    }
    fs::remove_all(out);

    // What reading the pictures alone costs (every blob decrypted from the
    // password-protected table), the part of an export no writer can save.
    {
      kv::TTable pictures(db, "IOZ_img");
      pictures.SetReadOnly(true);
      pictures.Open();
      kv::TField& picture = pictures.FieldByName("Picture");
      uintmax_t bytes = 0;
      Clock::time_point start = Clock::now();
      for (pictures.First(); !pictures.Eof(); pictures.Next()) bytes += picture.AsBytes().size();
      const double ms = Ms(start);
      std::printf("export_picture_reads: ms=%.0f mb=%.1f mb_s=%.1f\n", ms, double(bytes) / 1e6,
                  double(bytes) / 1e6 / (ms / 1000));
    }
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.Display().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
