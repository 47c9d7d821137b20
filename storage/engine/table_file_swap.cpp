#include "storage/engine/table_file_swap.h"

#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>

#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "storage/engine/folder_entry_name.h"
#include "storage/format/byte_io.h"

namespace kv {
namespace {

// The marker: magic, a nonce that tells this swap's marker from a later
// one of the same name, the entry count, per entry the current, fresh and
// aside names (u16 length + bytes each), and a CRC-32 of all before it.
constexpr char kMagic[8] = {'K', 'V', 'S', 'W', 'A', 'P', '1', '\n'};
constexpr size_t kNonceSize = 16;
constexpr size_t kMaxEntries = 3;
constexpr size_t kMaxMarkerSize = 4096;
constexpr char kMarkerExtension[] = ".kvswap";
constexpr char kAsideSuffix[] = ".old";

struct Entry {
  std::string current, fresh, aside;  // names within the folder; fresh/aside may be empty
};

struct Marker {
  std::string nonce;
  std::vector<Entry> entries;  // side files, then the data file (the commit)
};


std::vector<uint8_t> Encode(const Marker& m) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  out.insert(out.end(), m.nonce.begin(), m.nonce.end());
  out.push_back(uint8_t(m.entries.size()));
  auto put = [&](const std::string& s) {
    out.push_back(uint8_t(s.size()));
    out.push_back(uint8_t(s.size() >> 8));
    out.insert(out.end(), s.begin(), s.end());
  };
  for (const Entry& e : m.entries) {
    put(e.current);
    put(e.fresh);
    put(e.aside);
  }
  uint8_t crc[4];
  PutU32(crc, Crc(out.data(), out.size()));
  out.insert(out.end(), crc, crc + 4);
  return out;
}

enum class Decoded { kNotOurs, kTorn, kValid };

// Reads a marker of table `base`. kNotOurs: a file that merely carries the
// name; kTorn: the start of a marker whose writing was cut short.
Decoded Decode(const std::vector<uint8_t>& bytes, const std::string& base, const std::string& path,
               Marker& m) {
  // An empty file is the start of a marker too (its first write was cut).
  if (bytes.empty()) return Decoded::kTorn;
  if (std::memcmp(bytes.data(), kMagic, std::min(bytes.size(), sizeof kMagic)) != 0)
    return Decoded::kNotOurs;
  const size_t headSize = sizeof kMagic + kNonceSize + 1;
  if (bytes.size() < headSize + 4) return Decoded::kTorn;
  size_t at = headSize;
  auto take = [&](std::string& s) {
    if (bytes.size() - at < 2) return false;
    size_t n = GetU16(bytes.data() + at);
    at += 2;
    if (bytes.size() - at < n) return false;
    s.assign(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return true;
  };
  const size_t count = bytes[headSize - 1];
  m.nonce.assign(reinterpret_cast<const char*>(bytes.data() + sizeof kMagic), kNonceSize);
  m.entries.clear();
  for (size_t i = 0; i < count && i <= kMaxEntries; ++i) {
    Entry e;
    if (!take(e.current) || !take(e.fresh) || !take(e.aside)) return Decoded::kTorn;
    m.entries.push_back(std::move(e));
  }
  if (bytes.size() - at < 4 || GetU32(bytes.data() + at) != Crc(bytes.data(), at))
    return Decoded::kTorn;
  // Whole and checked: from here on, what does not hold was not written by
  // this engine.
  auto corrupt = [&]() { return EngineError(err::kHeaderCorrupt, {path}); };
  if (at + 4 != bytes.size() || count == 0 || count > kMaxEntries) throw corrupt();
  for (size_t i = 0; i < m.entries.size(); ++i) {
    const Entry& e = m.entries[i];
    const bool commit = i + 1 == m.entries.size();
    if (!SafeName(e.current) || e.current.compare(0, base.size(), base) != 0 ||
        (!e.fresh.empty() && (!SafeName(e.fresh) || e.fresh == e.current)) ||
        (!e.aside.empty() && e.aside != e.current + kAsideSuffix) ||
        (commit && (e.fresh.empty() || !e.aside.empty())))
      throw corrupt();
  }
  return Decoded::kValid;
}

std::vector<uint8_t> ReadMarker(File& f, const std::string& path) {
  const uint64_t size = f.Size();
  // Larger than any marker: only its start can say whether it is one.
  std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(size, kMaxMarkerSize + 1)));
  bytes.resize(f.ReadSome(0, bytes.data(), bytes.size()));
  if (bytes.size() > kMaxMarkerSize && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0)
    throw EngineError(err::kHeaderCorrupt, {path});
  return bytes;
}

