/*
 * Writes a set of tables into one backup file and reads them back. BackupDatabase takes the
 * database write lock, then a shared TableHold per table. It streams each file through StoreFile
 * into a .part file, which is renamed once the trailer is on disk. ReadBackupInfo and
 * RestoreDatabase both start with ReadContents, which locates every stored file. They then run
 * Unpack over the files with a discarding sink, so length and CRC are proven before anything is
 * used. RestoreDatabase then holds existing tables exclusively, unpacks each table's files beside
 * it under a .new suffix and swaps them in through SwapTableFiles.
 */
#include "storage/maintenance/database_backup.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "storage/engine/data_file.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "storage/engine/shared_table.h"
#include "storage/format/win1252_case.h"
#include "storage/maintenance/backup_format.h"

namespace kv {

namespace {

// Buffer size for reading and deflating, 64 KiB; larger files pass in several rounds.
constexpr size_t kChunk = 1 << 16;
// A restored file is written under its table file's name with this suffix.
constexpr char kFreshSuffix[] = ".new";

struct StoredFile {
  TBackupFile entry;
  uint64_t offset = 0;  // of the stored bytes
};

struct StoredTable {
  std::string name;
  std::vector<StoredFile> files;
};

struct Contents {
  TBackupHeader header;
  std::vector<StoredTable> tables;
};

// Any kind other than data or index, kBlob included, falls through to the blob path.
std::string TablePath(const Database& db, const std::string& table, BackupFileKind kind) {
  switch (kind) {
    case BackupFileKind::kData:
      return db.DataPath(table);
    case BackupFileKind::kIndex:
      return db.IndexPath(table);
    case BackupFileKind::kBlob:
      break;
  }
  return db.BlobPath(table);
}

// A table name from a backup file names files in the database folder; one
// that could name anything else makes the file invalid.
bool SafeTableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Any '..' substring is refused, not only whole components, so 'a..b' is invalid too.
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// Streams `size` bytes of `in` from `offset` through the sink.
void ReadRange(File& in, uint64_t offset, uint64_t size, const std::string& path,
               const std::function<void(const uint8_t*, size_t)>& sink) {
  std::vector<uint8_t> buf(kChunk);
  // ReadSome may return fewer bytes than asked, so the loop resumes where it stopped. Zero bytes
  // before `size` means the file ended early, reported as a read error on `path`.
  for (uint64_t done = 0; done < size;) {
    size_t want = size_t(std::min<uint64_t>(buf.size(), size - done));
    size_t got = in.ReadSome(offset + done, buf.data(), want);
    if (got == 0) throw EngineError(err::kReadError, {path});
    sink(buf.data(), got);
    done += got;
  }
}

// Holds the locks that keep writers out of a table while its files are
// read (shared) or rewritten (exclusive).
class TableHold {
 public:
  // Shared mode takes only the write semaphore. Exclusive mode takes the open semaphore and then
  // the table lock, and held_ advances after each so the destructor releases what was taken.
  TableHold(Database& db, const std::string& table, bool exclusive) : data_(table) {
    Env* env = db.GetEnv();
    data_.Adopt(
        env->Open(db.DataPath(table), exclusive ? OpenMode::kReadWrite : OpenMode::kReadOnly));
    if (!exclusive) {
      // Waits for a write in progress to end; new ones wait for us.
      if (!data_.LockSemaphore(SharedTable::kWriteSemaphore, false, true))
        throw EngineError(err::kCannotLockTable, {table});
      held_ = kWrite;
      return;
    }
    if (!data_.LockSemaphore(SharedTable::kOpenSemaphore, true, false))
      throw EngineError(err::kCannotLockTable, {table});
    held_ = kOpen;
    if (!data_.LockTable(true, false)) throw EngineError(err::kCannotLockTable, {table});
    held_ = kOpenAndTable;
  }
  // Releases in reverse order of taking: the table lock before the open semaphore.
  ~TableHold() {
    if (held_ == kWrite) data_.UnlockSemaphore(SharedTable::kWriteSemaphore);
    if (held_ == kOpenAndTable) data_.UnlockTable();
    if (held_ == kOpen || held_ == kOpenAndTable)
      data_.UnlockSemaphore(SharedTable::kOpenSemaphore);
  }
  TableHold(const TableHold&) = delete;
  TableHold& operator=(const TableHold&) = delete;
  // The data file's own descriptor, which carries the locks.
  File& DataFileHandle() { return data_.GetFile(); }

