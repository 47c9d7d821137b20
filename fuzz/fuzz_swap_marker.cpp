// Opens a table whose folder holds the marker of a swap of its files that
// a dead process left. An input whose first byte is even is the marker's
// bytes as they are; an odd one is read as entries (three name choices
// each) that become a marker with a correct checksum, so the fuzzer reaches
// the completion and the undo themselves. Finishing the swap may leave the
// table damaged or gone (the names are arbitrary) but must give an engine
// error or succeed; anything else (a crash, a sanitizer report, another
// exception, a file renamed or removed outside the folder) is a finding.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "table_fixture.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

// Entries from the input: a count, then per entry three name choices
// (current, fresh, aside); magic, nonce and checksum as the engine writes
// them.
std::string StructuredMarker(const uint8_t* data, size_t size) {
  static const char* kNames[] = {
      "adverts.dat",     "adverts.idx",     "adverts.blb",     "",
      "adverts.idx.old", "adverts.blb.old", "spare.dat",       "spare.idx",
      "../outside.idx",  "adverts",         "adverts.dat.old", "a/b"};
  constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
  std::string out = "KVSWAP1\n" + std::string(16, 'n');
  size_t at = 1;
  const size_t entries = size > at ? data[at++] % 5 : 0;
  out.push_back(char(entries));
  for (size_t e = 0; e < entries; ++e)
    for (int k = 0; k < 3; ++k) {
      std::string name = at < size ? kNames[data[at++] % kCount] : "";
      out.push_back(char(name.size()));
      out.push_back(char(name.size() >> 8));
      out += name;
    }
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())));
  for (int i = 0; i < 4; ++i) out.push_back(char(crc >> (8 * i)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvtest::TestDir* root = [] {
    if (!std::getenv("TMPDIR")) setenv("TMPDIR", "/dev/shm", 1);
    return new kvtest::TestDir;
  }();
  // A small table made once and copied for every input, with spare files
  // a marker may name as new contents.
  static const fs::path pristine = [] {
    fs::path p = fs::path(root->Path()) / "pristine";
    fs::create_directory(p);
    kv::Session s("maker");
    kv::TTable t(s.OpenDatabase("db", p.string()), "adverts");
    t.CreateTable(kvtest::AdvertSpec());
    t.Open();
    for (int i = 0; i < 20; ++i)
      kvtest::AddAdvert(t, "Delft", "Markt " + std::to_string(i), i, "tekst");
    fs::copy_file(p / "adverts.dat", p / "spare.dat");
    fs::copy_file(p / "adverts.idx", p / "spare.idx");
    return p;
  }();
  const fs::path folder = fs::path(root->Path()) / "db";
  const fs::path outside = fs::path(root->Path()) / "outside.idx";
  fs::remove_all(folder);
  fs::create_directory(folder);
  std::ofstream(outside) << "outside";
  for (auto& e : fs::directory_iterator(pristine))
    if (e.path().filename() != kv::Engine().LockFileName)
      fs::copy_file(e.path(), folder / e.path().filename());
  {
    std::ofstream out(folder / "adverts.kvswap", std::ios::binary);
    if (size > 0 && data[0] % 2) {
      std::string marker = StructuredMarker(data, size);
      out.write(marker.data(), std::streamsize(marker.size()));
    } else {
      out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
  }
  try {
    kv::Session session("fuzz");
    kv::TTable t(session.OpenDatabase("db", folder.string()), "adverts");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) t.FieldByName("Text").AsString();
  } catch (const kv::EngineError&) {
  }
  for (auto& e : fs::directory_iterator(root->Path()))
    if (e.path() != folder && e.path() != pristine && e.path() != outside) {
      std::fprintf(stderr, "the marker moved a file out of its folder: %s\n", e.path().c_str());
      std::abort();
    }
  if (!fs::exists(outside)) {
    std::fprintf(stderr, "the marker moved a file from outside its folder\n");
    std::abort();
  }
  return 0;
}
