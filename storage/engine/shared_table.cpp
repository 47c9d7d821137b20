#include "storage/engine/shared_table.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "storage/engine/write_journal.h"
#include "storage/format/byte_io.h"
#include "storage/format/index_key.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"

namespace kv {

namespace {

int64_t CoarseNowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int FieldNumberByName(const std::vector<TFieldDefinition>& fields, const std::string& name,
                      const std::string& indexName, const std::string& table) {
  if (UpperText(name) == "RECORDID") return kRecordIdFieldNum;
  for (auto& f : fields)
    if (UpperText(f.FieldName) == UpperText(name)) {
      if (f.IsBlob()) throw EngineError(err::kInvalidIndexField, {name, indexName, table});
      return f.FieldNum;
    }
  throw EngineError(err::kInvalidIndexField, {name, indexName, table});
}

TIndexDefinition DefinitionFromSpec(const IndexSpec& definition, const std::vector<TFieldDefinition>& fields,
                                    const std::string& table) {
  TIndexDefinition def;
  def.IndexName = definition.name;
  def.KeyDescending = definition.descending;
  def.KeyCaseInsensitive = definition.caseInsensitive;
  def.KeyUnique = definition.unique || definition.name.empty();
  def.KeyCompressionType = definition.compression;
  def.NoKeyStatistics = definition.noKeyStatistics;
  std::vector<std::string> names = definition.fields;
  if (names.empty() && definition.name.empty()) names.push_back("RecordID");
  if (names.empty()) throw EngineError(err::kIndexLimits, {table});
  if (names.size() > 128) throw EngineError(err::kIndexLimits, {table});
  def.KeyFieldCount = uint8_t(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    def.KeyFields[i] = uint16_t(FieldNumberByName(fields, names[i], definition.name.empty() ? "<Primary>" : definition.name, table));
    bool desc = i < definition.descendingFields.size() ? bool(definition.descendingFields[i]) : definition.descending;
    def.KeyDescendingFields[i] = desc ? 1 : 0;
  }
  size_t keySize = KeyLayout::Make(def, fields, table, definition.name.empty() ? "<Primary>" : definition.name).KeySize();
  if (keySize > 65535) throw EngineError(err::kInvalidKeySize, {definition.name, table});
  def.KeySize = uint16_t(keySize);
  return def;
}

}  // namespace

// One write operation on the table: takes its locks on construction and
// publishes the operation with Commit.
//
// Outside a transaction every byte the operation writes to the three files
// is journaled in memory, so a failure anywhere (a full disk half-way through
// the flush) puts the files back as they were and drops the cached changes:
// the table holds the whole operation or none of it, and the caller gets the
// error. Inside a transaction the changes stay in the caches until the
// transaction commits; an operation that fails after it began changing them
// leaves the transaction able only to roll back.
class SharedTable::WriteScope {
 public:
  explicit WriteScope(SharedTable& t)
      : t_(t), inTransaction_(t.db_.InTransaction()), scratch_(t.scratch_) {
    if (t_.readOnly_) throw EngineError(err::kReadOnly, {t_.name_});
    // A transaction holds the database's lock file exclusively: no other
    // session can write, so there is nothing to lock or re-read. Nobody
    // else ever has a scratch table, and a failed statement drops it whole,
    // so it needs neither locks nor an undo journal either.
    if (inTransaction_ || scratch_) return;
    // A read batch may still keep the semaphore shared: a write takes it
    // whole, and its release must not leave the batch believing it holds it.
    t_.EndReadBatch();
    t_.db_.LockForWrite();
    if (!t_.data_.LockSemaphore(kWriteSemaphore, true, true)) {
      t_.db_.UnlockForWrite();
      throw EngineError(err::kCannotLockTable, {t_.name_});
    }
    try {
      // After a failure whose undo could not finish, only the files count.
      if (t_.stale_) {
        t_.ReloadAll();
        t_.stale_ = false;
      }
      t_.CheckAllForChanges();
    } catch (...) {
      Release();
      throw;
    }
    undo_ = std::make_unique<WriteJournal>(t_.db_.GetEnv());
    t_.AttachJournal(undo_.get());
  }