 private:
  enum Held { kNone, kWrite, kOpen, kOpenAndTable };
  DataFile data_;
  Held held_ = kNone;
};

// Appends one file to the backup at `at`; returns the entry.
TBackupFile StoreFile(File& in, File& out, uint64_t at, int level, const std::string& backupPath) {
  TBackupFile e;
  // OriginalSize is fixed before reading and ReadRange reads exactly that many bytes, so a file
  // that shrinks meanwhile fails with a read error instead of being stored short.
  e.OriginalSize = in.Size();
  // The CRC always covers the original bytes, whether or not they are compressed.
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  uint64_t stored = 0;
  // Each output byte lands at `at` plus the running count, so `stored` ends as the entry's
  // StoredSize.
  auto emit = [&](const uint8_t* p, size_t n) {
    out.WriteAt(at + stored, p, n);
    stored += n;
  };
  if (level == 0) {
    ReadRange(in, 0, e.OriginalSize, in.Path(), [&](const uint8_t* p, size_t n) {
      crc = uint32_t(crc32(crc, p, uInt(n)));
      emit(p, n);
    });
  } else {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw EngineError(err::kCompressError);
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, deflateEnd);
    std::vector<uint8_t> outBuf(kChunk);
    // Deflates until a call leaves room in outBuf, meaning zlib has nothing more to emit for this
    // flush mode; with Z_FINISH this drains the stream's end.
    auto pump = [&](int flush) {
      do {
        z.next_out = outBuf.data();
        z.avail_out = uInt(outBuf.size());
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw EngineError(err::kCompressError);
        emit(outBuf.data(), outBuf.size() - z.avail_out);
      } while (z.avail_out == 0);
    };
    ReadRange(in, 0, e.OriginalSize, in.Path(), [&](const uint8_t* p, size_t n) {
      crc = uint32_t(crc32(crc, p, uInt(n)));
      z.next_in = const_cast<uint8_t*>(p);
      z.avail_in = uInt(n);
      pump(Z_NO_FLUSH);
    });
    z.next_in = nullptr;
    z.avail_in = 0;
    pump(Z_FINISH);
  }
  (void)backupPath;
  e.Crc32 = crc;
  e.StoredSize = stored;
  return e;
}

// Hands the original bytes of a stored file to the sink, checking length
// and CRC at the end; 12036 when they do not hold.
void Unpack(File& in, const StoredFile& f, uint8_t compression, const std::string& backupPath,
            const std::function<void(const uint8_t*, size_t)>& sink) {
  uint32_t crc = uint32_t(crc32(0, nullptr, 0));
  uint64_t produced = 0;
  // Throws as soon as the delivered bytes pass OriginalSize, so a stream that inflates to more
  // than recorded never feeds the sink past that size.
  auto deliver = [&](const uint8_t* p, size_t n) {
    produced += n;
    if (produced > f.entry.OriginalSize) throw EngineError(err::kNotValid, {backupPath});
    crc = uint32_t(crc32(crc, p, uInt(n)));
    sink(p, n);
  };
  if (compression == 0) {
    ReadRange(in, f.offset, f.entry.StoredSize, backupPath, deliver);
  } else {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EngineError(err::kUncompressError);
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    std::vector<uint8_t> outBuf(kChunk);
    bool ended = false;
    ReadRange(in, f.offset, f.entry.StoredSize, backupPath, [&](const uint8_t* p, size_t n) {
      if (ended) throw EngineError(err::kNotValid, {backupPath});  // bytes after the stream
      z.next_in = const_cast<uint8_t*>(p);
      z.avail_in = uInt(n);
      while (z.avail_in > 0 && !ended) {
        z.next_out = outBuf.data();
        z.avail_out = uInt(outBuf.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) throw EngineError(err::kNotValid, {backupPath});
        deliver(outBuf.data(), outBuf.size() - z.avail_out);
        ended = rc == Z_STREAM_END;
        // All input is consumed and the output buffer was not filled, so inflate needs the next
        // chunk.
        if (rc == Z_OK && z.avail_out != 0 && z.avail_in == 0) break;
      }
      // Input left in the same chunk after the stream's end is trailing data too.
      if (ended && z.avail_in > 0) throw EngineError(err::kNotValid, {backupPath});
    });
    // The stored bytes ran out before the deflate stream ended, so the stream was cut short.
    if (!ended) throw EngineError(err::kNotValid, {backupPath});
  }
  if (produced != f.entry.OriginalSize || crc != f.entry.Crc32)
    throw EngineError(err::kNotValid, {backupPath});
}

// Reads the table of contents and checks that it covers the file exactly.
Contents ReadContents(File& in, const std::string& path) {
  auto invalid = [&]() { return EngineError(err::kNotValid, {path}); };
  const uint64_t size = in.Size();
  // The smallest valid file is a header plus a trailer with no tables, 144 bytes.
  if (size < kBackupHeaderSize + kBackupTrailerSize) throw invalid();
  Contents c;
  uint8_t head[kBackupHeaderSize];
  in.ReadAt(0, head, sizeof head);
  if (!TBackupHeader::DecodeFrom(head, c.header) || c.header.Version != kBackupVersion ||
      c.header.Compression > 9)
    throw invalid();
  uint8_t tail[kBackupTrailerSize];
  in.ReadAt(size - kBackupTrailerSize, tail, sizeof tail);
  TBackupTrailer trailer;
  // `end` is where the trailer starts, and the body between header and trailer must match BodySize
  // exactly.
  const uint64_t end = size - kBackupTrailerSize;
  if (!TBackupTrailer::DecodeFrom(tail, trailer) || trailer.BodySize != end - kBackupHeaderSize)
    throw invalid();
  uint64_t at = kBackupHeaderSize;
  std::set<std::string> names;
  for (uint32_t t = 0; t < c.header.TableCount; ++t) {
    // Each read checks `end - at` first; since `at` never passes `end`, this cannot wrap.
    if (end - at < kBackupTableSize) throw invalid();
    uint8_t buf[kBackupTableSize];
    in.ReadAt(at, buf, sizeof buf);
    at += kBackupTableSize;
    TBackupTable table;
    // Names are compared in upper case, so two tables differing only by case make the file
    // invalid.
    if (!TBackupTable::DecodeFrom(buf, table) || !SafeTableName(table.TableName) ||
        table.FileCount < 2 || table.FileCount > 3 ||
        !names.insert(UpperText(table.TableName)).second)
      throw invalid();
    StoredTable st{table.TableName, {}};
    for (uint8_t i = 0; i < table.FileCount; ++i) {
      if (end - at < kBackupFileSize) throw invalid();
      uint8_t fb[kBackupFileSize];
      in.ReadAt(at, fb, sizeof fb);
      at += kBackupFileSize;
      // The stored bytes start right after their 32-byte entry, so `at` at this point is their
      // offset.
      StoredFile f{TBackupFile::DecodeFrom(fb), at};
      // Data, index and (optionally) blob file, in this order.
      if (f.entry.Kind != i || f.entry.StoredSize > end - at) throw invalid();
      // Without compression the stored bytes are the file itself, so both sizes must agree.
      if (c.header.Compression == 0 && f.entry.StoredSize != f.entry.OriginalSize) throw invalid();
      at += f.entry.StoredSize;
      st.files.push_back(f);
    }
    c.tables.push_back(std::move(st));
  }
  // Refuses unread bytes before the trailer. Example: one table with stored files of 10 and 20
  // bytes ends at 128+72+32+10+32+20 = 294, so the file must be exactly 310 bytes.
  if (at != end) throw invalid();
  return c;
}

}  // namespace

