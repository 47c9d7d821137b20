// Restores from a backup file whose bytes are the input, into an empty
// folder. A file that is not a sound backup must give an engine error and
// leave nothing behind; anything else (a crash, a sanitizer report, another
// exception, a file written outside the folder) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/maintenance/database_backup.h"
#include "test_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvtest::TestDir* root = [] {
    if (!std::getenv("TMPDIR")) setenv("TMPDIR", "/dev/shm", 1);
    return new kvtest::TestDir;
  }();
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(root->Path()) / "db";
  fs::remove_all(folder);
  fs::create_directory(folder);
  const std::string backup = root->File("input.bkp");
  {
    std::ofstream out(backup, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  kv::Session session("fuzz");
  kv::Database& db = session.OpenDatabase("db", folder.string());
  bool restored = false;
  try {
    kv::RestoreDatabase(db, backup, {});
    restored = true;
  } catch (const kv::EngineError&) {
  }
  for (auto& entry : fs::directory_iterator(root->Path()))
    if (entry.path() != folder && entry.path() != fs::path(backup)) {
      std::fprintf(stderr, "restore wrote outside its folder: %s\n", entry.path().c_str());
      std::abort();
    }
  if (!restored && !fs::is_empty(folder)) {
    std::fprintf(stderr, "a refused backup left files behind\n");
    std::abort();
  }
  return 0;
}