  // From here on the operation changes cached pages or records.
  void Changing() { changing_ = true; }
  // The operation took its own changes back out of the caches.
  void Undone() { changing_ = false; }

  void Commit() {
    ++t_.generation_;
    // The data header is written last by every write operation, so its
    // stamp alone tells readers that something changed.
    t_.data_.MutableHeader();
    // A scratch table's rows stay in the caches (written back as they are
    // evicted) until ResultTable hands the table on: a result that is read
    // back soon and dropped mostly never touches the disk.
    if (!inTransaction_ && !scratch_) t_.FlushAll();
    committed_ = true;
  }

  ~WriteScope() {
    if (scratch_) return;
    if (!committed_) Undo();
    if (inTransaction_) return;
    t_.AttachJournal(nullptr);
    Release();
  }

 private:
  void Undo() {
    if (inTransaction_) {
      if (changing_) t_.db_.MarkTransactionFailed();
      return;
    }
    // The operation's own exception is on its way to the caller; should the
    // undo fail too (the disk gone), the caches are dropped at the next write
    // and the files, as far as they were put back, are what counts.
    t_.AttachJournal(nullptr);
    try {
      undo_->Rollback();
      t_.ReloadAll();
    } catch (const std::exception&) {
      t_.stale_ = true;
    }
  }
  void Release() {
    t_.data_.UnlockSemaphore(kWriteSemaphore);
    t_.db_.UnlockForWrite();
  }

  SharedTable& t_;
  bool inTransaction_;
  bool scratch_;
  bool changing_ = false;
  bool committed_ = false;
  std::unique_ptr<WriteJournal> undo_;
};

void SharedTable::Create(Database& db, const std::string& name, const TableSpec& definition) {
  Env* env = db.GetEnv();
  std::string dataPath = db.DataPath(name);
  if (env->Exists(dataPath)) throw EngineError(err::kTableExists, {name});
  if (definition.localeId != 0) throw EngineError(err::kLocaleMissing, {name});
  if (definition.blobBlockSize < 64 || definition.blobBlockSize % 8 != 0 ||
      definition.blobBlockSize > Engine().MaxTableBlobBufferSize)
    throw EngineError(err::kBlobFieldsOrBlockSize, {name});
  if (definition.indexes.size() > 30) throw EngineError(err::kIndexLimits, {name});

  std::shared_ptr<const TablePassword> password;
  if (!definition.password.empty()) password = std::make_shared<TablePassword>(definition.password);

  TDataHeader header;
  header.Description = definition.description;
  header.IndexPageSize = int32_t(definition.indexPageSize);
  header.BlobBlockSize = int32_t(definition.blobBlockSize);
  header.LocaleID = definition.localeId;
  header.UserMajorVersion = definition.userMajorVersion;
  header.UserMinorVersion = definition.userMinorVersion;
  header.LastAutoIncID = int32_t(definition.lastAutoInc);

  // Check and build everything in memory first so a bad definition leaves no files.
  std::vector<TFieldDefinition> fields = definition.fields;
  DataFile::CheckDefinition(fields, name);
  TIndexDefinition primary = DefinitionFromSpec(definition.primary, fields, name);
  std::vector<TIndexDefinition> secondary;
  for (auto& ix : definition.indexes) {
    if (ix.name.empty()) throw EngineError(err::kIndexNameMissing, {name});
    secondary.push_back(DefinitionFromSpec(ix, fields, name));
  }

  // Every file made is removed again when a later step fails (a full
  // disk), so a failed create never leaves a name taken.
  std::vector<std::string> created;
  auto createFile = [&](const std::string& path) {
    auto file = env->Open(path, OpenMode::kCreateNew);
    created.push_back(path);
    return file;
  };
  try {
    DataFile data(name);
    data.Create(createFile(dataPath), header, definition.fields, password);
    IndexFile index(name, password.get(), definition.indexPageSize, data.Fields());
    index.Create(createFile(db.IndexPath(name)));
    index.AddPrimaryIndex(primary);
    for (auto& def : secondary) index.AddSecondaryIndex(def);
    index.Flush();
    if (data.Header().BlobFieldCount > 0) {
      BlobFile blob(name, password.get(), int32_t(definition.blobBlockSize));
      blob.Create(createFile(db.BlobPath(name)));
      blob.Flush();
    }
    data.Flush();
  } catch (...) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
      try {
        env->Remove(*it);
      } catch (const EngineError&) {
        // The create's own error is the one to report.
      }
    }
    throw;
  }
}

