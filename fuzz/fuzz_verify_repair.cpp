// Replaces one file of a small real table (as fuzz_open_table does) with the
// input, then verifies it, repairs it with the index rebuild, and verifies
// again. Engine errors are the expected outcome of damage beyond repair;
// besides a crash, a sanitizer report, another exception or a run that does
// not end, it is a finding when repair says the table is sound and the next
// verification disagrees, or the repaired table cannot be read through.
//
// Input: byte 0 picks the file (byte % 3: .dat, .idx, .blb) and the table
// (byte / 3 % 2: plain, encrypted); the rest is the file's new content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "advert_table_reader.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"

namespace {

constexpr char kTable[] = "adverts";
constexpr char kPassword[] = "geheim";
const char* const kExtensions[] = {".dat", ".idx", ".blb"};
constexpr size_t kStepLimit = 1000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const char* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, std::streamsize(n));
}

struct Originals {
  std::unique_ptr<kvtest::TestDir> work;
  std::string files[2][3];
};

Originals& Tables() {
  static Originals* originals = [] {
    if (!std::getenv("TMPDIR")) setenv("TMPDIR", "/dev/shm", 1);
    auto* o = new Originals;
    for (int variant = 0; variant < 2; ++variant) {
      kvtest::TestDir dir;
      kv::Session session("build");
      kv::Database& db = session.OpenDatabase("db", dir.Path());
      kvtest::AdvertTableOptions options;
      options.rows = 14;
      options.password = variant ? kPassword : "";
      options.packedLeaves = variant == 0;
      kvtest::BuildAdvertTable(db, kTable, options);
      for (int k = 0; k < 3; ++k)
        o->files[variant][k] = ReadFile(dir.File(std::string(kTable) + kExtensions[k]));
    }
    o->work = std::make_unique<kvtest::TestDir>();
    return o;
  }();
  return *originals;
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Originals& o = Tables();
  if (size < 1) return 0;
  const int file = data[0] % 3;
  const int variant = data[0] / 3 % 2;
  for (int k = 0; k < 3; ++k) {
    std::string path = o.work->File(std::string(kTable) + kExtensions[k]);
    if (k == file)
      WriteFile(path, reinterpret_cast<const char*>(data + 1), size - 1);
    else
      WriteFile(path, o.files[variant][k].data(), o.files[variant][k].size());
  }
  kv::Session session("fuzz");
  if (variant) session.AddPassword(kPassword);
  kv::Database& db = session.OpenDatabase("db", o.work->Path());
  kv::TTable t(db, kTable);
  try {
    t.VerifyTable();
  } catch (const kv::EngineError&) {
  }
  bool repaired = false;
  try {
    repaired = t.RepairTable(true);
  } catch (const kv::EngineError&) {
    return 0;
  }
  if (!repaired) return 0;
  try {
    if (!t.VerifyTable()) Finding("repair reported a sound table that does not verify");
    kvtest::ReadAdvertTable(db, kTable, kStepLimit);
  } catch (const kv::EngineError& e) {
    Finding(std::string("the repaired table raised ") + e.what());
  } catch (const kvtest::EndlessScan& e) {
    Finding(e.what());
  }
  return 0;
}
