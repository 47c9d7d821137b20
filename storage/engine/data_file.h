// The data file of one table: header, field definitions and fixed-length
// records, read and written through a bounded cache of record runs.
//
// Records are cached in runs of consecutive slots (up to
// MaxTableDataBufferSize bytes per run) so a sequential scan reads the file
// in large pieces while a lookup reads just its record; the cache keeps at
// most MaxTableDataBufferCount records. Only changed records are written back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/engine/buffer_cache.h"
#include "storage/engine/file_system.h"
#include "storage/engine/read_guard.h"
#include "storage/format/data_header.h"
#include "storage/format/field_definition.h"
#include "storage/format/table_password.h"

namespace kv {

class DataFile {
 public:
  explicit DataFile(std::string tableName);
  ~DataFile();

  const std::string& TableName() const { return tableName_; }
  File& GetFile() { return *file_; }

  // Lays out the fields and checks every definition (field count, types,
  // names, blob count, record length); returns the blob field count.
  static int CheckDefinition(std::vector<TFieldDefinition>& fields, const std::string& tableName);
  // Checks the definition (CheckDefinition) and writes header and
  // definitions. `header` carries the creation parameters.
  void Create(std::unique_ptr<File> file, TDataHeader header, std::vector<TFieldDefinition> fields,
              std::shared_ptr<const TablePassword> password);
  // Reads the header and checks version and signature (12035, 12036) and
  // the field count (8961). Definitions are loaded by LoadDefinitions once
  // the password, if any, is known.
  // A null file reads the one taken over by Adopt.
  void OpenHeader(std::unique_ptr<File> file);
  // Takes the file without reading anything, so verify and repair can lock
  // the table before they trust (or mend) its header; OpenHeader follows.
  void Adopt(std::unique_ptr<File> file) { file_ = std::move(file); }
  bool Encrypted() const { return header_.Encrypted == 1; }
  bool PasswordMatches(const TablePassword& password) const;
  void LoadDefinitions(std::shared_ptr<const TablePassword> password);
  // The full header check of verify and repair; raises 8961 (or 15878).
  void CheckHeader();

  const TDataHeader& Header() const { return header_; }
  TDataHeader& MutableHeader() {
    headerDirty_ = true;
    return header_;
  }
  const std::vector<TFieldDefinition>& Fields() const { return fields_; }
  // Index of a field by name (case-insensitive), -1 when absent.
  int FieldIndex(std::string_view name) const;
  const TablePassword* Password() const { return password_.get(); }
  std::shared_ptr<const TablePassword> SharedPassword() const { return password_; }
  uint32_t RecordLength() const { return header_.RecordLength; }
  // Zero for a header that says less than one (a damaged one, which the
  // header check refuses after this is first asked).
  uint32_t SlotCount() const {
    return header_.NextEndingRecord > 0 ? uint32_t(header_.NextEndingRecord - 1) : 0;
  }

  // Record n (from 1) through the cache; rec must hold RecordLength bytes.
  void ReadRecord(uint32_t n, uint8_t* rec);
  void WriteRecord(uint32_t n, const uint8_t* rec);
  // Whether record n is in the cache, and bringing it there: a scan in
  // index order reads the records ahead in one go, since each read from
  // the file takes the table's lock (see SharedTable).
  bool Cached(uint32_t n);
  void Preload(uint32_t n);
  // Record n as stored, whatever its status byte says; verification and
  // repair judge damaged records themselves instead of being refused.
  void ReadRecordBytes(uint32_t n, uint8_t* rec);
  // The numbers of the active records, in file order. Runs that are not in
  // the cache are read past it and only the first block of each record (its
  // status byte) is decrypted: a scan that needs no field values does not
  // pay for decrypting whole records. `progress` hears (records done, slots).
  std::vector<uint32_t> ActiveRecords(const std::function<void(uint32_t, uint32_t)>& progress);

  // One run read straight from the file for ReadRecordPart. A scan keeps
  // its own and drops it when done: nothing writes the table during the
  // scan, and nothing after it may trust these bytes.
  struct RawRun {
    uint32_t run = UINT32_MAX;
    uint32_t present = 0;  // records the file held
    std::vector<uint8_t> bytes;
  };
  // Inclusive ranges of 8-byte blocks of a record, in order, not touching.
  using BlockRanges = std::vector<std::pair<uint32_t, uint32_t>>;
  // The blocks a scan needs to read these fields (and the status byte).
  BlockRanges BlocksOfFields(const std::vector<uint32_t>& fields) const;
  // Record n as ReadRecord gives it, except that when its run is not in the
  // cache only `blocks` are decrypted (from `window`) and the other bytes are
  // zero: a scan that tests a few fields of an encrypted table does not pay
  // for decrypting whole records.
  void ReadRecordPart(uint32_t n, uint8_t* rec, const BlockRanges& blocks, RawRun& window);

