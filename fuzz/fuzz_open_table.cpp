// Replaces one file of a small real table (data, index or blob; plain with
// packed index leaves or encrypted) with the input, then opens the table
// and reads everything through the dataset: every index both ways, every
// field, every blob; then searches, sorts and locates in it through SQL. Engine errors are the expected outcome of damage;
// anything else (a crash, a sanitizer report, another exception, a scan
// that does not end) is a finding.
//
// Input: byte 0 picks the file (byte % 3: .dat, .idx, .blb) and the table
// (byte / 3 % 2: plain, encrypted); the rest is the file's new content.
// Run with KV_FUZZ_SEEDS=<dir> set to write one seed per choice first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "advert_table_reader.h"
#include "storage/dataset/query.h"
#include "storage/engine/engine_error.h"

namespace {

constexpr char kTable[] = "adverts";
constexpr char kPassword[] = "geheim";
const char* const kExtensions[] = {".dat", ".idx", ".blb"};
// More steps than the table has keys means the scan went round in circles.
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
    // Temporary files on a memory file system when there is one.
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
      for (int k = 0; k < 3; ++k) o->files[variant][k] = ReadFile(dir.File(std::string(kTable) + kExtensions[k]));
    }
    o->work = std::make_unique<kvtest::TestDir>();
    if (const char* seeds = std::getenv("KV_FUZZ_SEEDS")) {
      for (int variant = 0; variant < 2; ++variant)
        for (int k = 0; k < 3; ++k) {
          std::string seed(1, char(variant * 3 + k));
          seed += o->files[variant][k];
          WriteFile(std::string(seeds) + "/table-" + std::to_string(variant) + "-" + std::to_string(k),
                    seed.data(), seed.size());
        }
    }
    return o;
  }();
  return *originals;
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
  try {
    kvtest::ReadAdvertTable(db, kTable, kStepLimit);
  } catch (const kv::EngineError&) {
  } catch (const kvtest::EndlessScan& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::abort();
  }
  // The same table through SQL, live and canned: a search that reads only
  // some fields of each record (and of an encrypted one only their
  // blocks), a sort, and a locate in the result.
  for (bool live : {true, false}) {
    try {
      kv::TQuery q(db);
      q.SetSQL("select Place, Street_nr, Price from adverts where Price > 500000 order by Place");
      q.SetRequestLive(live);
      q.Open();
      size_t steps = 0;
      for (q.First(); !q.Eof() && steps < kStepLimit; q.Next(), ++steps) {
        q.FieldByName("Place").AsString();
        q.FieldByName("Street_nr").AsString();
      }
      q.Locate("Street_nr", {"kerkstraat 1"}, true, true);
    } catch (const kv::EngineError&) {
    }
  }
  return 0;
}