SharedTable::SharedTable(Database& db, std::string name, bool readOnly, bool exclusive)
    : db_(db),
      name_(std::move(name)),
      readOnly_(readOnly),
      exclusive_(exclusive),
      scratch_(db.SessionPrivate()),
      data_(name_) {
  Env* env = db_.GetEnv();
  std::string dataPath = db_.DataPath(name_);
  if (!env->Exists(dataPath)) throw EngineError(err::kTableNotFound, {name_});
  // Files we may not write are opened read-only rather than refused.
  if (!readOnly_ && !env->Writable(dataPath)) readOnly_ = true;
  OpenMode mode = readOnly_ ? OpenMode::kReadOnly : OpenMode::kReadWrite;
  data_.Adopt(env->Open(dataPath, mode));
  // Headers, definitions and the index and blob headers are read while no
  // other session is half-way through a write, or they may disagree.
  bool readLocked = data_.LockSemaphore(kWriteSemaphore, false, true);
  if (!readLocked) throw EngineError(err::kCannotLockTable, {name_});
  struct ReadLockRelease {
    DataFile& data;
    bool held;
    ~ReadLockRelease() {
      if (held) data.UnlockSemaphore(kWriteSemaphore);
    }
  } release{data_, readLocked};
  data_.OpenHeader(nullptr);
  if (data_.Header().LocaleID != 0) throw EngineError(err::kLocaleMissing, {name_});
  auto password = ResolvePassword();
  data_.LoadDefinitions(password);
  if (!data_.LockSemaphore(kOpenSemaphore, exclusive_, false)) throw EngineError(err::kCannotLockTable, {name_});
  holdsOpenLock_ = true;
  if (exclusive_ && !data_.LockTable(true, false)) {
    data_.UnlockSemaphore(kOpenSemaphore);
    throw EngineError(err::kCannotLockTable, {name_});
  }
  index_ = std::make_unique<IndexFile>(name_, password.get(), uint32_t(data_.Header().IndexPageSize), data_.Fields());
  index_->Open(env->Open(db_.IndexPath(name_), mode));
  if (data_.Header().BlobFieldCount > 0) {
    blob_ = std::make_unique<BlobFile>(name_, password.get(), data_.Header().BlobBlockSize);
    blob_->Open(env->Open(db_.BlobPath(name_), mode));
  }
  data_.SetReadGuard(this);
  index_->SetReadGuard(this);
  if (blob_) blob_->SetReadGuard(this);
  AttachJournal(db_.Journal());
}

void SharedTable::AttachJournal(WriteJournal* journal) {
  data_.GetFile().AttachJournal(journal);
  index_->GetFile().AttachJournal(journal);
  if (blob_) blob_->GetFile().AttachJournal(journal);
}

SharedTable::~SharedTable() {
  // Every write operation is flushed by its own commit, and a transaction
  // keeps its tables open until it ends: there is nothing left to write.
  if (exclusive_) data_.UnlockTable();
  if (holdsOpenLock_) data_.UnlockSemaphore(kOpenSemaphore);
}

std::vector<File*> SharedTable::Files() {
  std::vector<File*> files{&data_.GetFile(), &index_->GetFile()};
  if (blob_) files.push_back(&blob_->GetFile());
  return files;
}