  // A stretch of records that a scan in file order reads with one call:
  // runs that are not in the cache come straight from the file, several at
  // once and still encrypted, so the scan decrypts and copies out only the
  // parts of each record it needs. A run that is in the cache stands alone
  // and is read through the cache (it may hold newer records than the file).
  // Nothing writes the table during the scan; nothing after it may trust
  // these bytes.
  struct ScanChunk {
    uint32_t first = 0;    // the chunk's first record, 0 while empty
    uint32_t count = 0;    // records it spans
    uint32_t present = 0;  // records the file held; the rest read as zeros
    bool cached = false;   // the records are in the cache: ReadRecord them
    std::vector<uint8_t> bytes;

    bool Holds(uint32_t n) const { return first != 0 && n >= first && n - first < count; }
  };
  // Whether a scan of every record had better go through the cache: the
  // table takes at most half of it, so it stays there for the next scan.
  bool ScanFitsInCache() const;
  // Reads the chunk that starts at record n (callers run it as a read step).
  void ReadScanChunk(uint32_t n, ScanChunk& chunk);
  // Record n of a chunk that is not `cached`: decrypts and copies `blocks`
  // (always with the status byte), or the whole record when null, into rec
  // and leaves rec's other bytes as they are. Returns whether the record is
  // active; raises 8962 on a status byte that is neither state.
  bool ChunkRecord(const ScanChunk& chunk, uint32_t n, uint8_t* rec,
                   const BlockRanges* blocks) const;
  // Takes a slot from the free chain or the end of the file (9479 when full).
  uint32_t AllocateRecord();
  // Puts slot n on the free chain; the record bytes are kept but marked deleted.
  void FreeRecord(uint32_t n);
  int32_t NextRecordID();
  int32_t NextAutoInc();
  void NoteAutoIncValue(int32_t value);
  int32_t NextBlobSignature();

  // Re-reads the header; when its stamp moved, drops every cached record and
  // returns true. Must be called under the table's write semaphore or a
  // read lock so the header is not half written.
  bool CheckForChanges();
  // Whether the stamp on disk differs from ours; one read, no lock. Every
  // write operation on a table writes this header last, so its stamp tells
  // whether anything in the table's three files changed.
  bool StampMoved();
  // Writes dirty records and, when changed, the header (stamp + 1).
  void Flush();
  void Sync() { file_->Sync(); }
  // Drops cached records and re-reads the header without writing anything;
  // used after a rollback restored the files.
  void Reload();

  // Byte-range locks beyond the data (record n, whole table, semaphore n).
  bool LockRecord(uint32_t n, bool wait);
  void UnlockRecord(uint32_t n);
  bool LockTable(bool exclusive, bool wait);
  void UnlockTable();
  // With `wait`, a semaphore held elsewhere is waited for at most
  // LockRetryCount x LockWaitTime milliseconds (engine settings); false
  // when it is still held then.
  bool LockSemaphore(uint32_t n, bool exclusive, bool wait);
  void UnlockSemaphore(uint32_t n);
  // Whether this object holds semaphore n (in either mode). Byte-range
  // locks do not nest: whoever finds it held must leave it to the holder.
  bool HoldsSemaphore(uint32_t n) const;

  // Record reads that miss the cache go through `guard` (nullptr: none).
  void SetReadGuard(ReadGuard* guard) { guard_ = guard; }

 private:
  // Copies the `blocks` of one record's `cipher` bytes into rec,
  // decrypting them when the table has a password.
  void CopyBlocks(const uint8_t* cipher, uint8_t* rec, const BlockRanges& blocks) const;
  uint64_t RecordOffset(uint32_t n) const;
  uint32_t RecordsPerRun() const;
  // Run `run` as the file holds it, past the cache, into `window` (kept
  // when it holds that run already).
  void ReadRawRun(uint32_t run, RawRun& window);
  BufferCache::Bytes& CachedRun(uint32_t run);
  void LoadRecords(uint32_t run, BufferCache::Bytes& bytes, uint32_t from, uint32_t to);
  // The cached bytes of record n, read first unless the caller overwrites them.
  const uint8_t* RecordBytes(uint32_t n, bool forWrite);
  void WriteRun(uint32_t run, const BufferCache::Bytes& bytes);
  void WriteHeader();
  void ReadHeaderBytes(uint8_t* buf);

  std::string tableName_;
  std::unique_ptr<File> file_;
  TDataHeader header_;
  bool headerDirty_ = false;
  // Slots the header on disk accounts for; those must be readable in full.
  uint32_t flushedSlots_ = 0;
  std::vector<TFieldDefinition> fields_;
  std::shared_ptr<const TablePassword> password_;
  std::unique_ptr<BufferCache> cache_;
  std::unordered_map<uint32_t, std::vector<bool>> dirtyRecords_;
  // Runs of which only some records were read (random access reads single
  // records; a scan reads ever larger parts of a run). Absent = complete.
  std::unordered_map<uint32_t, std::vector<bool>> partial_;
  uint32_t lastRead_ = 0;
  // Records read ahead on the next step of a sequential read: doubles with
  // every step in the same direction, so a scan soon reads whole runs while
  // a lookup of a few neighbouring records reads little more than them.
  uint32_t readAhead_ = 1;
  ReadGuard* guard_ = nullptr;
  std::vector<uint32_t> heldSemaphores_;
};

}  // namespace kv
