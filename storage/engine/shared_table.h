// The open files of one table (data, index, blob) shared by every cursor of
// a session, and the write operations that keep them consistent.
//
// Each write runs under the table's write semaphore: first the headers are
// checked for changes by other sessions (dropping stale caches), then the
// record, its keys and its blobs are changed, and, outside a transaction,
// everything is flushed and the header stamps raised before the semaphore
// is released, so other sessions see whole operations only.
//
// Reads take no lock while the caches serve them. The first read of a step
// (a cursor move, a record or blob read; ReadStep) that goes to the files
// takes the write semaphore shared until the step ends, and checks the
// data header's stamp: when another session wrote since the caches were
// filled, the step drops the caches and starts again on the files as they
// are now. So every step sees one committed state of the table, never a
// page of one state beside a page of another, nor a half-written record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/engine/blob_file.h"
#include "storage/engine/data_file.h"
#include "storage/engine/index_file.h"
#include "storage/engine/read_guard.h"
#include "storage/engine/table_spec.h"

namespace kv {

class Database;

// New contents for BLOB fields, by field index; nullopt = leave as is.
using BlobChanges = std::map<int, std::vector<uint8_t>>;

class SharedTable : private ReadGuard {
 public:
  // Semaphore 1 serialises write operations; semaphore 2 is read-locked by
  // every session that has the table open and write-locked by an exclusive
  // open (and by verify and repair), so the two exclude each other.
  static constexpr uint32_t kWriteSemaphore = 1;
  static constexpr uint32_t kOpenSemaphore = 2;

  static void Create(Database& db, const std::string& name, const TableSpec& definition);
  SharedTable(Database& db, std::string name, bool readOnly, bool exclusive);
  ~SharedTable();

  const std::string& Name() const { return name_; }
  Database& GetDatabase() { return db_; }
  DataFile& Data() { return data_; }
  IndexFile& Index() { return *index_; }
  BlobFile* Blob() { return blob_.get(); }
  bool ReadOnly() const { return readOnly_; }
  // Raised by every change made through this object or detected on disk;
  // cursors compare it to know when to re-read.
  uint64_t Generation() const { return generation_; }

  // Picks up changes made by other sessions (under a read lock).
  void Refresh();
  // Refresh for a cursor step: reading the stamp costs a system call, so it
  // is read at most once per tick of the coarse clock (a few milliseconds).
  // What a step reads is consistent without it (see ReadStep); this only
  // keeps a cursor from dwelling on cached pages long after a change.
  void RefreshIfDue();

  // Runs fn, a read of the table's files that the caller can simply repeat,
  // as one step that sees one committed state (see the top of this file).
  // Steps run inside a step are part of it.
  template <class Fn>
  auto ReadStep(Fn&& fn) -> decltype(fn());
  // The database's read batch ended (Database::ReadBatch): lets go of the
  // lock a step kept for the batch.
  void EndReadBatch();

  // A record buffer with defaults applied, ready for a new record.
  std::vector<uint8_t> NewRecordBuffer();
  // Stores a new record; returns its physical number.
  uint32_t Insert(std::vector<uint8_t>& rec, const BlobChanges& blobs);
  // Replaces record n; `expected` is the record as the cursor read it, so a
  // record changed meanwhile by someone else raises 8708.
  void Update(uint32_t n, const std::vector<uint8_t>& expected, std::vector<uint8_t>& rec,
              const BlobChanges& blobs);
  void Delete(uint32_t n, const std::vector<uint8_t>& expected);
  // Removes every record (EMPTY TABLE).
  void Empty();
  // Adds a secondary index and fills it from the records (9729 when a
  // unique index meets a duplicate; the index is then not added).
  void AddIndex(const IndexSpec& definition);
  void DeleteIndex(const std::string& name);

  // Reads record n; false when the slot is deleted.
  bool ReadRecord(uint32_t n, std::vector<uint8_t>& rec);
  // ReadRecord for a scan that reads only some fields (DataFile::ReadRecordPart).
  bool ReadRecordPart(uint32_t n, std::vector<uint8_t>& rec, const DataFile::BlockRanges& blocks,
                      DataFile::RawRun& window);
  // The active records' numbers in file order, without reading their fields.
  std::vector<uint32_t> ActiveRecords(const std::function<void(uint32_t, uint32_t)>& progress);
  // The content of a BLOB field; re-reads the record once when the blob was
  // rewritten meanwhile and raises 8708 when it changed again.
  std::vector<uint8_t> ReadBlob(int field, uint32_t recordNo, std::vector<uint8_t>& rec);

  uint32_t RecordCount() const { return uint32_t(std::max(0, data_.Header().RecordCount)); }

  // Record locks hold against other processes (byte-range locks) and
  // against the other datasets of this process, which share this handle and
  // so its file description, where byte-range locks do not conflict.
  bool LockRecord(uint32_t n);
  void UnlockRecord(uint32_t n);

  void FlushAll();
  void SyncAll();
  void ReloadAll();
  // Routes every write of the three files through a transaction journal
  // (nullptr to stop).
  void AttachJournal(WriteJournal* journal);

