// kvdemo: creates a complete demo database in a folder.
//
//   kvdemo DIR [--objects N] [--seed S] [--pictures-per-advert K] [--damage]
//              [--no-password] [--password P]
//
// The tables are encrypted with the table password setting's default
// unless --no-password or --password say otherwise; the password is never
// printed. The same seed gives the same data. --damage adds a few cases of
// each kind of damage the consistency check counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/database_settings.h"
#include "platform/program_version.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "tools/demo/demo_generator.h"

namespace {

const char kSynopsis[] =
    "usage: kvdemo DIR [--objects N] [--seed S] [--pictures-per-advert K] [--damage]\n"
    "                  [--no-password] [--password P]\n";

// The one description of the options; --help prints it.
const char kOptions[] =
    "\n"
    "Creates a complete demo database in the folder DIR (made when missing; it must\n"
    "not hold tables yet). The same seed gives the same data.\n"
    "\n"
    "Options:\n"
    "  --objects N                number of objects (default 1000)\n"
    "  --seed S                   seed of the generator (default 1)\n"
    "  --pictures-per-advert K    at most K pictures per advert, 0 to 50 (default 3)\n"
    "  --damage                   add a few cases of each kind of damage the\n"
    "                             consistency check counts\n"
    "  --no-password              leave the tables unencrypted\n"
    "  --password P               encrypt with P instead of the table password setting\n"
    "  --help                     print this help and exit\n"
    "  --version                  print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 after an error, 2 for a usage error.\n";

int Usage() {
  std::fputs(kSynopsis, stderr);
  std::fputs("Try 'kvdemo --help' for more information.\n", stderr);
  return 2;
}

bool ParseNumber(const char* text, long long lo, long long hi, long long& out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

uint64_t FolderSize(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSynopsis, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kvdemo %s\n", kv::platform::ProgramVersion::Current().Text().c_str());
      return 0;
    }
  }
  if (argc < 2 || argv[1][0] == '-') return Usage();
  std::string dir = argv[1];
  kv::demo::DemoOptions o;
  o.password = kv::data::DefaultTablePassword();
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    long long v = 0;
    auto number = [&](long long lo, long long hi) {
      return i + 1 < argc && ParseNumber(argv[++i], lo, hi, v);
    };
    if (arg == "--objects" && number(0, 50'000'000))
      o.objects = int(v);
    else if (arg == "--seed" && number(0, INT64_MAX))
      o.seed = uint64_t(v);
    else if (arg == "--pictures-per-advert" && number(0, 50))
      o.picturesPerAdvert = int(v);
    else if (arg == "--damage")
      o.damage = true;
    else if (arg == "--no-password")
      o.password.clear();
    else if (arg == "--password" && i + 1 < argc && argv[i + 1][0])
      o.password = argv[++i];
    else
      return Usage();
  }

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kvdemo: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  // Never add to or overwrite a database: the data would be a mixture.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext == ".dat" || ext == ".DAT") {
      std::fprintf(stderr, "kvdemo: %s already holds tables; choose an empty folder\n",
                   dir.c_str());
      return 1;
    }
  }

  auto start = std::chrono::steady_clock::now();
  try {
    // The viewer opens local databases with large-file support on; every
    // process sharing a folder must agree (it moves the lock offsets), and a
    // large demo's picture file passes the 4 GB limit that applies without it.
    kv::Engine().LargeFileSupport = true;
    kv::Session session("kvdemo");
    if (!o.password.empty()) session.AddPassword(o.password);
    kv::Database& db = session.OpenDatabase("db_kv", dir);
    o.progress = [&](int done) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\r%d of %d objects (%.0f s)", done, o.objects, s);
      std::fflush(stderr);
    };
    kv::demo::DemoStats st = kv::demo::GenerateDemoDatabase(db, o);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "\n");
    std::printf("Demo database in %s (%s)\n", dir.c_str(),
                o.password.empty() ? "not encrypted" : "encrypted");
    std::printf("  objects %d, adverts %d, pictures %d (%.1f MB), property lines %d\n", st.objects,
                st.adverts, st.pictures, double(st.pictureBytes) / 1e6, st.properties);
    std::printf("  sale prices %d, WOZ numbers %d, places %d, advert summary rows %d\n", st.prices,
                st.objectNumbers, st.places, st.kvres);
    if (o.damage) {
      std::printf("  damage cases per kind:");
      for (int n : st.damage) std::printf(" %d", n);
      std::printf("\n");
    }
    std::printf("  %.1f s, %.1f MB on disk\n", s, double(FolderSize(dir)) / 1e6);
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "\nkvdemo: %s\n", e.Display().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\nkvdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

// Whatever escapes a run (a file system error, memory running out) is an
// error of the run with a message, not an abort.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "kvdemo", e.what());
    return 1;
  }
}