bool SharedTable::Park() {
  EndReadBatch();
  // A parked table may be closed without a word to make room: what a
  // scratch table still holds in its caches goes to its files first.
  if (scratch_) FlushAll();
  if (exclusive_ || stale_ || !holdsOpenLock_ || !lockedRecords_.empty() || stepDepth_ > 0 ||
      diskReadLock_ != DiskReadLock::kNone)
    return false;
  parkedVersions_.clear();
  for (File* f : Files()) {
    auto version = f->Version();
    if (!version) return false;
    parkedVersions_.push_back(*version);
  }
  data_.UnlockSemaphore(kOpenSemaphore);
  holdsOpenLock_ = false;
  return true;
}

bool SharedTable::Unpark(bool readOnly) {
  if (holdsOpenLock_ || (readOnly_ && !readOnly)) return false;
  if (!data_.LockSemaphore(kOpenSemaphore, false, false)) return false;
  holdsOpenLock_ = true;
  try {
    // The very files, unchanged: not replaced under the same name (a
    // repair, a restructure, a dropped and re-created table), not written,
    // truncated or restored in place.
    auto files = Files();
    bool same = files.size() == parkedVersions_.size();
    Env* env = db_.GetEnv();
    for (size_t i = 0; same && i < files.size(); ++i) {
      auto now = files[i]->Version();
      auto atPath = env->VersionAt(files[i]->Path());
      same = now && atPath && *now == parkedVersions_[i] && *atPath == *now;
    }
    // A table whose password the session has forgotten must not stay readable.
    if (same && data_.Encrypted() && !db_.GetSession().FindPassword(name_, data_.Header().Digest))
      same = false;
    if (same) {
      // What the versions may miss (a write in the same clock tick) the
      // header stamps tell.
      ReadLock check(*this);
      AttachJournal(db_.Journal());
      return true;
    }
  } catch (...) {
  }
  data_.UnlockSemaphore(kOpenSemaphore);
  holdsOpenLock_ = false;
  return false;
}

std::shared_ptr<const TablePassword> SharedTable::ResolvePassword() {
  if (!data_.Encrypted()) return nullptr;
  auto pw = db_.GetSession().FindPassword(name_, data_.Header().Digest);
  if (!pw) throw EngineError(err::kPasswordRequired, {name_});
  return pw;
}

void SharedTable::CheckAllForChanges() {
  cachesMixed_ = false;
  bool changed = data_.CheckForChanges();
  changed = index_->CheckForChanges() || changed;
  if (blob_) changed = blob_->CheckForChanges() || changed;
  if (changed) ++generation_;
}

SharedTable::ReadLock::ReadLock(SharedTable& t) : t_(t) {
  if (!t_.data_.HoldsSemaphore(kWriteSemaphore)) {
    if (!t_.data_.LockSemaphore(kWriteSemaphore, false, true))
      throw EngineError(err::kCannotLockTable, {t_.name_});
    locked_ = true;
  }
  try {
    t_.CheckAllForChanges();
  } catch (...) {
    if (locked_) t_.data_.UnlockSemaphore(kWriteSemaphore);
    throw;
  }
}

SharedTable::ReadLock::~ReadLock() {
  if (locked_) t_.data_.UnlockSemaphore(kWriteSemaphore);
}

void SharedTable::Refresh() {
  // Inside our own transaction, or while we hold the semaphore, nobody else
  // can have written.
  if (!OthersMayWrite()) return;
  if (!data_.StampMoved()) return;
  ReadLock lock(*this);
}

void SharedTable::RefreshIfDue() {
  int64_t ms = CoarseNowMs();
  if (ms == lastStampCheck_) return;
  lastStampCheck_ = ms;
  Refresh();
}

bool SharedTable::OthersMayWrite() const {
  return !exclusive_ && !scratch_ && !db_.InTransaction() && !data_.HoldsSemaphore(kWriteSemaphore);
}

