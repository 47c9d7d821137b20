#include "storage/engine/transaction_journal_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "storage/engine/folder_entry_name.h"
#include "storage/format/byte_io.h"

namespace kv {
namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '1', '\n'};
constexpr uint8_t kSizeEntry = 'S';
constexpr uint8_t kBeforeEntry = 'B';
// type, name length, value (size or offset), byte count; then the name,
// the bytes and a CRC-32 of everything before it in the entry.
constexpr size_t kEntryHead = 1 + 2 + 8 + 4;


std::vector<uint8_t> ReadWhole(File& f) {
  std::vector<uint8_t> bytes(f.Size());
  size_t got = f.ReadSome(0, bytes.data(), bytes.size());
  bytes.resize(got);
  return bytes;
}

}  // namespace

TransactionJournalFile::TransactionJournalFile(Env& env, std::string folder)
    : env_(env), folder_(std::move(folder)), path_(JoinPath(folder_, Engine().TransactionJournalName)) {
  file_ = env_.Open(path_, OpenMode::kCreateNew);
  try {
    file_->WriteAt(0, kMagic, sizeof kMagic);
  } catch (...) {
    // No transaction starts: the file must not stay behind as one.
    file_.reset();
    env_.Remove(path_);
    throw;
  }
  end_ = sizeof kMagic;
}

TransactionJournalFile::~TransactionJournalFile() = default;

void TransactionJournalFile::Append(uint8_t type, const std::string& path, uint64_t value,
                                    const uint8_t* bytes, size_t n) {
  std::string name = BaseName(path);
  std::vector<uint8_t> entry(kEntryHead + name.size() + n + 4);
  uint8_t* p = entry.data();
  PutU8(p, type);
  PutU16(p + 1, uint16_t(name.size()));
  PutU64(p + 3, value);
  PutU32(p + 11, uint32_t(n));
  std::memcpy(p + kEntryHead, name.data(), name.size());
  if (n) std::memcpy(p + kEntryHead + name.size(), bytes, n);
  PutU32(p + entry.size() - 4, Crc(p, entry.size() - 4));
  file_->WriteAt(end_, entry.data(), entry.size());
  end_ += entry.size();
}

void TransactionJournalFile::RecordSize(const std::string& path, uint64_t size) {
  Append(kSizeEntry, path, size, nullptr, 0);
}

void TransactionJournalFile::RecordBefore(const std::string& path, uint64_t offset,
                                          const uint8_t* bytes, size_t n) {
  Append(kBeforeEntry, path, offset, bytes, n);
}

void TransactionJournalFile::Remove(bool durable) {
  if (!file_) return;
  file_.reset();
  env_.Remove(path_);
  if (durable) env_.SyncDir(folder_);
}

bool TransactionJournalFile::RollBackLeftOver(Env& env, const std::string& folder) {
  std::string path = JoinPath(folder, Engine().TransactionJournalName);
  if (!env.Exists(path)) return false;
  std::vector<uint8_t> bytes = ReadWhole(*env.Open(path, OpenMode::kReadOnly));
  struct Before {
    std::string name;
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Before> befores;
  std::map<std::string, uint64_t> sizes;
  // A journal cut short in its magic protected no write yet.
  size_t at = sizeof kMagic;
  bool valid = bytes.size() >= at && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
  while (valid && at + kEntryHead + 4 <= bytes.size()) {
    const uint8_t* p = bytes.data() + at;
    uint8_t type = GetU8(p);
    size_t nameLength = GetU16(p + 1), n = GetU32(p + 11);
    size_t size = kEntryHead + nameLength + n + 4;
    if (size > bytes.size() - at || GetU32(p + size - 4) != Crc(p, size - 4)) break;  // torn
    std::string name(reinterpret_cast<const char*>(p + kEntryHead), nameLength);
    if (!SafeName(name) || (type != kSizeEntry && type != kBeforeEntry))
      throw EngineError(err::kHeaderCorrupt, {path});
    if (type == kSizeEntry) {
      sizes.emplace(name, GetU64(p + 3));
    } else {
      // A file's size is recorded before its first image, and every image
      // starts inside that size. Bytes of an image past the size (earlier
      // versions kept them when the transaction had grown the file) are
      // dropped: the final truncate cuts them off anyway.
      uint64_t offset = GetU64(p + 3);
      auto known = sizes.find(name);
      if (known == sizes.end() || offset > known->second)
        throw EngineError(err::kHeaderCorrupt, {path});
      size_t keep = size_t(std::min<uint64_t>(n, known->second - offset));
      const uint8_t* image = p + kEntryHead + nameLength;
      befores.push_back({name, offset, std::vector<uint8_t>(image, image + keep)});
    }
    at += size;
  }
  std::map<std::string, std::unique_ptr<File>> open;
  auto fileFor = [&](const std::string& name) -> File* {
    auto& f = open[name];
    std::string filePath = JoinPath(folder, name);
    if (!f && env.Exists(filePath)) f = env.Open(filePath, OpenMode::kReadWrite);
    return f.get();
  };
  // A file was never larger than it is now by more than the bytes its
  // images hold (a transaction that cuts a file journals the part it cuts):
  // a size beyond that is not one this engine wrote, and would make a huge
  // file.
  std::map<std::string, uint64_t> imageBytes;
  for (const Before& b : befores) imageBytes[b.name] += b.bytes.size();
  for (auto& [name, size] : sizes)
    if (File* f = fileFor(name); f && size > f->Size() + imageBytes[name])
      throw EngineError(err::kHeaderCorrupt, {path});
  // Newest first, so a byte written twice gets its oldest image.
  for (auto it = befores.rbegin(); it != befores.rend(); ++it)
    if (File* f = fileFor(it->name)) f->WriteAt(it->offset, it->bytes.data(), it->bytes.size());
  for (auto& [name, size] : sizes)
    if (File* f = fileFor(name)) f->Truncate(size);
  for (auto& [name, f] : open)
    if (f) f->Sync();
  open.clear();
  env.Remove(path);
  env.SyncDir(folder);
  return true;
}

}  // namespace kv