std::string BackupFilePath(const Database& db, const std::string& name) {
  // A name holding '/' is used as given; any other name, including one with a backslash, is joined
  // to the database folder.
  if (name.find('/') != std::string::npos) return name;
  return JoinPath(db.Directory(), name);
}

void BackupDatabase(Database& db, const std::string& backupName, std::vector<std::string> tables,
                    const std::string& description, int compression,
                    const BackupProgress& progress) {
  if (db.InTransaction()) throw EngineError(err::kTransactionActive, {db.Name()});
  if (compression < 0 || compression > 9)
    throw EngineError(err::kInvalidValue, {std::to_string(compression), "compression"});
  Env* env = db.GetEnv();
  if (tables.empty()) tables = db.TableNames();
  std::vector<std::string> unique;
  std::set<std::string> seen;
  // Each name must exist and fit the 60-byte TableName field. Names differing only by case are
  // kept once, with the first spelling winning.
  for (auto& t : tables) {
    if (!db.TableExists(t)) throw EngineError(err::kTableNotFound, {t});
    if (!SafeTableName(t) || t.size() > 60) throw EngineError(err::kNotValid, {t});
    if (seen.insert(UpperText(t)).second) unique.push_back(t);
  }
  const std::string path = BackupFilePath(db, backupName);
  const std::string part = path + ".part";

  // Another session's transaction ends first; then every table's writers wait.
  db.LockForWrite();
  struct Unlock {
    Database& db;
    ~Unlock() { db.UnlockForWrite(); }
  } unlock{db};
  std::vector<std::unique_ptr<TableHold>> holds;
  // Holds are taken after the database lock, in list order. If any table cannot be locked, the
  // throw releases the holds already made as `holds` unwinds.
  for (auto& t : unique) holds.push_back(std::make_unique<TableHold>(db, t, false));

  if (env->Exists(part)) env->Remove(part);
  try {
    auto out = env->Open(part, OpenMode::kCreateNew);
    TBackupHeader header;
    header.Compression = uint8_t(compression);
    header.TableCount = uint32_t(unique.size());
    header.Created = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    header.Description = description.substr(0, 100);
    uint8_t head[kBackupHeaderSize];
    header.EncodeTo(head);
    out->WriteAt(0, head, sizeof head);
    uint64_t at = kBackupHeaderSize;
    for (size_t i = 0; i < unique.size(); ++i) {
      const std::string& name = unique[i];
      // Percent of tables started: with four tables the second reports 1*100/4 = 25.
      if (progress) progress(name, int(i * 100 / unique.size()));
      std::vector<BackupFileKind> kinds = {BackupFileKind::kData, BackupFileKind::kIndex};
      // The blob file is included only when it exists, making FileCount 2 or 3.
      if (env->Exists(db.BlobPath(name))) kinds.push_back(BackupFileKind::kBlob);
      TBackupTable entry;
      entry.TableName = name;
      entry.FileCount = uint8_t(kinds.size());
      uint8_t tb[kBackupTableSize];
      entry.EncodeTo(tb);
      out->WriteAt(at, tb, sizeof tb);
      at += kBackupTableSize;
      for (auto kind : kinds) {
        // The data file is read through the descriptor that holds the lock.
        std::unique_ptr<File> opened;
        File* in = &holds[i]->DataFileHandle();
        if (kind != BackupFileKind::kData) {
          opened = env->Open(TablePath(db, name, kind), OpenMode::kReadOnly);
          in = opened.get();
        }
        // The stored bytes are written first, after a gap for the entry, because StoredSize is
        // known only afterwards. The entry then fills the gap.
        TBackupFile f = StoreFile(*in, *out, at + kBackupFileSize, compression, path);
        f.Kind = uint8_t(kind);
        uint8_t fb[kBackupFileSize];
        f.EncodeTo(fb);
        out->WriteAt(at, fb, sizeof fb);
        at += kBackupFileSize + f.StoredSize;
      }
    }
    TBackupTrailer trailer;
    trailer.BodySize = at - kBackupHeaderSize;
    uint8_t tail[kBackupTrailerSize];
    trailer.EncodeTo(tail);
    out->WriteAt(at, tail, sizeof tail);
    // The file is synced and closed before the rename, so the backup name only shows a file whose
    // bytes were synced.
    out->Sync();
    out.reset();
    env->Rename(part, path);
  } catch (...) {
    try {
      if (env->Exists(part)) env->Remove(part);
    } catch (...) {
    }
    throw;
  }
  // The final call reports 100 with the last table's name, or an empty name when there were no
  // tables.
  if (progress) progress(unique.empty() ? std::string() : unique.back(), 100);
}

