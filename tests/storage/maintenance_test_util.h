// Shared by the verify and repair tests: a real advert table built once per
// variant (plain, encrypted), fresh copies of its files per case, bytes
// flipped at chosen places, and the rows read back by their Id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "advert_table_reader.h"
#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/data_header.h"
#include "storage/format/field_definition.h"
#include "storage/format/record_codec.h"
#include "storage/format/table_password.h"

namespace kvtest {

constexpr char kMaintTable[] = "adverts";
constexpr char kMaintPassword[] = "geheim";

// The pristine table of one variant, built on first use.
inline const std::string& PristineTable(bool encrypted) {
  static TestDir dirs[2];
  static bool built[2] = {false, false};
  int i = encrypted ? 1 : 0;
  if (!built[i]) {
    kv::Session session("build");
    kv::Database& db = session.OpenDatabase("db", dirs[i].Path());
    AdvertTableOptions o;
    o.rows = 120;
    if (encrypted) o.password = kMaintPassword;
    BuildAdvertTable(db, kMaintTable, o);
    built[i] = true;
  }
  return dirs[i].Path();
}

inline std::string FilePath(const std::string& dir, const std::string& ext) {
  return dir + "/" + kMaintTable + ext;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A copy of a variant's table in its own folder and session.
struct TableCopy {
  TestDir dir;
  bool encrypted;
  kv::Session session{"maint"};
  kv::Database* db = nullptr;

  explicit TableCopy(bool enc) : encrypted(enc) {
    for (const char* ext : {".dat", ".idx", ".blb"})
      std::filesystem::copy_file(FilePath(PristineTable(enc), ext), FilePath(dir.Path(), ext));
    if (enc) session.AddPassword(kMaintPassword);
    db = &session.OpenDatabase("db", dir.Path());
  }
  std::string Path(const std::string& ext) const { return FilePath(dir.Path(), ext); }

  // The plain bytes of a buffer (decrypted when the table is encrypted).
  std::vector<uint8_t> Plain(const std::string& ext, uint64_t offset, size_t size) const {
    std::string all = ReadAll(Path(ext));
    std::vector<uint8_t> bytes(all.begin() + long(offset), all.begin() + long(offset + size));
    if (encrypted) kv::TablePassword(kMaintPassword).DecryptBuffer(bytes.data(), bytes.size());
    return bytes;
  }
  kv::TDataHeader DataHeader() const {
    std::string all = ReadAll(Path(".dat"));
    return kv::TDataHeader::DecodeFrom(reinterpret_cast<const uint8_t*>(all.data()));
  }
  uint64_t RecordOffset(uint32_t n) const {
    auto h = DataHeader();
    return kv::kDataHeaderSize + uint64_t(h.FieldCount) * kv::kFieldDefinitionSize + uint64_t(n - 1) * h.RecordLength;
  }
  // Offset of a field's null-flag byte inside a record.
  static uint16_t FieldOffset(const std::string& name) {
    auto fields = AdvertSpec().fields;
    kv::LayoutFields(fields);
    for (auto& f : fields)
      if (f.FieldName == name) return f.Offset;
    throw std::logic_error("no field " + name);
  }
  int32_t BlobBlock(uint32_t record, const std::string& field) const {
    auto rec = Plain(".dat", RecordOffset(record), DataHeader().RecordLength);
    return kv::GetI32(rec.data() + FieldOffset(field) + 1);
  }
  uint64_t BlockOffset(int32_t block) const { return 512 + uint64_t(block - 1) * uint64_t(DataHeader().BlobBlockSize); }
  uint64_t PageOffset(int32_t page) const { return 25088 + uint64_t(page - 1) * uint64_t(DataHeader().IndexPageSize); }
  int32_t RootPage(int slot) const { return kv::GetI32(Plain(".idx", 0, 512).data() + 34 + 4 * slot); }

  void Flip(const std::string& ext, uint64_t offset, uint8_t mask = 0x5A) {
    std::string all = ReadAll(Path(ext));
    all.at(offset) = char(uint8_t(all.at(offset)) ^ mask);
    WriteAll(Path(ext), all);
  }
};

// Every active row by its Id, each field as bytes; read through the
// primary index the way the program reads.
inline std::map<int64_t, std::string> RowsById(kv::Database& db) {
  std::map<int64_t, std::string> rows;
  kv::TTable t(db, kMaintTable);
  t.SetReadOnly(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    std::string line;
    for (auto& f : t.Fields()) {
      auto bytes = f.AsBytes();
      line.append(bytes.begin(), bytes.end());
      line += '|';
    }
    rows[t.FieldByName("Id").AsInteger()] = line;
  }
  return rows;
}

struct RunLog {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int>> steps;
  bool Has(const std::string& prefix) const {
    for (auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

inline bool Verify(kv::Database& db, RunLog& log) {
  kv::TTable t(db, kMaintTable);
  t.OnVerifyLog = [&](const std::string& l) { log.lines.push_back(l); };
  t.OnVerifyProgress = [&](const std::string& s, int p) { log.steps.push_back({s, p}); };
  return t.VerifyTable();
}

inline bool Repair(kv::Database& db, RunLog& log, bool force = false) {
  kv::TTable t(db, kMaintTable);
  t.OnRepairLog = [&](const std::string& l) { log.lines.push_back(l); };
  t.OnRepairProgress = [&](const std::string& s, int p) { log.steps.push_back({s, p}); };
  return t.RepairTable(force);
}

}  // namespace kvtest
