/*
 * Manages one table's data file: a header, the field definitions, then fixed-length record slots
 * numbered from 1. Records are grouped into runs of RecordsPerRun slots and cached by run in a
 * BufferCache. A run enters the cache empty and is filled record by record, with partial_ tracking
 * which records are present. Changed records are flagged in dirtyRecords_ and written back by
 * WriteRun when the cache evicts or flushes the run. Scans can skip the cache by reading raw
 * encrypted runs or chunks and decrypting only the 8-byte blocks they need. OpenHeader must run
 * before LoadDefinitions, and LoadDefinitions before any record access, because LoadDefinitions
 * builds the cache.
 */
#include "storage/engine/data_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/format/byte_io.h"
#include "storage/format/date_time.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"

namespace kv {

namespace {

// Only the first character is checked: an ASCII letter, an underscore or a byte from 128 to 254.
// The name itself must be 1 to 60 bytes long.
bool ValidFieldName(const std::string& name) {
  if (name.empty() || name.size() > 60) return false;
  uint8_t c = uint8_t(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

// Strips spaces only, not other whitespace. For example, "  Name " becomes "Name", and a name made
// only of spaces becomes empty.
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// A type counts as known when ComputeDataSize gives a nonzero size for length 1. The two byte
// types are accepted by name.
bool KnownType(uint8_t t) { return ComputeDataSize(t, 0, 1) != 0 || t == ftBytes || t == ftVarBytes; }

// Checks one definition; returns the error code that describes the fault or
// 0. `position` is the definition's place from 1.
uint32_t DefinitionFault(const TFieldDefinition& f, size_t position) {
  // The checks run in order and the first failure sets the code. For example, a bad name is
  // reported as kInvalidFieldName even when its type is also wrong.
  if (!ValidFieldName(f.FieldName)) return err::kInvalidFieldName;
  if (f.DataType == 0 || !KnownType(f.DataType)) return err::kInvalidFieldDefinition;
  if (!LengthValidFor(f.DataType, f.SubType, f.Length)) return err::kInvalidFieldDefinition;
  if (f.Decimals != 0 && f.DataType != ftDecimal) return err::kInvalidFieldDefinition;
  // FieldNum must equal the position, so the third definition must carry FieldNum 3.
  if (f.FieldNum != position) return err::kInvalidFieldDefinition;
  if (!ConstraintTextValid(f, f.Minimum) || !ConstraintTextValid(f, f.Maximum) ||
      !ConstraintTextValid(f, f.Default))
    return err::kInvalidConstraint;
  return 0;
}

}  // namespace

DataFile::DataFile(std::string tableName) : tableName_(std::move(tableName)) {}
DataFile::~DataFile() = default;

// Works on the caller's vector: LayoutFields assigns the offsets and the constraint texts are
// rewritten to canonical form. Throws EngineError on the first fault and returns the number of
// blob fields.
int DataFile::CheckDefinition(std::vector<TFieldDefinition>& fields, const std::string& tableName) {
  if (fields.empty() || fields.size() > size_t(kMaxFields))
    throw EngineError(err::kFieldLimits, {tableName});
  uint32_t recordLength = LayoutFields(fields);
  std::vector<std::string> seen;
  int blobCount = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto& f = fields[i];
    if (uint32_t fault = DefinitionFault(f, i + 1)) throw EngineError(fault, {f.FieldName, tableName});
    // Rewritten only after DefinitionFault has accepted each text, so only valid text is
    // converted.
    for (std::string* text : {&f.Minimum, &f.Maximum, &f.Default})
      *text = CanonicalConstraintText(f, *text);
    // Names are compared trimmed and upper-cased, so "Name" and " NAME" count as duplicates.
    std::string key = UpperText(Trimmed(f.FieldName));
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      throw EngineError(err::kInvalidFieldName, {f.FieldName, tableName});
    seen.push_back(key);
    if (f.IsBlob()) ++blobCount;
  }
  if (blobCount > kMaxBlobFields) throw EngineError(err::kBlobFieldsOrBlockSize, {tableName});
  // RecordLength is stored as uint16_t in the header, so the length must fit that field.
  if (recordLength > 65534) throw EngineError(err::kMaxRecordSize, {tableName});
  return blobCount;
}

// Validates the definition, fills in a fresh header and writes the header and the definitions. It
// then reads the definitions back through LoadDefinitions, which applies the same layout checks as
// an open and builds the cache.
void DataFile::Create(std::unique_ptr<File> file, TDataHeader header,
                      std::vector<TFieldDefinition> fields,
                      std::shared_ptr<const TablePassword> password) {
  int blobCount = CheckDefinition(fields, tableName_);
  uint32_t recordLength = LayoutFields(fields);

  header.UpdateStamp = 0;
  header.VersionNum = kCurrentVersion;
  header.FileSignature = Engine().SignatureDigest();
  header.NextFreeRecord = 0;
  // NextEndingRecord is one past the last slot number, so 1 means no slots yet. A NextFreeRecord
  // of 0 means the free chain is empty.
  header.NextEndingRecord = 1;
  header.LastRecordID = 0;
  header.RecordCount = 0;
  header.RecordLength = uint16_t(recordLength);
  header.FieldCount = uint16_t(fields.size());
  header.BlobFieldCount = uint16_t(blobCount);
  header.LastBlobSignature = 0;
  header.IsDirty = 1;
  // A value with all 32 bits set is reset to 0.
  if (uint32_t(header.LastAutoIncID) == 4294967295u) header.LastAutoIncID = 0;
  if (header.Description.size() > 100) header.Description.resize(100);
  header.Encrypted = password ? 1 : 0;
  // PasswordMatches later compares a password against this check value.
  header.Digest = password ? password->CheckValue() : TMD5Digest{};
  header.LastUpdated = NowDelphiDateTime() - kDelphiEpochDay;

  file_ = std::move(file);
  header_ = header;
  fields_ = std::move(fields);
  password_ = std::move(password);

  uint8_t buf[kDataHeaderSize];
  header_.EncodeTo(buf);
  file_->WriteAt(0, buf, sizeof buf);
  std::vector<uint8_t> defs(fields_.size() * kFieldDefinitionSize);
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i].EncodeTo(defs.data() + i * kFieldDefinitionSize);
  // Only the definitions are encrypted; the header is always written in plain form.
  if (password_) password_->EncryptBuffer(defs.data(), defs.size());
  file_->WriteAt(kDataHeaderSize, defs.data(), defs.size());
  LoadDefinitions(password_);
}

// A short read means the file is too small to hold a header, which is reported as kNotValid rather
// than as corruption.
void DataFile::ReadHeaderBytes(uint8_t* buf) {
  if (file_->ReadSome(0, buf, kDataHeaderSize) != kDataHeaderSize)
    throw EngineError(err::kNotValid, {tableName_});
}

// A null file keeps the current file_, so the header can be read again from the same file. Only
// kCurrentVersion opens, and only if the engine accepts its signature. Versions below 7 are
// reported as kWrongVersion, and every other version as kNotValid.
void DataFile::OpenHeader(std::unique_ptr<File> file) {
  if (file) file_ = std::move(file);
  uint8_t buf[kDataHeaderSize];
  ReadHeaderBytes(buf);
  header_ = TDataHeader::DecodeFrom(buf);
  // flushedSlots_ is the number of slots the on-disk header accounts for. A read that falls short
  // within that range is treated as damage.
  flushedSlots_ = SlotCount();
  if (header_.VersionNum == kCurrentVersion) {
    if (!Engine().AcceptsSignature(header_.FileSignature)) throw EngineError(err::kNotValid, {tableName_});
  } else if (header_.VersionNum < 7) {
    throw EngineError(err::kWrongVersion, {tableName_});
  } else {
    throw EngineError(err::kNotValid, {tableName_});
  }
  // The free-chain head must lie in [0, NextEndingRecord). Record offsets depend on RecordLength
  // being at least kRecordFieldsOffset.
  if (header_.FieldCount > kMaxFields || header_.FieldCount == 0 || header_.RecordLength < kRecordFieldsOffset ||
      header_.NextEndingRecord < 1 || header_.NextFreeRecord < 0 || header_.NextFreeRecord >= header_.NextEndingRecord)
    throw EngineError(err::kHeaderCorrupt, {tableName_});
}

bool DataFile::PasswordMatches(const TablePassword& password) const {
  return password.Matches(header_.Digest);
}

// Decrypts the definitions with the given password and checks that each field follows the last one
// without gaps. It then replaces the cache and clears all run bookkeeping.
void DataFile::LoadDefinitions(std::shared_ptr<const TablePassword> password) {
  password_ = std::move(password);
  std::vector<uint8_t> defs(size_t(header_.FieldCount) * kFieldDefinitionSize);
  if (file_->ReadSome(kDataHeaderSize, defs.data(), defs.size()) != defs.size())
    throw EngineError(err::kHeaderCorrupt, {tableName_});
  if (password_) password_->DecryptBuffer(defs.data(), defs.size());
  fields_.clear();
  int blobs = 0;
  // running holds the offset the next field must have. Each field takes 1 byte plus its DataSize,
  // so a field at kRecordFieldsOffset with DataSize 4 puts the next one at kRecordFieldsOffset +
  // 5.
  uint32_t running = kRecordFieldsOffset;
  for (size_t i = 0; i < header_.FieldCount; ++i) {
    fields_.push_back(TFieldDefinition::DecodeFrom(defs.data() + i * kFieldDefinitionSize));
    auto& f = fields_.back();
    // Records are addressed through these offsets; one that points outside
    // the record would read or write beyond the buffer.
    if (f.Offset < kRecordFieldsOffset || size_t(f.Offset) + 1 + f.DataSize > header_.RecordLength)
      throw EngineError(err::kHeaderCorrupt, {tableName_});
    // Values are read by type: a type whose value is wider than the stored
    // DataSize would read past the field (and past the last one's record),
    // and fields laid out other than in a row would read their neighbours.
    if (!KnownType(f.DataType) || f.DataSize != ComputeDataSize(f.DataType, f.SubType, f.Length) ||
        f.Offset != running)
      throw EngineError(err::kHeaderCorrupt, {tableName_});
    running += f.DataSize + 1u;
    if (f.IsBlob()) {
      if (f.DataSize != 8) throw EngineError(err::kHeaderCorrupt, {tableName_});
      ++blobs;
    }
  }
  // The record length must be running rounded up to a multiple of 8, the block size that
  // CopyBlocks decrypts by. For example, a running value of 21 requires a length of 24.
  if (blobs != header_.BlobFieldCount || (running + 7) / 8 * 8 != header_.RecordLength)
    throw EngineError(err::kHeaderCorrupt, {tableName_});
  // Records reach the file before the header that counts them, so every
  // slot the header counts is in the file. A header counting more is
  // damaged: said at once, not only by a read that happens to go that far.
  uint64_t base = kDataHeaderSize + uint64_t(header_.FieldCount) * kFieldDefinitionSize;
  uint64_t size = file_->Size();
  if (size >= base && SlotCount() > (size - base) / header_.RecordLength)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  // Capacity is counted in runs: the record budget divided by the records per run, and at least 1.
  // For example, a budget of 1000 records with 100 per run gives 10 runs.
  uint32_t perRun = RecordsPerRun();
  uint32_t runs = std::max<uint32_t>(1, Engine().MaxTableDataBufferCount / perRun);
  // Eviction writes only the dirty records of a run. The observer drops the run's partial_ entry,
  // so a run read again starts empty.
  cache_ = std::make_unique<BufferCache>(runs, [this](uint32_t run, const BufferCache::Bytes& b) { WriteRun(run, b); });
  cache_->SetEvictionObserver([this](uint32_t run) { partial_.erase(run); });
  dirtyRecords_.clear();
  partial_.clear();
}

// Stricter than LoadDefinitions. It lays the fields out again and compares the result, requires a
// LocaleID of 0, and requires the file to end exactly on a slot boundary that matches
// NextEndingRecord.
void DataFile::CheckHeader() {
  if (header_.LocaleID != 0) throw EngineError(err::kLocaleMissing, {tableName_});
  std::vector<std::string> seen;
  std::vector<TFieldDefinition> relaid = fields_;
  uint32_t recordLength = LayoutFields(relaid);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const auto& f = fields_[i];
    if (DefinitionFault(f, i + 1) != 0) throw EngineError(err::kHeaderCorrupt, {tableName_});
    if (f.Offset != relaid[i].Offset || f.DataSize != relaid[i].DataSize)
      throw EngineError(err::kHeaderCorrupt, {tableName_});
    std::string key = UpperText(Trimmed(f.FieldName));
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) throw EngineError(err::kHeaderCorrupt, {tableName_});
    seen.push_back(key);
  }
  if (recordLength != header_.RecordLength) throw EngineError(err::kHeaderCorrupt, {tableName_});
  uint64_t base = kDataHeaderSize + uint64_t(header_.FieldCount) * kFieldDefinitionSize;
  uint64_t size = file_->Size();
  if (size < base || (size - base) % header_.RecordLength != 0) throw EngineError(err::kHeaderCorrupt, {tableName_});
  uint64_t slots = (size - base) / header_.RecordLength;
  // For example, a file holding 10 slots must have NextEndingRecord 11.
  if (uint64_t(header_.NextEndingRecord) != slots + 1) throw EngineError(err::kHeaderCorrupt, {tableName_});
  if (header_.NextFreeRecord < 0 || uint64_t(header_.NextFreeRecord) > slots)
    throw EngineError(err::kHeaderCorrupt, {tableName_});
}