void SharedTable::BeginDiskRead() {
  if (!OthersMayWrite()) return;
  // A writer holds the semaphore from before its first write until its
  // header is out: while we hold it shared, the files stay as they are.
  if (!data_.LockSemaphore(kWriteSemaphore, false, true))
    throw EngineError(err::kCannotLockTable, {name_});
  diskReadLock_ = stepDepth_ > 0 ? DiskReadLock::kStep : DiskReadLock::kRead;
  leaseTakenMs_ = CoarseNowMs();
  bool moved;
  try {
    moved = data_.StampMoved();
  } catch (...) {
    EndDiskRead(true);
    throw;
  }
  if (!moved) return;
  if (stepDepth_ > 0) {
    EndDiskRead(true);
    throw StaleCache{};
  }
  // Outside a step the read goes ahead, whole under the lock; the step
  // after it drops the caches first.
  cachesMixed_ = true;
}

void SharedTable::EndDiskRead(bool stepEnds) {
  if (diskReadLock_ == DiskReadLock::kNone) return;
  if ((diskReadLock_ == DiskReadLock::kStep || diskReadLock_ == DiskReadLock::kBatch) && !stepEnds)
    return;
  diskReadLock_ = DiskReadLock::kNone;
  data_.UnlockSemaphore(kWriteSemaphore);
}

void SharedTable::EndStep() {
  if (diskReadLock_ == DiskReadLock::kRead) return;
  if (db_.ReadBatchDepth() > 0 && CoarseNowMs() - leaseTakenMs_ < kBatchLeaseMs) {
    diskReadLock_ = DiskReadLock::kBatch;
    return;
  }
  EndDiskRead(true);
}

void SharedTable::EndReadBatch() {
  if (diskReadLock_ == DiskReadLock::kBatch) EndDiskRead(true);
}

std::vector<uint8_t> SharedTable::NewRecordBuffer() {
  std::vector<uint8_t> rec(data_.RecordLength(), 0);
  for (auto& f : data_.Fields()) PutDefaultValue(f, rec.data());
  return rec;
}

void SharedTable::ValidateRecord(const std::vector<uint8_t>& rec, const BlobChanges& blobs) {
  for (auto& f : data_.Fields()) {
    bool null = FieldIsNull(f, rec.data());
    if (f.IsBlob()) {
      auto it = blobs.find(int(f.FieldNum - 1));
      if (it != blobs.end()) null = it->second.empty();
    }
    if (null) {
      if (f.Required && !f.IsAutoInc()) throw EngineError(err::kRequired, {f.FieldName, name_});
      continue;
    }
    if (!f.Minimum.empty() && CompareWithConstraint(f, rec.data(), f.Minimum) < 0)
      throw EngineError(err::kBelowMinimum, {f.FieldName, name_});
    if (!f.Maximum.empty() && CompareWithConstraint(f, rec.data(), f.Maximum) > 0)
      throw EngineError(err::kAboveMaximum, {f.FieldName, name_});
  }
}

void SharedTable::CheckUnique(const std::vector<uint8_t>& rec, const std::vector<uint8_t>* old) {
  int32_t id = GetI32(rec.data() + kRecordIdOffset);
  for (int slot = 0; slot <= index_->IndexCount(); ++slot) {
    const auto& def = index_->Definition(slot);
    if (!def.KeyUnique) continue;
    auto key = index_->BuildKey(slot, rec.data(), id);
    if (old && key == index_->BuildKey(slot, old->data(), GetI32(old->data() + kRecordIdOffset))) continue;
    if (index_->HasKey(slot, key))
      throw EngineError(err::kDuplicateKey, {slot == 0 ? "<Primary>" : def.IndexName, name_});
  }
}