BackupInfo ReadBackupInfo(const Database& db, const std::string& backupName) {
  const std::string path = BackupFilePath(db, backupName);
  auto in = db.GetEnv()->Open(path, OpenMode::kReadOnly);
  Contents c = ReadContents(*in, path);
  // Every file is unpacked into a discarding sink, so info comes back only when every length and
  // CRC check passes. This reads and inflates the whole backup.
  for (auto& t : c.tables)
    for (auto& f : t.files)
      Unpack(*in, f, c.header.Compression, path, [](const uint8_t*, size_t) {});
  BackupInfo info;
  info.description = c.header.Description;
  info.compression = c.header.Compression;
  info.created = c.header.Created;
  for (auto& t : c.tables) info.tables.push_back(t.name);
  return info;
}

std::vector<std::string> RestoreDatabase(Database& db, const std::string& backupName,
                                         const std::vector<std::string>& tables,
                                         const BackupProgress& progress) {
  if (db.InTransaction()) throw EngineError(err::kTransactionActive, {db.Name()});
  Env* env = db.GetEnv();
  const std::string path = BackupFilePath(db, backupName);
  auto in = env->Open(path, OpenMode::kReadOnly);
  Contents c = ReadContents(*in, path);

  std::vector<const StoredTable*> chosen;
  if (tables.empty()) {
    for (auto& t : c.tables) chosen.push_back(&t);
  } else {
    // Matching is case-insensitive, and a name asked for twice picks the same table, which is
    // added once. Restored tables keep the stored spelling.
    for (auto& wanted : tables) {
      auto it = std::find_if(c.tables.begin(), c.tables.end(), [&](const StoredTable& t) {
        return UpperText(t.name) == UpperText(wanted);
      });
      if (it == c.tables.end()) throw EngineError(err::kTableNotFound, {wanted});
      if (std::find(chosen.begin(), chosen.end(), &*it) == chosen.end()) chosen.push_back(&*it);
    }
  }
  // Everything is checked before anything is written.
  for (auto* t : chosen)
    for (auto& f : t->files)
      Unpack(*in, f, c.header.Compression, path, [](const uint8_t*, size_t) {});

  // A table that exists keeps its files (and the name they carry on disk);
  // every one must be free of every session, this one included, before the
  // first is written.
  std::vector<std::unique_ptr<TableHold>> holds;
  // Tables that do not exist yet get a null hold. Existing ones stay locked exclusively until the
  // function returns, so tables restored early remain locked until the last is done.
  for (auto* t : chosen)
    holds.push_back(db.TableExists(t->name) ? std::make_unique<TableHold>(db, t->name, true)
                                            : nullptr);

  std::vector<std::string> restored;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const StoredTable& t = *chosen[i];
    if (progress) progress(t.name, int(i * 100 / chosen.size()));
    // The stored files are written beside the table's and swapped in
    // whole, so a failure or a crash leaves the old table or the restored
    // one, never a table half written.
    std::string fresh[3];
    auto removeFresh = [&]() {
      for (auto& path : fresh) try {
          if (!path.empty()) env->Remove(path);
        } catch (...) {
          // Left beside the table; the next restore of it replaces it.
        }
    };
    try {
      for (auto& f : t.files) {
        auto kind = BackupFileKind(f.entry.Kind);
        // fresh is indexed by kind, so a backup without a blob file leaves the blob slot empty.
        std::string& path = fresh[size_t(kind)];
        path = TablePath(db, t.name, kind) + kFreshSuffix;
        if (env->Exists(path)) env->Remove(path);
        auto out = env->Open(path, OpenMode::kCreateNew);
        uint64_t written = 0;
        // Unpack checks length and CRC again while writing, and an error names the .new file.
        Unpack(*in, f, c.header.Compression, path, [&](const uint8_t* p, size_t n) {
          out->WriteAt(written, p, n);
          written += n;
        });
        out->Sync();
      }
      // When the backup held no blob file, the blob pair carries an empty fresh path.
      db.SwapTableFiles(t.name, {{db.IndexPath(t.name), fresh[size_t(BackupFileKind::kIndex)]},
                                 {db.BlobPath(t.name), fresh[size_t(BackupFileKind::kBlob)]},
                                 {db.DataPath(t.name), fresh[size_t(BackupFileKind::kData)]}});
    } catch (...) {
      removeFresh();
      throw;
    }
    restored.push_back(t.name);
  }
  if (progress) progress(restored.empty() ? std::string() : restored.back(), 100);
  return restored;
}

}  // namespace kv