// A linear, case-insensitive search that does not trim names. Returns -1 when no field matches.
int DataFile::FieldIndex(std::string_view name) const {
  std::string up = UpperText(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (UpperText(fields_[i].FieldName) == up) return int(i);
  return -1;
}

// n counts from 1, and slot 1 starts right after the definitions. For example, n = 3 lies at the
// base plus 2 × RecordLength.
uint64_t DataFile::RecordOffset(uint32_t n) const {
  return kDataHeaderSize + uint64_t(header_.FieldCount) * kFieldDefinitionSize +
         uint64_t(n - 1) * header_.RecordLength;
}

// The run size in records is the buffer size divided by the record length, using at least 8 for
// the length and giving at least 1. For example, 32768 / 100 gives 327.
uint32_t DataFile::RecordsPerRun() const {
  uint32_t len = std::max<uint32_t>(header_.RecordLength, 8);
  return std::max<uint32_t>(1, Engine().MaxTableDataBufferSize / len);
}

// On a miss, the run is inserted clean and empty with every partial_ flag false. Put may evict
// another run, which writes that run and erases its partial_ entry through the observer.
BufferCache::Bytes& DataFile::CachedRun(uint32_t run) {
  if (auto* b = cache_->Find(run)) return *b;
  // A run enters the cache empty; its records are read as they are needed.
  // Its memory is reserved at once, so records read out of order do not
  // move it around as it grows.
  partial_[run] = std::vector<bool>(RecordsPerRun(), false);
  BufferCache::Bytes bytes;
  bytes.reserve(size_t(RecordsPerRun()) * header_.RecordLength);
  return cache_->Put(run, std::move(bytes), false);
}

// Reads records [from, to) of the run into bytes, growing the buffer to cover `to` records, and
// decrypts each record that arrived in full.
void DataFile::LoadRecords(uint32_t run, BufferCache::Bytes& bytes, uint32_t from, uint32_t to) {
  uint32_t first = run * RecordsPerRun() + 1;
  size_t len = header_.RecordLength;
  if (bytes.size() < size_t(to) * len) bytes.resize(size_t(to) * len);
  // Slots added since the last flush exist only in memory (as zeros); every
  // slot the header on disk accounts for must be there in full. A read that
  // ends early tells where the file ends.
  uint64_t start = RecordOffset(first + from);
  uint8_t* dst = bytes.data() + size_t(from) * len;
  size_t got;
  {
    GuardedDiskRead guard(guard_);
    got = file_->ReadSome(start, dst, size_t(to - from) * len);
  }
  // Only whole records count. For example, with a length of 100 and 250 bytes read, present is 2
  // and bytes 200 to 249 are zeroed.
  uint32_t present = uint32_t(got / len);
  if (present < to - from) {
    // first + from + present is the first missing slot. If it is within flushedSlots_, the file is
    // shorter than the on-disk header says.
    if (first + from + present <= flushedSlots_)
      throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
    // Bytes of a record cut short stay zero, like the slots not yet written.
    std::memset(dst + size_t(present) * len, 0, got - size_t(present) * len);
  }
  if (!present) return;
  if (password_)
    for (uint32_t i = 0; i < present; ++i) password_->DecryptBuffer(dst + i * len, len);
}

// Returns a pointer to record n inside its cached run, loading it when absent. The pointer is
// valid until the run leaves the cache. Reading n right after or right before the last record read
// doubles readAhead_, up to perRun, so reading 5, 6, 7 sets it to 2 and then 4. Any other access
// resets it to 1.
const uint8_t* DataFile::RecordBytes(uint32_t n, bool forWrite) {
  uint32_t perRun = RecordsPerRun();
  uint32_t run = (n - 1) / perRun;
  uint32_t index = (n - 1) % perRun;
  bool forward = lastRead_ != 0 && n == lastRead_ + 1;
  bool backward = lastRead_ != 0 && n + 1 == lastRead_;
  readAhead_ = forward || backward ? std::min(readAhead_ * 2, perRun) : 1;
  lastRead_ = n;
  auto& bytes = CachedRun(run);
  auto it = partial_.find(run);
  if (it != partial_.end() && !it->second[index]) {
    auto& loaded = it->second;
    if (forWrite) {
      // The caller overwrites the whole record: nothing to read.
      if (bytes.size() < size_t(index + 1) * header_.RecordLength) bytes.resize(size_t(index + 1) * header_.RecordLength);
      loaded[index] = true;
    } else {
      // Reads the records of the window in this run in as few reads as
      // possible, never over a record that is already here (it may be newer).
      uint32_t count = std::min(perRun, SlotCount() - run * perRun);
      // A backward window ends at index and reaches back readAhead_ records, clamped at 0: index
      // 10 with readAhead_ 4 gives [7, 11). A forward window starts at index: with a count of 100
      // it gives [10, 14).
      uint32_t from = backward ? index + 1 - std::min(index + 1, readAhead_) : index;
      uint32_t to = backward ? index + 1 : std::max(index + 1, std::min(count, index + readAhead_));
      for (uint32_t i = from; i < to;) {
        if (loaded[i]) {
          ++i;
          continue;
        }
        uint32_t j = i;
        while (j < to && !loaded[j]) ++j;
        LoadRecords(run, bytes, i, j);
        for (uint32_t k = i; k < j; ++k) loaded[k] = true;
        i = j;
      }
    }
    // Once every record is present the entry is removed. From then on, a cache hit alone means the
    // run is complete, which Cached relies on.
    if (std::all_of(loaded.begin(), loaded.end(), [](bool b) { return b; })) partial_.erase(it);
  }
  size_t at = size_t(index) * header_.RecordLength;
  // Throws instead of returning a pointer past the bytes the run holds.
  if (at + header_.RecordLength > bytes.size()) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  return bytes.data() + at;
}

// Called by the cache for a run it evicts or flushes. Each stretch of consecutive dirty records is
// encrypted in a copy, so the cached bytes stay decoded, and written in one call. Flags 0,1,1,0,1
// give two writes: records 1–2 and record 4. The run's flags are then forgotten.
void DataFile::WriteRun(uint32_t run, const BufferCache::Bytes& bytes) {
  auto it = dirtyRecords_.find(run);
  // A run with no dirty records needs no write.
  if (it == dirtyRecords_.end()) return;
  const auto& dirty = it->second;
  uint32_t perRun = RecordsPerRun();
  size_t len = header_.RecordLength;
  std::vector<uint8_t> out;
  // Consecutive dirty records go out in one write.
  for (size_t i = 0; i < dirty.size();) {
    if (!dirty[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < dirty.size() && dirty[j]) ++j;
    out.assign(bytes.begin() + long(i * len), bytes.begin() + long(j * len));
    if (password_)
      for (size_t k = 0; k < j - i; ++k) password_->EncryptBuffer(out.data() + k * len, len);
    file_->WriteAt(RecordOffset(uint32_t(run * perRun + i + 1)), out.data(), out.size());
    i = j;
  }
  dirtyRecords_.erase(it);
}

// n must be in [1, SlotCount()]. Copies the decoded record and rejects any status byte other than
// active or deleted.
void DataFile::ReadRecord(uint32_t n, uint8_t* rec) {
  if (n < 1 || n > SlotCount()) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  std::memcpy(rec, RecordBytes(n, false), header_.RecordLength);
  // Anything but live or deleted is damage, not a record to show or reuse.
  if (rec[kRecordStatusOffset] != kRecordActive && rec[kRecordStatusOffset] != kRecordDeleted)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
}

// True when reading n needs no disk access. A number out of range also returns true, so Preload
// does nothing for it.
bool DataFile::Cached(uint32_t n) {
  if (n < 1 || n > SlotCount()) return true;  // nothing to bring in
  uint32_t perRun = RecordsPerRun();
  uint32_t run = (n - 1) / perRun;
  if (!cache_->Find(run)) return false;
  auto it = partial_.find(run);
  return it == partial_.end() || it->second[(n - 1) % perRun];
}

// Loads through RecordBytes, so it also moves lastRead_ and the read-ahead window.
void DataFile::Preload(uint32_t n) {
  if (!Cached(n)) RecordBytes(n, false);
}

// Same as ReadRecord, but without the status check.
void DataFile::ReadRecordBytes(uint32_t n, uint8_t* rec) {
  if (n < 1 || n > SlotCount()) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  std::memcpy(rec, RecordBytes(n, false), header_.RecordLength);
}

// Returns the numbers of live records in ascending order. A run in the cache is judged from cached
// records. Any other run is read raw, and only the first 8-byte block of each record is decrypted
// before its status byte is read. progress receives records done and the total.
std::vector<uint32_t> DataFile::ActiveRecords(
    const std::function<void(uint32_t, uint32_t)>& progress) {
  std::vector<uint32_t> out;
  uint32_t slots = SlotCount();
  uint32_t perRun = RecordsPerRun();
  size_t len = header_.RecordLength;
  auto judge = [&](uint32_t n, uint8_t status) {
    // Anything but live or deleted is damage, as ReadRecord says.
    if (status != kRecordActive && status != kRecordDeleted)
      throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
    if (status == kRecordActive) out.push_back(n);
  };
  RawRun window;
  for (uint32_t first = 1; first <= slots; first += perRun) {
    if (progress) progress(first - 1, slots);
    uint32_t count = std::min(perRun, slots - first + 1);
    if (cache_->Find((first - 1) / perRun)) {
      // The cache may hold newer records than the file.
      for (uint32_t n = first; n < first + count; ++n) judge(n, RecordBytes(n, false)[kRecordStatusOffset]);
      continue;
    }
    ReadRawRun((first - 1) / perRun, window);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* rec = window.bytes.data() + size_t(i) * len;
      if (i < window.present && password_) password_->DecryptBuffer(rec, 8);
      // A slot past the end of the file is counted as live.
      judge(first + i, i < window.present ? rec[kRecordStatusOffset] : kRecordActive);
    }
  }
  if (progress) progress(slots, slots);
  return out;
}

// Reads one run's raw, still encrypted bytes without touching the cache. It is skipped when the
// window already holds that run. window.run is set to UINT32_MAX before the read, so a throw
// leaves no window that claims a run.
void DataFile::ReadRawRun(uint32_t run, RawRun& window) {
  if (window.run == run) return;
  uint32_t perRun = RecordsPerRun();
  uint32_t first = run * perRun + 1;
  uint32_t count = std::min(perRun, SlotCount() - first + 1);
  size_t len = header_.RecordLength;
  // A run leaves the cache only after its changes are written, so the file
  // holds it; slots the file does not reach yet read as zeros, as in
  // LoadRecords.
  window.bytes.assign(size_t(count) * len, 0);
  window.run = UINT32_MAX;
  size_t got;
  {
    GuardedDiskRead guard(guard_);
    got = file_->ReadSome(RecordOffset(first), window.bytes.data(), window.bytes.size());
  }
  window.present = uint32_t(got / len);
  if (window.present < count && first + window.present <= flushedSlots_)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  window.run = run;
}

// Turns field indices into sorted, merged, inclusive ranges of 8-byte block numbers, and always
// includes block 0. A field covers bytes Offset through Offset + DataSize, so offset 20 with size
// 4 gives blocks 2..3. Ranges (0,0) and (1,3) merge because they touch.
DataFile::BlockRanges DataFile::BlocksOfFields(const std::vector<uint32_t>& fields) const {
  BlockRanges ranges{{0, 0}};
  for (uint32_t f : fields) {
    const TFieldDefinition& def = fields_.at(f);
    ranges.emplace_back(def.Offset / 8u, (uint32_t(def.Offset) + def.DataSize) / 8u);
  }
  std::sort(ranges.begin(), ranges.end());
  BlockRanges merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// Copies each range's cipher bytes and decrypts them in place, clamped to the record length. With
// a length of 24, range (2,3) covers min(32, 24) − 16 = 8 bytes. For range (2,3), block 2 is
// corrected with cipher bytes 8–15.
void DataFile::CopyBlocks(const uint8_t* cipher, uint8_t* rec, const BlockRanges& blocks) const {
  const size_t len = header_.RecordLength;
  for (const auto& [from, to] : blocks) {
    size_t at = size_t(from) * 8;
    if (at >= len) break;
    size_t size = std::min(size_t(to + 1) * 8, len) - at;
    std::memcpy(rec + at, cipher + at, size);
    if (!password_) continue;
    // CBC: a block is its decryption XOR the cipher block before it; the
    // buffer's chain starts from zero, so the first block of a range that
    // does not start the record takes its predecessor here.
    password_->DecryptBuffer(rec + at, size);
    if (from > 0)
      for (size_t i = 0; i < 8; ++i) rec[at + i] ^= cipher[at - 8 + i];
  }
}

// Decodes only the blocks in `blocks`; every other byte of rec stays zero. If the run is cached,
// the whole record is read through ReadRecord instead.
void DataFile::ReadRecordPart(uint32_t n, uint8_t* rec, const BlockRanges& blocks, RawRun& window) {
  if (n < 1 || n > SlotCount()) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  uint32_t perRun = RecordsPerRun();
  uint32_t run = (n - 1) / perRun;
  if (cache_->Find(run)) {
    // The cache may hold newer records than the file.
    ReadRecord(n, rec);
    return;
  }
  size_t len = header_.RecordLength;
  ReadRawRun(run, window);
  std::memset(rec, 0, len);
  uint32_t index = n - (run * perRun + 1);
  if (index < window.present) {
    CopyBlocks(window.bytes.data() + size_t(index) * len, rec, blocks);
  }
  if (rec[kRecordStatusOffset] != kRecordActive && rec[kRecordStatusOffset] != kRecordDeleted)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
}

// True when every slot fits in half of the cache's record budget.
bool DataFile::ScanFitsInCache() const {
  return SlotCount() <= Engine().MaxTableDataBufferCount / 2;
}

// Reads the raw bytes from n to the end of its run, and of up to seven more runs, in one read. It
// stops before a cached run and at the last slot. With 100 per run, 1000 slots and nothing cached,
// n = 150 covers runs 1..8, ending at 900, for a count of 751. If n's run is cached, nothing is
// read and the chunk is marked cached for the rest of that run.
void DataFile::ReadScanChunk(uint32_t n, ScanChunk& chunk) {
  const uint32_t slots = SlotCount();
  if (n < 1 || n > slots) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  // Eight runs (256 KB by default): few reads for a pass (each takes the
  // table's read lock), and the chunk stays in the processor's cache while
  // its records are used.
  constexpr uint32_t kChunkRuns = 8;
  const uint32_t perRun = RecordsPerRun();
  const size_t len = header_.RecordLength;
  uint32_t run = (n - 1) / perRun;
  const uint32_t lastRun = run + kChunkRuns - 1;
  auto runEnd = [&](uint32_t r) { return std::min(slots, (r + 1) * perRun); };
  // 0 is not a record number, so a read that throws leaves the chunk covering nothing.
  chunk.first = 0;
  uint32_t last = runEnd(run);
  if (cache_->Find(run)) {
    chunk.first = n;
    chunk.count = last - n + 1;
    chunk.present = 0;
    chunk.cached = true;
    return;
  }
  while (last < slots && run < lastRun && !cache_->Find(run + 1)) last = runEnd(++run);
  const uint32_t count = last - n + 1;
  // Kept between chunks: a buffer of the same size is not cleared again.
  chunk.bytes.resize(size_t(count) * len);
  size_t got;
  {
    GuardedDiskRead guard(guard_);
    got = file_->ReadSome(RecordOffset(n), chunk.bytes.data(), chunk.bytes.size());
  }
  const uint32_t present = uint32_t(got / len);
  // As for a run read into the cache: slots the header on disk accounts
  // for must be there in full.
  if (present < count && n + present <= flushedSlots_)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  chunk.first = n;
  chunk.count = count;
  chunk.present = present;
  chunk.cached = false;
}

// Decodes record n, which must lie within the chunk, and returns whether it is live. With blocks
// given, only the listed ranges of rec are written. ReadScanChunk reads no bytes for a chunk
// marked cached.
bool DataFile::ChunkRecord(const ScanChunk& chunk, uint32_t n, uint8_t* rec,
                           const BlockRanges* blocks) const {
  const size_t len = header_.RecordLength;
  const uint32_t index = n - chunk.first;
  const uint8_t* cipher = chunk.bytes.data() + size_t(index) * len;
  if (index >= chunk.present) {
    // A slot the file does not reach yet reads as zeros, as in LoadRecords.
    if (!blocks) {
      std::memset(rec, 0, len);
    } else {
      for (const auto& [from, to] : *blocks) {
        size_t at = size_t(from) * 8;
        if (at >= len) break;
        std::memset(rec + at, 0, std::min(size_t(to + 1) * 8, len) - at);
      }
    }
  } else if (!blocks) {
    std::memcpy(rec, cipher, len);
    if (password_) password_->DecryptBuffer(rec, len);
  } else {
    CopyBlocks(cipher, rec, *blocks);
  }
  const uint8_t status = rec[kRecordStatusOffset];
  if (status != kRecordActive && status != kRecordDeleted)
    throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  return status == kRecordActive;
}

// Overwrites the cached record without reading the old one, then flags the record and its run as
// dirty. WriteRun writes it when the run is evicted or flushed.
void DataFile::WriteRecord(uint32_t n, const uint8_t* rec) {
  if (n < 1 || n > SlotCount()) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
  uint32_t perRun = RecordsPerRun();
  uint32_t run = (n - 1) / perRun;
  uint32_t index = (n - 1) % perRun;
  std::memcpy(const_cast<uint8_t*>(RecordBytes(n, true)), rec, header_.RecordLength);
  auto& dirty = dirtyRecords_[run];
  if (dirty.size() <= index) dirty.resize(index + 1, false);
  dirty[index] = true;
  cache_->MarkDirty(run);
}

// Takes the head of the free chain if there is one; otherwise it appends a slot, within the
// record-count and file-size limits. Deleted records link the chain through kRecordNoOffset, and 0
// ends it. The new record is zeroed, marked active and holds its own number.
uint32_t DataFile::AllocateRecord() {
  std::vector<uint8_t> rec(header_.RecordLength, 0);
  uint32_t n;
  if (header_.NextFreeRecord != 0) {
    n = uint32_t(header_.NextFreeRecord);
    ReadRecord(n, rec.data());
    if (rec[kRecordStatusOffset] != kRecordDeleted) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
    int32_t next = GetI32(rec.data() + kRecordNoOffset);
    // The next link must be in [0, NextEndingRecord), so a damaged chain cannot hand out a slot
    // that does not exist.
    if (next < 0 || next >= header_.NextEndingRecord) throw EngineError(err::kRecordBuffersCorrupt, {tableName_});
    header_.NextFreeRecord = next;
  } else {
    uint64_t slots = SlotCount();
    if (slots + 1 > Engine().MaxRecords() ||
        RecordOffset(uint32_t(slots + 1)) + header_.RecordLength > Engine().MaxFileBytes())
      throw EngineError(err::kTableFull, {tableName_});
    n = uint32_t(header_.NextEndingRecord);
    ++header_.NextEndingRecord;
  }
  std::fill(rec.begin(), rec.end(), 0);
  rec[kRecordStatusOffset] = kRecordActive;
  PutU32(rec.data() + kRecordNoOffset, n);
  WriteRecord(n, rec.data());
  headerDirty_ = true;
  return n;
}

// Pushes n onto the free chain: with head 7, freeing 3 makes record 3 point to 7 and sets the head
// to 3. RecordCount never goes below 0.
void DataFile::FreeRecord(uint32_t n) {
  std::vector<uint8_t> rec(header_.RecordLength);
  ReadRecord(n, rec.data());
  rec[kRecordStatusOffset] = kRecordDeleted;
  int32_t next = header_.NextFreeRecord;
  PutI32(rec.data() + kRecordNoOffset, next);
  WriteRecord(n, rec.data());
  header_.NextFreeRecord = int32_t(n);
  if (header_.RecordCount > 0) --header_.RecordCount;
  headerDirty_ = true;
}

// Wraps to 1 after the int32 maximum, or when the stored value is negative: 2147483647 is followed
// by 1.
int32_t DataFile::NextRecordID() {
  header_.LastRecordID = header_.LastRecordID >= 2147483647 || header_.LastRecordID < 0 ? 1 : header_.LastRecordID + 1;
  headerDirty_ = true;
  return header_.LastRecordID;
}

// Changes nothing, so repeated calls return the same value until NoteAutoIncValue records one.
int32_t DataFile::NextAutoInc() {
  // The value is only taken for good when the record is stored (NoteAutoIncValue).
  return header_.LastAutoIncID >= 2147483647 || header_.LastAutoIncID < 0 ? 1 : header_.LastAutoIncID + 1;
}

// Only raises the counter: with 10 stored, a value of 5 leaves it at 10. At the maximum, any value
// replaces it, so numbering restarts after a wrap.
void DataFile::NoteAutoIncValue(int32_t value) {
  if (header_.LastAutoIncID == 2147483647 || value > header_.LastAutoIncID) header_.LastAutoIncID = value;
  headerDirty_ = true;
}

int32_t DataFile::NextBlobSignature() {
  header_.LastBlobSignature =
      header_.LastBlobSignature >= 2147483647 || header_.LastBlobSignature < 0 ? 1 : header_.LastBlobSignature + 1;
  headerDirty_ = true;
  return header_.LastBlobSignature;
}

// Compares the on-disk UpdateStamp with the one held in memory. When they differ, it adopts the
// disk header and drops every cached run, including unwritten changes. A different field count or
// record length is reported as corruption.
bool DataFile::CheckForChanges() {
  uint8_t buf[kDataHeaderSize];
  ReadHeaderBytes(buf);
  TDataHeader onDisk = TDataHeader::DecodeFrom(buf);
  if (onDisk.UpdateStamp == header_.UpdateStamp) return false;
  if (onDisk.FieldCount != header_.FieldCount || onDisk.RecordLength != header_.RecordLength)
    throw EngineError(err::kHeaderCorrupt, {tableName_});
  header_ = onDisk;
  flushedSlots_ = SlotCount();
  headerDirty_ = false;
  cache_->DropAll();
  dirtyRecords_.clear();
  partial_.clear();
  return true;
}

// Reads only the first 4 bytes, as an int32 compared with UpdateStamp. A short read counts as a
// change.
bool DataFile::StampMoved() {
  uint8_t buf[4];
  if (file_->ReadSome(0, buf, sizeof buf) != sizeof buf) return true;
  return GetI32(buf) != header_.UpdateStamp;
}

// Bumping the stamp lets other openers detect the write through CheckForChanges or StampMoved. The
// on-disk header now covers every current slot, so flushedSlots_ follows it.
void DataFile::WriteHeader() {
  ++header_.UpdateStamp;
  header_.LastUpdated = NowDelphiDateTime() - kDelphiEpochDay;
  header_.IsDirty = 1;
  uint8_t buf[kDataHeaderSize];
  header_.EncodeTo(buf);
  file_->WriteAt(0, buf, sizeof buf);
  headerDirty_ = false;
  flushedSlots_ = SlotCount();
}

// Records are written before the header, so the header never counts slots the file lacks, which
// LoadDefinitions checks.
void DataFile::Flush() {
  if (cache_) cache_->Flush();
  if (headerDirty_) WriteHeader();
}

// Discards cached and dirty records without writing them and reads the header again, without the
// stamp comparison or layout check that CheckForChanges does.
void DataFile::Reload() {
  if (cache_) cache_->DropAll();
  dirtyRecords_.clear();
  partial_.clear();
  uint8_t buf[kDataHeaderSize];
  ReadHeaderBytes(buf);
  header_ = TDataHeader::DecodeFrom(buf);
  flushedSlots_ = SlotCount();
  headerDirty_ = false;
}

// A record lock is always exclusive, on the byte at LockBase − n. The table lock covers the
// MaxRecords bytes just below LockBase, which include every record's byte, so record 1 at LockBase
// − 1 lies inside it.
bool DataFile::LockRecord(uint32_t n, bool wait) {
  return file_->Lock(Engine().LockBase() - n, 1, true, wait);
}
void DataFile::UnlockRecord(uint32_t n) { file_->Unlock(Engine().LockBase() - n, 1); }

bool DataFile::LockTable(bool exclusive, bool wait) {
  uint64_t m = Engine().MaxRecords();
  return file_->Lock(Engine().LockBase() - m, m, exclusive, wait);
}
void DataFile::UnlockTable() {
  uint64_t m = Engine().MaxRecords();
  file_->Unlock(Engine().LockBase() - m, m);
}

// Semaphore bytes lie below the table range, at LockBase − MaxRecords − n.
bool DataFile::LockSemaphore(uint32_t n, bool exclusive, bool wait) {
  const uint64_t offset = Engine().LockBase() - Engine().MaxRecords() - n;
  bool locked = file_->Lock(offset, 1, exclusive, false);
  if (!locked && wait) {
    // A session that hangs while it holds the semaphore must not hang every
    // other one: the wait is bounded as for record locks. The lock is tried
    // often within each wait, so a holder that lets go between its writes
    // is caught between them.
    using Clock = std::chrono::steady_clock;
    // The wait lasts up to LockRetryCount × LockWaitTime milliseconds. The pause starts at 200 µs
    // and doubles up to 10 ms (200, 400, 800 … 6400, 10000), and never exceeds LockWaitTime.
    const auto deadline = Clock::now() + std::chrono::milliseconds(uint64_t(Engine().LockRetryCount) *
                                                                   Engine().LockWaitTime);
    auto pause = std::chrono::microseconds(200);
    const auto longest = std::chrono::microseconds(uint64_t(Engine().LockWaitTime) * 1000);
    while (!locked && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::min(pause, longest));
      locked = file_->Lock(offset, 1, exclusive, false);
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
  }
  // Each semaphore is recorded once; UnlockSemaphore removes it from the list.
  if (locked && !HoldsSemaphore(n)) heldSemaphores_.push_back(n);
  return locked;
}
void DataFile::UnlockSemaphore(uint32_t n) {
  file_->Unlock(Engine().LockBase() - Engine().MaxRecords() - n, 1);
  std::erase(heldSemaphores_, n);
}
bool DataFile::HoldsSemaphore(uint32_t n) const {
  return std::find(heldSemaphores_.begin(), heldSemaphores_.end(), n) != heldSemaphores_.end();
}

}  // namespace kv