std::vector<SharedTable::BlobChain> SharedTable::WriteBlobs(std::vector<uint8_t>& rec,
                                                            const BlobChanges& blobs) {
  // New contents always go to a new chain, and the chain they replace is
  // given back only once the record that pointed to it is on disk
  // (FreeReplacedChains): rewriting a chain in place would leave the
  // stored record pointing at half-new blocks if the process died before
  // the record was written, and its committed contents would be lost.
  std::vector<BlobChain> replaced;
  for (auto& [fieldIndex, content] : blobs) {
    const auto& f = data_.Fields().at(size_t(fieldIndex));
    int32_t block = GetBlobBlock(f, rec.data());
    if (block > 0) replaced.push_back({block, GetBlobSignature(f, rec.data())});
    if (content.empty()) {
      // An emptied blob is stored as null.
      PutBlobRef(f, rec.data(), 0, 0, false);
      continue;
    }
    int32_t signature = data_.NextBlobSignature();
    block = blob_->Write(0, signature, f.Compression, content.data(), content.size());
    PutBlobRef(f, rec.data(), block, signature, true);
  }
  return replaced;
}

void SharedTable::FreeReplacedChains() {
  if (replacedChains_.empty() || !blob_) return;
  std::vector<BlobChain> chains = std::move(replacedChains_);
  replacedChains_.clear();
  for (auto& chain : chains) blob_->Free(chain.firstBlock, chain.signature);
  blob_->Flush();
}

uint32_t SharedTable::Insert(std::vector<uint8_t>& rec, const BlobChanges& blobs) {
  WriteScope scope(*this);
  rec.resize(data_.RecordLength());
  PutI32(rec.data() + kRecordIdOffset, data_.NextRecordID());
  std::optional<int32_t> assigned;
  for (auto& f : data_.Fields()) {
    if (!f.IsAutoInc() || !FieldIsNull(f, rec.data())) continue;
    assigned = data_.NextAutoInc();
    PutFieldInt(f, rec.data(), *assigned);
  }
  // A new record owns no blob blocks yet: references copied from another
  // record must not make us overwrite that record's chain.
  for (auto& f : data_.Fields())
    if (f.IsBlob() && !blobs.count(int(f.FieldNum - 1))) PutBlobRef(f, rec.data(), 0, 0, false);
  ValidateRecord(rec, blobs);
  // A scratch table's only key is the RecordID it numbers itself.
  if (!scratch_ || index_->IndexCount() > 0) CheckUnique(rec, nullptr);
  scope.Changing();
  WriteBlobs(rec, blobs);  // a new record replaces no chain
  for (auto& f : data_.Fields())
    if (f.IsAutoInc()) data_.NoteAutoIncValue(int32_t(GetFieldInt(f, rec.data())));
  uint32_t n = data_.AllocateRecord();
  rec[kRecordStatusOffset] = kRecordActive;
  PutU32(rec.data() + kRecordNoOffset, n);
  // The hash lets verify and repair tell a damaged record in a shared
  // table; nothing ever checks a scratch table's, so it is left zero.
  if (!scratch_) {
    auto hash = ComputeRecordHash(data_.Fields(), rec.data(), rec.size(),
                                  data_.Header().BlobFieldCount > 0);
    std::memcpy(rec.data() + kRecordHashOffset, hash.data(), hash.size());
  }
  data_.WriteRecord(n, rec.data());
  ++data_.MutableHeader().RecordCount;
  int32_t id = GetI32(rec.data() + kRecordIdOffset);
  for (int slot = 0; slot <= index_->IndexCount(); ++slot)
    index_->InsertKey(slot, index_->BuildKey(slot, rec.data(), id), int32_t(n));
  scope.Commit();
  if (assigned) db_.GetSession().NoteAutoInc(*assigned);
  return n;
}