class Swap {
 public:
  Swap(Env& env, std::string folder, Marker marker)
      : env_(env), folder_(std::move(folder)), m_(std::move(marker)) {}

  std::string Path(const std::string& name) const { return JoinPath(folder_, name); }
  const Entry& Commit() const { return m_.entries.back(); }

  // Steps 2 and 3; raises with the old files moved back.
  void Forward() {
    for (size_t i = 0; i + 1 < m_.entries.size(); ++i) {
      const Entry& e = m_.entries[i];
      if (!e.aside.empty()) env_.Rename(Path(e.current), Path(e.aside));
      if (!e.fresh.empty()) env_.Rename(Path(e.fresh), Path(e.current));
    }
    env_.SyncDir(folder_);
    env_.Rename(Path(Commit().fresh), Path(Commit().current));
  }

  // Whether the data file's new content took its name.
  bool Committed() { return !env_.Exists(Path(Commit().fresh)); }

  // Puts the old files back; repeatable after an interruption at any point,
  // as it only ever moves towards the old table and keeps the new data
  // file (which decides that the swap did not commit) until last.
  void Undo() {
    for (size_t i = 0; i + 1 < m_.entries.size(); ++i) {
      const Entry& e = m_.entries[i];
      if (!e.aside.empty()) {
        if (env_.Exists(Path(e.aside))) env_.Rename(Path(e.aside), Path(e.current));
      } else if (!e.fresh.empty() && !env_.Exists(Path(e.fresh))) {
        // A file the old table did not have, moved in already.
        env_.Remove(Path(e.current));
      }
    }
    env_.SyncDir(folder_);
    for (const Entry& e : m_.entries)
      if (!e.fresh.empty()) env_.Remove(Path(e.fresh));
    env_.SyncDir(folder_);
  }

  // After the commit: the old contents go.
  void Complete() {
    for (const Entry& e : m_.entries)
      if (!e.aside.empty()) env_.Remove(Path(e.aside));
  }

 private:
  Env& env_;
  std::string folder_;
  Marker m_;
};

std::string NewNonce() {
  std::random_device random;
  std::string nonce(kNonceSize, '\0');
  for (char& c : nonce) c = char(random());
  return nonce;
}

}  // namespace

std::string TableFileSwap::MarkerName(const std::string& base) {
  return base + kMarkerExtension;
}

