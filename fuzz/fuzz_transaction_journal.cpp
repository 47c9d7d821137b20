// Opens a database whose folder holds a journal left by a dead transaction.
// An input whose first byte is even is the journal's bytes as they are; an
// odd one is read as entries (type, name choice, value, bytes) that become a
// journal with correct checksums, so the fuzzer reaches the rollback itself.
// Undoing it may damage the table (the images are arbitrary) but must give
// an engine error or succeed; anything else (a crash, a sanitizer report,
// another exception, a file written outside the folder, a file grown past
// 64 MB) is a finding.
#include <zlib.h>

#include <algorithm>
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

void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}

// Entries from the input: type (even: size, odd: image), name choice,
// 8-byte value, 2-byte count and that many bytes; each with its CRC.
std::string StructuredJournal(const uint8_t* data, size_t size) {
  static const char* kNames[] = {"adverts.dat", "adverts.idx", "adverts.blb", "other.dat",
                                 "../adverts.dat", "a/b", ""};
  std::string out = "KVJRNL1\n";
  size_t at = 1;
  while (at + 12 <= size) {
    uint8_t type = data[at] % 2 ? 'B' : 'S';
    std::string name = kNames[data[at + 1] % 7];
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(data[at + 2 + i]) << (8 * i);
    if (data[at + 1] & 0x80) value %= 70000;  // mostly near the real sizes
    size_t n = std::min<size_t>(data[at + 10] | (data[at + 11] << 8), size - at - 12);
    std::string entry(1, char(type));
    Put(entry, name.size(), 2);
    Put(entry, value, 8);
    Put(entry, n, 4);
    entry += name;
    entry.append(reinterpret_cast<const char*>(data + at + 12), n);
    Put(entry, uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(entry.data()),
                              uInt(entry.size()))),
        4);
    out += entry;
    at += 12 + n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvtest::TestDir* root = [] {
    if (!std::getenv("TMPDIR")) setenv("TMPDIR", "/dev/shm", 1);
    return new kvtest::TestDir;
  }();
  // A small table made once and copied for every input.
  static const fs::path pristine = [] {
    fs::path p = fs::path(root->Path()) / "pristine";
    fs::create_directory(p);
    kv::Session s("maker");
    kv::TTable t(s.OpenDatabase("db", p.string()), "adverts");
    t.CreateTable(kvtest::AdvertSpec());
    t.Open();
    for (int i = 0; i < 20; ++i) kvtest::AddAdvert(t, "Delft", "Markt " + std::to_string(i), i, "tekst");
    return p;
  }();
  const fs::path folder = fs::path(root->Path()) / "db";
  fs::remove_all(folder);
  fs::create_directory(folder);
  for (auto& e : fs::directory_iterator(pristine))
    if (e.path().filename() != kv::Engine().LockFileName) fs::copy_file(e.path(), folder / e.path().filename());
  {
    std::ofstream out(folder / kv::Engine().TransactionJournalName, std::ios::binary);
    if (size > 0 && data[0] % 2) {
      std::string journal = StructuredJournal(data, size);
      out.write(journal.data(), std::streamsize(journal.size()));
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
    if (e.path() != folder && e.path() != pristine) {
      std::fprintf(stderr, "the journal wrote outside its folder: %s\n", e.path().c_str());
      std::abort();
    }
  for (auto& e : fs::directory_iterator(folder))
    if (fs::file_size(e.path()) > (64u << 20)) {
      std::fprintf(stderr, "the journal grew %s to %ju bytes\n", e.path().c_str(),
                   uintmax_t(fs::file_size(e.path())));
      std::abort();
    }
  return 0;
}
