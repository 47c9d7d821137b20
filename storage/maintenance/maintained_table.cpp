#include "storage/maintenance/maintained_table.h"

#include <chrono>
#include <cstring>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/blob_header.h"
#include "storage/format/index_key.h"
#include "storage/format/record_codec.h"
#include "storage/maintenance/file_copy.h"

namespace kv {

namespace {

bool HeaderFault(uint32_t code) {
  return code == err::kHeaderCorrupt || code == err::kWrongVersion || code == err::kNotValid ||
         code == err::kBlobBuffersCorrupt || code == err::kReadError;
}

}  // namespace

MaintainedTable::MaintainedTable(Database& db, std::string name, MaintenanceReport& report)
    : db_(db), name_(std::move(name)), report_(report), data_(name_) {}

MaintainedTable::~MaintainedTable() {
  // Nothing is written here: a run that failed leaves the files as the
  // last flush (or the backups) have them.
  index_.reset();
  blob_.reset();
  if (locked_) {
    data_.UnlockTable();
    data_.UnlockSemaphore(SharedTable::kOpenSemaphore);
  }
}

std::string MaintainedTable::DataPath() const { return db_.DataPath(name_); }

void MaintainedTable::Open() {
  Env* env = db_.GetEnv();
  if (!env->Exists(DataPath())) throw EngineError(err::kTableNotFound, {name_});
  if (!env->Writable(DataPath())) {
    // Verification of a read-only table would be possible under a shared
    // hold only, which does not keep writers out; neither run goes ahead.
    throw EngineError(err::kAccessDenied, {name_});
  }
  data_.Adopt(env->Open(DataPath(), OpenMode::kReadWrite));
  // The open semaphore written-locked keeps every other open out, and the
  // table range keeps out sessions that already hold record locks.
  if (!data_.LockSemaphore(SharedTable::kOpenSemaphore, true, false))
    throw EngineError(err::kCannotLockTable, {name_});
  if (!data_.LockTable(true, false)) {
    data_.UnlockSemaphore(SharedTable::kOpenSemaphore);
    throw EngineError(err::kCannotLockTable, {name_});
  }
  locked_ = true;

  report_.BeginHeaders();
  if (report_.Repairing()) {
    Backup(DataPath(), Engine().TableDataBackupExtension);
    if (env->Exists(db_.IndexPath(name_))) Backup(db_.IndexPath(name_), Engine().TableIndexBackupExtension);
    if (env->Exists(db_.BlobPath(name_))) Backup(db_.BlobPath(name_), Engine().TableBlobBackupExtension);
    MendDataHeader();
  }
  data_.OpenHeader(nullptr);
  if (data_.Header().LocaleID != 0) throw EngineError(err::kLocaleMissing, {name_});
  std::shared_ptr<const TablePassword> password;
  if (data_.Encrypted()) {
    password = db_.GetSession().FindPassword(name_, data_.Header().Digest);
    if (!password) throw EngineError(err::kPasswordRequired, {name_});
  }
  data_.LoadDefinitions(password);
  data_.CheckHeader();
  report_.Advance(1, 3);
  OpenIndexFile();
  report_.Advance(2, 3);
  OpenBlobFile();
  report_.EndStep();
}

void MaintainedTable::Backup(const std::string& from, const std::string& extension) {
  std::string to = JoinPath(db_.Directory(), name_ + extension);
  CopyWholeFile(db_.GetEnv(), from, to);
  backups_.push_back({from, to});
}

void MaintainedTable::PutBackBackups() {
  // The backups are complete only once all of them are taken: before that,
  // nothing of the table has been written yet.
  Env* env = db_.GetEnv();
  size_t wanted = 1 + env->Exists(db_.IndexPath(name_)) + env->Exists(db_.BlobPath(name_));
  if (backups_.size() < wanted) return;
  for (auto& [file, copy] : backups_) CopyContentInto(env, copy, file);
}

void MaintainedTable::MendDataHeader() {
  File& file = data_.GetFile();
  uint8_t buf[kDataHeaderSize];
  if (file.ReadSome(0, buf, sizeof buf) != sizeof buf) return;  // opening raises 12036
  TDataHeader h = TDataHeader::DecodeFrom(buf);
  // Only a header that is ours and whose record layout the definitions
  // confirm can have its slot count taken from the file size; anything
  // else is left to the open, which raises the matching error.
  if (h.VersionNum != kCurrentVersion || !Engine().AcceptsSignature(h.FileSignature)) return;
  if (h.FieldCount == 0 || h.FieldCount > kMaxFields || h.RecordLength < kRecordFieldsOffset) return;
  std::shared_ptr<const TablePassword> password;
  if (h.Encrypted == 1) {
    password = db_.GetSession().FindPassword(name_, h.Digest);
    if (!password) return;
  }
  std::vector<uint8_t> defs(size_t(h.FieldCount) * kFieldDefinitionSize);
  if (file.ReadSome(kDataHeaderSize, defs.data(), defs.size()) != defs.size()) return;
  if (password) password->DecryptBuffer(defs.data(), defs.size());
  std::vector<TFieldDefinition> fields;
  for (size_t i = 0; i < h.FieldCount; ++i)
    fields.push_back(TFieldDefinition::DecodeFrom(defs.data() + i * kFieldDefinitionSize));
  if (LayoutFields(fields) != h.RecordLength) return;

  const uint64_t base = kDataHeaderSize + defs.size();
  uint64_t size = file.Size();
  if (size < base) return;
  const uint64_t slots = (size - base) / h.RecordLength;
  const uint64_t rest = (size - base) % h.RecordLength;
  bool changed = false;
  if (rest != 0) {
    // A partial record cannot be read as a row; its bytes stay in the backup.
    report_.Fault("Data file: " + std::to_string(rest) + " bytes after the last whole record", true);
    file.Truncate(base + slots * h.RecordLength);
  }
  if (uint64_t(h.NextEndingRecord) != slots + 1) {
    report_.Fault("Data file: next ending record " + std::to_string(h.NextEndingRecord) +
                      " does not match the " + std::to_string(slots) + " records in the file",
                  true);
    h.NextEndingRecord = int32_t(slots + 1);
    changed = true;
  }
  if (h.NextFreeRecord < 0 || uint64_t(h.NextFreeRecord) > slots) {
    // The free chain is rebuilt from the deleted records in the next phase.
    report_.Fault("Data file: first free record " + std::to_string(h.NextFreeRecord) + " is outside the file",
                  true);
    h.NextFreeRecord = 0;
    changed = true;
  }
  if (!changed) return;
  h.EncodeTo(buf);
  file.WriteAt(0, buf, sizeof buf);
}

void MaintainedTable::OpenIndexFile() {
  Env* env = db_.GetEnv();
  const std::string path = db_.IndexPath(name_);
  if (!env->Exists(path)) throw EngineError(err::kTableNotFound, {path});
  const TDataHeader& h = data_.Header();
  auto ix = std::make_unique<IndexFile>(name_, data_.Password(), uint32_t(h.IndexPageSize), data_.Fields());
  std::string fault;
  try {
    ix->Open(env->Open(path, OpenMode::kReadWrite));
    definitions_.clear();
    for (int s = 0; s <= ix->IndexCount(); ++s) definitions_.push_back(ix->Definition(s));
    index_ = std::move(ix);
    return;
  } catch (const EngineError& e) {
    if (!HeaderFault(e.Code())) throw;
    // The data file said which table this is; an index file header that
    // then fails its version or signature check is damaged, not foreign.
    if (!report_.Repairing()) throw EngineError(err::kHeaderCorrupt, {name_});
    fault = e.Message();
  }
  // The header (or what it counts) is beyond use. The definitions block
  // still says which indexes the table has; every key can be rebuilt.
  auto file = env->Open(path, OpenMode::kReadOnly);
  std::vector<uint8_t> block(kIndexDefinitionsSize);
  if (file->ReadSome(kIndexDefinitionsOffset, block.data(), block.size()) != block.size())
    throw EngineError(err::kHeaderCorrupt, {name_});
  if (data_.Password()) data_.Password()->DecryptBuffer(block.data(), block.size());
  std::vector<TIndexDefinition> defs;
  bool gap = false;
  for (int s = 0; s <= kMaxSecondaryIndexes; ++s) {
    TIndexDefinition d = TIndexDefinition::DecodeFrom(block.data() + size_t(s) * kIndexDefinitionSize);
    if (!d.InUse()) {
      if (s == kPrimaryIndexSlot) throw EngineError(err::kHeaderCorrupt, {name_});
      gap = true;
      continue;
    }
    // Deleting an index moves the later ones down, so a used slot after
    // an empty one means the block itself is damaged.
    if (gap || d.KeyCompressionType > icFull) throw EngineError(err::kHeaderCorrupt, {name_});
    try {
      size_t keySize = KeyLayout::Make(d, data_.Fields(), name_, d.IndexName).KeySize();
      if (keySize != d.KeySize) throw EngineError(err::kHeaderCorrupt, {name_});
    } catch (const EngineError&) {
      throw EngineError(err::kHeaderCorrupt, {name_});
    }
    defs.push_back(d);
  }
  definitions_ = std::move(defs);
  report_.Fault("Index file: header is invalid ('" + fault + "')", true);
}

IndexFile& MaintainedTable::RecreateIndexFile() {
  Env* env = db_.GetEnv();
  // The new file must not start at a stamp another session may still hold
  // for the old one: continue it, or, when the old header was unreadable,
  // start from the clock.
  int32_t stamp = index_ ? int32_t(uint32_t(index_->Header().UpdateStamp) + 2)
                         : int32_t(std::chrono::system_clock::now().time_since_epoch().count() & 0x3FFFFFFF);
  index_.reset();
  auto file = env->Open(db_.IndexPath(name_), OpenMode::kReadWrite);
  file->Truncate(0);
  auto ix = std::make_unique<IndexFile>(name_, data_.Password(), uint32_t(data_.Header().IndexPageSize),
                                        data_.Fields());
  ix->Create(std::move(file), stamp);
  ix->AddPrimaryIndex(definitions_[0]);
  for (size_t s = 1; s < definitions_.size(); ++s) ix->AddSecondaryIndex(definitions_[s]);
  index_ = std::move(ix);
  return *index_;
}

void MaintainedTable::OpenBlobFile() {
  const TDataHeader& h = data_.Header();
  if (h.BlobFieldCount == 0) return;
  Env* env = db_.GetEnv();
  const std::string path = db_.BlobPath(name_);
  if (!env->Exists(path)) throw EngineError(err::kTableNotFound, {path});
  auto blob = std::make_unique<BlobFile>(name_, data_.Password(), h.BlobBlockSize);
  std::string fault;
  try {
    blob->Open(env->Open(path, OpenMode::kReadWrite));
    blob_ = std::move(blob);
    return;
  } catch (const EngineError& e) {
    if (!HeaderFault(e.Code())) throw;
    // A block count that disagrees with the file size, or a version or
    // signature that fails, is a damaged header, as for the index file.
    if (!report_.Repairing()) throw EngineError(err::kHeaderCorrupt, {name_});
    fault = e.Message();
  }
  // Everything in the blob header follows from the file: the block count
  // from its size, the free chain from the blocks no record uses (rebuilt
  // in the next phase).
  auto file = env->Open(path, OpenMode::kReadWrite);
  uint64_t size = file->Size();
  TBlobHeader fresh;
  if (size >= kBlobHeaderSize) {
    uint8_t old[kBlobHeaderSize];
    file->ReadAt(0, old, sizeof old);
    if (data_.Password()) data_.Password()->DecryptBuffer(old, sizeof old);
    // A stamp that moves on tells cached readers to drop what they hold.
    fresh.UpdateStamp = int32_t(uint32_t(TBlobHeader::DecodeFrom(old).UpdateStamp) + 1);
  }
  const uint64_t blockSize = uint64_t(h.BlobBlockSize);
  uint64_t blocks = size > kBlobHeaderSize ? (size - kBlobHeaderSize) / blockSize : 0;
  if (blocks >= uint64_t(INT32_MAX)) throw EngineError(err::kHeaderCorrupt, {name_});
  if (size > kBlobHeaderSize && (size - kBlobHeaderSize) % blockSize != 0)
    file->Truncate(kBlobHeaderSize + blocks * blockSize);
  fresh.FileSignature = Engine().SignatureDigest();
  fresh.NextFreeBlock = 0;
  fresh.NextEndingBlock = int32_t(blocks + 1);
  fresh.IsDirty = 1;
  uint8_t buf[kBlobHeaderSize];
  fresh.EncodeTo(buf);
  if (data_.Password()) data_.Password()->EncryptBuffer(buf, sizeof buf);
  file->WriteAt(0, buf, sizeof buf);
  report_.Fault("BLOB file: header is invalid ('" + fault + "')", true);
  blob->Open(std::move(file));
  blob_ = std::move(blob);
}

void MaintainedTable::Flush() {
  if (index_) index_->Flush();
  if (blob_) blob_->Flush();
  data_.MutableHeader();
  data_.Flush();
  if (index_) index_->GetFile().Sync();
  if (blob_) blob_->Sync();
  data_.Sync();
}

}  // namespace kv