void TableFileSwap::Run(Env& env, const std::string& folder, const std::string& base,
                        const std::vector<SwapFile>& files) {
  if (files.empty() || files.size() > kMaxEntries || files.back().fresh.empty())
    throw std::logic_error("a table swap needs the data file last, with new content");
  // A swap a dead process left is finished before this one starts.
  if (Finish(env, folder, base) == LeftOver::kBusy)
    throw EngineError(err::kCannotLockTable, {base});

  Marker m{NewNonce(), {}};
  for (size_t i = 0; i < files.size(); ++i) {
    const SwapFile& f = files[i];
    const bool commit = i + 1 == files.size();
    const bool exists = env.Exists(f.current);
    if (!commit && !exists && f.fresh.empty()) continue;  // neither table has it
    Entry e{BaseName(f.current), f.fresh.empty() ? "" : BaseName(f.fresh), ""};
    // The data file is replaced by one rename; the old side files move aside.
    if (!commit && exists) e.aside = e.current + kAsideSuffix;
    m.entries.push_back(std::move(e));
  }
  const std::string path = JoinPath(folder, MarkerName(base));
  const std::vector<uint8_t> bytes = Encode(m);
  Swap swap(env, folder, std::move(m));

  std::unique_ptr<File> marker = env.Open(path, OpenMode::kCreateNew);
  try {
    // Held until the marker is gone: a lock that is free tells the next
    // session that the swap's process died.
    if (!marker->Lock(0, 1, true, false)) throw EngineError(err::kCannotLockTable, {base});
    marker->WriteAt(0, bytes.data(), bytes.size());
    marker->Sync();
    env.SyncDir(folder);
  } catch (...) {
    marker.reset();
    try {
      env.Remove(path);
    } catch (...) {
      // Nothing was renamed yet: the next session that finds the marker
      // removes it (and, when it is whole, the new files with it).
    }
    throw;
  }

  try {
    swap.Forward();
  } catch (...) {
    try {
      swap.Undo();
      marker.reset();
      env.Remove(path);
      env.SyncDir(folder);
    } catch (...) {
      // The marker stays: the next session that opens the table undoes the
      // rest, as after a crash.
    }
    throw;
  }
  // Committed. A failed sync leaves the marker, so the clean-up is redone
  // at the next open, and is reported: the new files may not be durable.
  env.SyncDir(folder);
  try {
    swap.Complete();
    marker.reset();
    env.Remove(path);
    env.SyncDir(folder);
  } catch (...) {
    // The table is the new one; the next open removes what was left.
  }
}

TableFileSwap::LeftOver TableFileSwap::Finish(Env& env, const std::string& folder,
                                              const std::string& base) {
  const std::string path = JoinPath(folder, MarkerName(base));
  if (!env.Exists(path)) return LeftOver::kNone;
  std::unique_ptr<File> marker;
  try {
    marker = env.Open(path, OpenMode::kReadWrite);
  } catch (const EngineError& e) {
    // Finished by another session a moment ago.
    if (e.Code() == err::kTableNotFound) return LeftOver::kNone;
    throw;
  }
  if (!marker->Lock(0, 1, true, false)) return LeftOver::kBusy;
  Marker m;
  const std::vector<uint8_t> bytes = ReadMarker(*marker, path);
  switch (Decode(bytes, base, path, m)) {
    case Decoded::kNotOurs:
      return LeftOver::kNone;
    case Decoded::kTorn:
      // Nothing was renamed before the marker was whole.
      marker.reset();
      env.Remove(path);
      env.SyncDir(folder);
      return LeftOver::kFinished;
    case Decoded::kValid:
      break;
  }
  // The file locked may have been finished and removed by another session
  // meanwhile, and its name taken by the marker of a newer swap: only the
  // marker still under the name is ours to finish.
  try {
    if (ReadMarker(*env.Open(path, OpenMode::kReadOnly), path) != bytes) return LeftOver::kBusy;
  } catch (const EngineError& e) {
    if (e.Code() == err::kTableNotFound) return LeftOver::kNone;
    throw;
  }
  Swap swap(env, folder, std::move(m));
  if (swap.Committed())
    swap.Complete();
  else
    swap.Undo();
  env.SyncDir(folder);
  marker.reset();
  env.Remove(path);
  env.SyncDir(folder);
  return LeftOver::kFinished;
}

void TableFileSwap::FinishAll(Env& env, const std::string& folder) {
  const std::string ext = kMarkerExtension;
  for (const std::string& name : env.ListDir(folder)) {
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    try {
      Finish(env, folder, name.substr(0, name.size() - ext.size()));
    } catch (const EngineError&) {
      // One table's swap that cannot be finished keeps the other tables
      // usable; opening that table reports it.
    }
  }
}

}  // namespace kv