  // When the last cursor lets go (see ParkedTables): gives up the open lock
  // and notes the files' versions, keeping the caches. False when the table
  // cannot be parked (opened exclusively, records still locked, a failed
  // write, a file system that cannot tell versions): it is then closed.
  bool Park();
  // Back in use: takes the open lock again and checks that every file is
  // the one parked, unchanged, and that the session still knows the
  // table's password. False (open lock released again) when anything
  // differs; the table must then be closed and opened afresh.
  bool Unpark(bool readOnly);

 private:
  class WriteScope;
  // A blob chain as a record pointed to it: its first block and signature.
  struct BlobChain {
    int32_t firstBlock;
    int32_t signature;
  };
  // Holds the write semaphore shared, unless this object holds it already,
  // and picks up what other sessions wrote.
  class ReadLock {
   public:
    explicit ReadLock(SharedTable& t);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    SharedTable& t_;
    bool locked_ = false;
  };
  struct StepDepth {
    explicit StepDepth(SharedTable& t);
    ~StepDepth();
    SharedTable& t;
  };
  // Whether a session of another process, or another session of this one,
  // can write the files while we read them: not inside our transaction
  // (it holds the lock file), not with the table open exclusively, not
  // while we hold the write semaphore ourselves.
  bool OthersMayWrite() const;
  void BeginDiskRead() override;
  void EndDiskRead() override { EndDiskRead(false); }
  void EndDiskRead(bool stepEnds);
  void CheckAllForChanges();
  std::vector<uint8_t> ReadBlobOnce(int field, uint32_t recordNo, std::vector<uint8_t>& rec);
  void ValidateRecord(const std::vector<uint8_t>& rec, const BlobChanges& blobs);
  // Writes the changed BLOB contents to new chains; returns the chains they
  // replace, to be freed once the record is written.
  std::vector<BlobChain> WriteBlobs(std::vector<uint8_t>& rec, const BlobChanges& blobs);
  // Notes the chains of a record being deleted, to be freed once it is.
  void NoteChainsOf(const std::vector<uint8_t>& rec);
  // Frees the chains of records that were changed or deleted, after the
  // records reached the disk.
  void FreeReplacedChains();
  void CheckUnique(const std::vector<uint8_t>& rec, const std::vector<uint8_t>* old);
  std::shared_ptr<const TablePassword> ResolvePassword();
  std::vector<File*> Files();

  Database& db_;
  std::string name_;
  bool readOnly_;
  bool exclusive_;
  // A table of the session's private result folder (Database::
  // SessionPrivate): private to this object, so no locks, journal or
  // record hashes, and its writes stay cached until flushed.
  bool scratch_;
  DataFile data_;
  std::unique_ptr<IndexFile> index_;
  std::unique_ptr<BlobFile> blob_;
  uint64_t generation_ = 1;
  bool holdsOpenLock_ = false;
  std::set<uint32_t> lockedRecords_;
  std::vector<BlobChain> replacedChains_;  // blob chains no record points to once flushed
  // A failed write could not put the files back: re-read them before the next one.
  bool stale_ = false;
  int stepDepth_ = 0;
  // The write semaphore, held shared by BeginDiskRead until EndDiskRead
  // (a read outside any step) or until the step ends (the first disk read
  // of a step takes it; the step's other reads then cost no lock).
  // Inside a read batch the lock outlives its step (kBatch) for up to
  // kBatchLeaseMs, so the batch's next steps need neither the lock nor the
  // stamp check; no writer waits longer than that for a batch.
  enum class DiskReadLock { kNone, kRead, kStep, kBatch } diskReadLock_ = DiskReadLock::kNone;
  static constexpr int64_t kBatchLeaseMs = 5;
  int64_t leaseTakenMs_ = 0;  // coarse clock, when the lock a batch keeps was taken
  void EndStep();
  // A read outside any step met a changed stamp: the caches may now hold
  // pages of two states, so the next step starts by dropping them.
  bool cachesMixed_ = false;
  int64_t lastStampCheck_ = -1;              // coarse clock, milliseconds
  std::vector<FileVersion> parkedVersions_;  // data, index, blob file
};

inline SharedTable::StepDepth::StepDepth(SharedTable& t) : t(t) {
  ++t.stepDepth_;
}
inline SharedTable::StepDepth::~StepDepth() {
  if (--t.stepDepth_ == 0 && t.diskReadLock_ != DiskReadLock::kNone) t.EndStep();
}

template <class Fn>
auto SharedTable::ReadStep(Fn&& fn) -> decltype(fn()) {
  if (stepDepth_ > 0) return fn();
  // (Never inside our own write or transaction: the caches hold its changes.)
  if (cachesMixed_ && OthersMayWrite()) {
    ReadLock refresh(*this);
  }
  {
    StepDepth depth(*this);
    try {
      return fn();
    } catch (const StaleCache&) {
    }
  }
  // Another session wrote while the step read: run it again on the state
  // the files hold now, with the semaphore held so that none writes again
  // meanwhile.
  ReadLock lock(*this);
  StepDepth depth(*this);
  return fn();
}

}  // namespace kv