void SharedTable::Update(uint32_t n, const std::vector<uint8_t>& expected, std::vector<uint8_t>& rec,
                         const BlobChanges& blobs) {
  WriteScope scope(*this);
  std::vector<uint8_t> current;
  if (!ReadRecord(n, current) || std::memcmp(current.data(), expected.data(), kRecordFieldsOffset) != 0)
    throw EngineError(err::kRecordChanged, {name_});
  rec.resize(data_.RecordLength());
  // System fields stay as stored.
  std::memcpy(rec.data(), current.data(), kRecordHashOffset);
  for (auto& f : data_.Fields())
    if (f.IsBlob() && !blobs.count(int(f.FieldNum - 1)))
      std::memcpy(rec.data() + f.Offset, current.data() + f.Offset, 1 + f.DataSize);
  ValidateRecord(rec, blobs);
  CheckUnique(rec, &current);
  scope.Changing();
  std::vector<BlobChain> replaced = WriteBlobs(rec, blobs);
  for (auto& f : data_.Fields())
    if (f.IsAutoInc() && !FieldIsNull(f, rec.data())) data_.NoteAutoIncValue(int32_t(GetFieldInt(f, rec.data())));
  auto hash = ComputeRecordHash(data_.Fields(), rec.data(), rec.size(), data_.Header().BlobFieldCount > 0);
  std::memcpy(rec.data() + kRecordHashOffset, hash.data(), hash.size());
  int32_t id = GetI32(rec.data() + kRecordIdOffset);
  for (int slot = 0; slot <= index_->IndexCount(); ++slot) {
    auto oldKey = index_->BuildKey(slot, current.data(), id);
    auto newKey = index_->BuildKey(slot, rec.data(), id);
    if (oldKey == newKey) continue;
    index_->DeleteKey(slot, oldKey, int32_t(n));
    index_->InsertKey(slot, newKey, int32_t(n));
  }
  data_.WriteRecord(n, rec.data());
  replacedChains_.insert(replacedChains_.end(), replaced.begin(), replaced.end());
  scope.Commit();
}

void SharedTable::Delete(uint32_t n, const std::vector<uint8_t>& expected) {
  WriteScope scope(*this);
  std::vector<uint8_t> current;
  if (!ReadRecord(n, current) || std::memcmp(current.data(), expected.data(), kRecordFieldsOffset) != 0)
    throw EngineError(err::kRecordChanged, {name_});
  scope.Changing();
  int32_t id = GetI32(current.data() + kRecordIdOffset);
  for (int slot = 0; slot <= index_->IndexCount(); ++slot)
    index_->DeleteKey(slot, index_->BuildKey(slot, current.data(), id), int32_t(n));
  data_.FreeRecord(n);
  // The record's chains are given back once the delete is on disk.
  NoteChainsOf(current);
  scope.Commit();
}

void SharedTable::NoteChainsOf(const std::vector<uint8_t>& rec) {
  for (auto& f : data_.Fields())
    if (f.IsBlob() && GetBlobBlock(f, rec.data()) > 0)
      replacedChains_.push_back({GetBlobBlock(f, rec.data()), GetBlobSignature(f, rec.data())});
}

void SharedTable::Empty() {
  WriteScope scope(*this);
  scope.Changing();
  for (uint32_t n = 1; n <= data_.SlotCount(); ++n) {
    std::vector<uint8_t> rec;
    if (!ReadRecord(n, rec)) continue;
    int32_t id = GetI32(rec.data() + kRecordIdOffset);
    for (int slot = 0; slot <= index_->IndexCount(); ++slot)
      index_->DeleteKey(slot, index_->BuildKey(slot, rec.data(), id), int32_t(n));
    data_.FreeRecord(n);
    // As for Delete: the chains stay taken until no record on disk points
    // to them, or a crash in between would hand them out twice.
    NoteChainsOf(rec);
  }
  scope.Commit();
}

void SharedTable::AddIndex(const IndexSpec& definition) {
  WriteScope scope(*this);
  if (definition.name.empty()) throw EngineError(err::kIndexNameMissing, {name_});
  TIndexDefinition def = DefinitionFromSpec(definition, data_.Fields(), name_);
  scope.Changing();
  int slot = index_->AddSecondaryIndex(def);
  try {
    std::vector<uint8_t> rec;
    for (uint32_t n = 1; n <= data_.SlotCount(); ++n) {
      if (!ReadRecord(n, rec)) continue;
      index_->InsertKey(slot, index_->BuildKey(slot, rec.data(), GetI32(rec.data() + kRecordIdOffset)), int32_t(n));
    }
  } catch (const EngineError& e) {
    // A duplicate in a new unique index is a refusal, not a failure: the
    // index goes again and a running transaction may go on.
    if (e.Code() != err::kDuplicateKey) throw;
    index_->DeleteIndex(slot);
    scope.Undone();
    throw;
  }
  scope.Commit();
}

void SharedTable::DeleteIndex(const std::string& name) {
  WriteScope scope(*this);
  int slot = name.empty() ? -1 : index_->FindSlot(name);
  if (slot <= 0) throw EngineError(err::kInvalidIndexName, {name, name_});
  scope.Changing();
  index_->DeleteIndex(slot);
  scope.Commit();
}

bool SharedTable::ReadRecord(uint32_t n, std::vector<uint8_t>& rec) {
  return ReadStep([&] {
    rec.resize(data_.RecordLength());
    data_.ReadRecord(n, rec.data());
    return rec[kRecordStatusOffset] == kRecordActive;
  });
}

std::vector<uint32_t> SharedTable::ActiveRecords(
    const std::function<void(uint32_t, uint32_t)>& progress) {
  // Not one step: each run is read under the lock on its own, so a long
  // pass does not hold writers off, and a record keeps its place in the
  // file whatever state the run is read in.
  return data_.ActiveRecords(progress);
}

bool SharedTable::ReadRecordPart(uint32_t n, std::vector<uint8_t>& rec,
                                 const DataFile::BlockRanges& blocks, DataFile::RawRun& window) {
  return ReadStep([&] {
    rec.resize(data_.RecordLength());
    data_.ReadRecordPart(n, rec.data(), blocks, window);
    return rec[kRecordStatusOffset] == kRecordActive;
  });
}

std::vector<uint8_t> SharedTable::ReadBlob(int field, uint32_t recordNo, std::vector<uint8_t>& rec) {
  return ReadStep([&] { return ReadBlobOnce(field, recordNo, rec); });
}

std::vector<uint8_t> SharedTable::ReadBlobOnce(int field, uint32_t recordNo,
                                               std::vector<uint8_t>& rec) {
  const auto& f = data_.Fields().at(size_t(field));
  if (!f.IsBlob()) throw EngineError(err::kInvalidBlobField, {f.FieldName, name_});
  std::vector<uint8_t> out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FieldIsNull(f, rec.data()) || GetBlobBlock(f, rec.data()) == 0) return {};
    if (blob_->Read(GetBlobBlock(f, rec.data()), GetBlobSignature(f, rec.data()), f.Compression, out) ==
        BlobFile::ReadResult::kOk)
      return out;
    // Another session rewrote the blob: take the record as it is now.
    Refresh();
    if (recordNo == 0 || !ReadRecord(recordNo, rec)) break;
  }
  throw EngineError(err::kRecordChanged, {name_});
}

bool SharedTable::LockRecord(uint32_t n) {
  // Another dataset of this process holds it: waiting would not help, as
  // this thread is the one that would have to let go.
  if (lockedRecords_.count(n)) return false;
  // An exclusive open already holds the whole table range; locking and
  // unlocking a byte inside it on the same descriptor would cut a hole in it.
  for (uint32_t attempt = 0; !exclusive_; ++attempt) {
    if (data_.LockRecord(n, false)) break;
    if (attempt >= Engine().LockRetryCount) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(Engine().LockWaitTime));
  }
  lockedRecords_.insert(n);
  return true;
}

void SharedTable::UnlockRecord(uint32_t n) {
  if (!lockedRecords_.erase(n)) return;
  if (!exclusive_) data_.UnlockRecord(n);
}

void SharedTable::FlushAll() {
  index_->Flush();
  if (blob_) blob_->Flush();
  data_.Flush();
  FreeReplacedChains();
}

void SharedTable::SyncAll() {
  index_->GetFile().Sync();
  if (blob_) blob_->GetFile().Sync();
  data_.GetFile().Sync();
}

void SharedTable::ReloadAll() {
  // Rolled back: the records point to those chains again.
  replacedChains_.clear();
  data_.Reload();
  index_->Reload();
  if (blob_) blob_->Reload();
  ++generation_;
}

}  // namespace kv
