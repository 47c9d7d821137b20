/*
 * Implements TTable, a dataset over one named table that works either locally, through a shared
 * table, an index cursor and a record buffer, or through a remote table when the database has a
 * server. Opening resolves the index slot from an index name or a ';'-separated field list, then
 * applies any master range. Navigation, search and range calls end by setting the position flags
 * and notifying listeners of the data change. Local edits lock the record, reread it and keep the
 * original for the update, while blob changes wait in blobChanges_ until a post. While the master
 * has no record, remoteNoMaster_ makes remote navigation report nothing without asking the server.
 */
#include "storage/dataset/table.h"

#include <cstring>
#include <sstream>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/maintenance/table_repairer.h"
#include "storage/maintenance/table_upgrader.h"
#include "storage/maintenance/table_verifier.h"
#include "storage/remote/remote_table.h"

namespace kv {

namespace {
// Splits on ';', trims spaces at both ends of each piece and drops pieces that are empty or all
// spaces; for example "Site; Place ;;" gives {"Site", "Place"}.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  std::stringstream ss(names);
  std::string n;
  while (std::getline(ss, n, ';')) {
    size_t b = n.find_first_not_of(' '), e = n.find_last_not_of(' ');
    if (b != std::string::npos) out.push_back(n.substr(b, e - b + 1));
  }
  return out;
}
}  // namespace

// The base dataset gets the name before it is moved into tableName_. The remote table exists only
// when the database has a server, and it then takes over navigation and editing for the dataset's
// lifetime.
TTable::TTable(Database& db, std::string tableName)
    : TDataSet(tableName), db_(db), tableName_(std::move(tableName)) {
  if (db_.Remote()) remote_ = std::make_unique<remote::TRemoteTable>(*db_.Remote(), tableName_);
}

// Close may throw and a destructor must not, so its errors are swallowed. The listener is removed
// only while the master's life token still lives, because a destroyed source can no longer be
// called.
TTable::~TTable() {
  try {
    Close();
  } catch (...) {
  }
  if (masterSource_ && !masterAlive_.expired()) masterSource_->RemoveListener(this);
}

// Declared noreturn, so callers need no return statement after calling it.
void TTable::NotOnAServer(const char* what) const {
  throw EngineError(err::kSqlExecution, {std::string(what) + " of table " + tableName_ +
                                         " is done on the database server, not here"});
}

// Choosing an index by name drops any field-list choice, so ResolveSlot looks up the name. On an
// open table the new order needs the master range rebuilt and a move to the first record before
// listeners are told.
void TTable::SetIndexName(std::string name) {
  indexName_ = std::move(name);
  indexFieldNames_.clear();
  if (Active()) {
    if (remote_) {
      // The server opens the table again in the new order.
      remote_->Close();
      remote_->SetIndexName(indexName_);
      remote_->SetIndexFieldNames("");
      remote_->Open();
    } else {
      cursor_->SetSlot(ResolveSlot());
    }
    // The master range is a key of the current index, so it must be set again after the slot
    // changes.
    ApplyMasterRange();
    SetPositionFlags(DoFirst(), true);
    NotifyDataChange();
  }
}

// This mirrors SetIndexName: the field list wins and the name is cleared, so the remote table
// receives an empty index name.
void TTable::SetIndexFieldNames(std::string names) {
  indexFieldNames_ = std::move(names);
  indexName_.clear();
  if (Active()) {
    if (remote_) {
      remote_->Close();
      remote_->SetIndexName("");
      remote_->SetIndexFieldNames(indexFieldNames_);
      remote_->Open();
    } else {
      cursor_->SetSlot(ResolveSlot());
    }
    ApplyMasterRange();
    SetPositionFlags(DoFirst(), true);
    NotifyDataChange();
  }
}

// Local key fields are the first KeyFieldCount entries of the open slot's definition. A closed
// table, which has no cursor, gives an empty list.
std::vector<uint16_t> TTable::KeyFieldNumbers() const {
  if (remote_) return remote_->KeyFields();
  if (!cursor_) return {};
  const auto& def = shared_->Index().Definition(cursor_->Slot());
  return std::vector<uint16_t>(def.KeyFields.begin(), def.KeyFields.begin() + def.KeyFieldCount);
}

// A field list is matched against slots 0 through IndexCount inclusive. The first index whose
// leading key fields equal the listed names, ignoring case, wins, so "site;place" matches an index
// keyed Site, Place, Street_nr. An index with fewer key fields than listed names is skipped.
// Without a field list, the name is looked up with FindSlot.
int TTable::ResolveSlot() {
  IndexFile& ix = shared_->Index();
  if (!indexFieldNames_.empty()) {
    auto wanted = SplitNames(indexFieldNames_);
    for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
      const auto& def = ix.Definition(slot);
      if (def.KeyFieldCount < wanted.size()) continue;
      bool match = true;
      for (size_t i = 0; i < wanted.size() && match; ++i) {
        uint16_t num = def.KeyFields[i];
        // Field numbers count from 1, and the RecordID number gets its own name. A number outside
        // the field list gets an empty name, which matches no listed name because SplitNames drops
        // empty pieces.
        std::string name = num == kRecordIdFieldNum ? "RecordID"
                           : num >= 1 && num <= shared_->Data().Fields().size()
                               ? shared_->Data().Fields()[num - 1].FieldName
                               : "";
        match = UpperText(name) == UpperText(wanted[i]);
      }
      if (match) return slot;
    }
    // When no index fits, the error names the field list as it was given.
    throw EngineError(err::kIndexNotFound, {indexFieldNames_, tableName_});
  }
  int slot = ix.FindSlot(indexName_);
  if (slot < 0) throw EngineError(err::kIndexNotFound, {indexName_, tableName_});
  return slot;
}

// The previous master is detached only while it is still alive, and a weak life token is kept so
// later calls can tell whether the new source was destroyed. The listener acts only in browse
// state, so a pending edit or insert is left alone. Setting a master does not re-range an open
// table until the master notifies or another call applies the range.
void TTable::SetMasterSource(TDataSource* source, std::string masterFields) {
  if (masterSource_ && !masterAlive_.expired()) masterSource_->RemoveListener(this);
  masterSource_ = source;
  masterAlive_ = source ? source->LifeToken() : std::weak_ptr<void>();
  masterFields_ = SplitNames(masterFields);
  if (masterSource_)
    masterSource_->AddListener(this, [this](TDataSet&) {
      if (!Active() || State() != DataSetState::kBrowse) return;
      ApplyMasterRange();
      SetPositionFlags(DoFirst(), true);
      NotifyDataChange();
    });
}

// With no live master, no master dataset or no linked fields, this does nothing and leaves any
// range as it is. Values come from the master's current record by the listed names, in order, and
// fill this index's leading key fields. A closed or empty master yields no values.
void TTable::ApplyMasterRange() {
  if (!masterSource_ || masterAlive_.expired() || !masterSource_->DataSet() ||
      masterFields_.empty())
    return;
  TDataSet* master = masterSource_->DataSet();
  std::vector<std::string> values;
  if (master->Active() && !(master->Eof() && master->Bof()))
    for (auto& name : masterFields_) values.push_back(master->FieldByName(name).AsString());
  if (remote_) {
    // On a server, a missing master record is kept in remoteNoMaster_ rather than sent to the
    // server, so the server's previous range stays.
    remoteNoMaster_ = values.empty();
    if (!remoteNoMaster_) remote_->SetRange(values, values);
    return;
  }
  if (values.empty()) {
    // No master record: show nothing. A key no record can have does that.
    cursor_->SetRange(std::vector<uint8_t>{0xFF, 0xFF}, std::vector<uint8_t>{0x00});
    return;
  }
  // Low and high are the same partial key, so the range covers every record whose leading key
  // fields equal the master's values.
  auto key = KeyFromValues(values);
  cursor_->SetRange(key, key);
}

// Builds a zeroed record of the table's length and writes each value as text into the field that
// the key holds at that position. The cursor then makes a key over the first values.size() key
// fields. More values than key fields is an invalid value; fewer values give a partial key.
std::vector<uint8_t> TTable::KeyFromValues(const std::vector<std::string>& values) {
  const auto& def = shared_->Index().Definition(cursor_->Slot());
  if (values.size() > def.KeyFieldCount) throw EngineError(err::kInvalidValue, {"", tableName_});
  std::vector<uint8_t> rec(shared_->Data().RecordLength(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t num = def.KeyFields[i];
    if (num == kRecordIdFieldNum) {
      // std::stoi throws on text that is not a number or is out of int range.
      int32_t id = std::stoi(values[i]);
      PutI32(rec.data() + kRecordIdOffset, id);
      continue;
    }
    // at(num - 1u) throws std::out_of_range for key field number 0 or a number beyond the field
    // list.
    const auto& f = shared_->Data().Fields().at(num - 1u);
    if (!PutFieldFromText(f, rec.data(), values[i]))
      throw EngineError(err::kInvalidValue, {values[i], f.FieldName});
  }
  return cursor_->PartialKey(rec.data(), int(values.size()));
}

// Exact search on the current index; on success the buffer holds the found record. On the server,
// a missing master record fails the search without a server call.
bool TTable::FindKey(const std::vector<std::string>& values) {
  CheckBrowse();
  if (remote_) {
    bool found = !remoteNoMaster_ && remote_->FindKey(values);
    // A failed search leaves the table where it was, as far as it can.
    if (found)
      eof_ = bof_ = false;
    else
      SetPositionFlags(HasCurrent() || DoFirst(), true);
    NotifyDataChange();
    return found;
  }
  auto key = KeyFromValues(values);
  bool found = cursor_->Seek(key, true);
  if (found) {
    LoadBuffer();
    eof_ = bof_ = false;
  } else {
    // A failed search leaves the cursor where it was, as far as it can.
    SetPositionFlags(cursor_->Valid() || DoFirst(), true);
    LoadBuffer();
  }
  NotifyDataChange();
  return found;
}

// Nearest search on the current index.
void TTable::FindNearest(const std::vector<std::string>& values) {
  CheckBrowse();
  if (remote_) {
    if (!remoteNoMaster_) remote_->FindNearest(values);
    SetPositionFlags(HasCurrent(), true);
    NotifyDataChange();
    return;
  }
  auto key = KeyFromValues(values);
  bool found = cursor_->Seek(key, false);
  // When the non-exact seek finds nothing, the last record in range is taken, so a key beyond
  // every record lands on the end.
  if (!found) found = cursor_->Last();
  SetPositionFlags(found, true);
  LoadBuffer();
  NotifyDataChange();
}

// Each bound passes through KeyFromValues, so it is a partial key over the leading index fields.
// This range replaces any master range until CancelRange reapplies it. On the server, clearing
// remoteNoMaster_ makes the server be asked again.
void TTable::SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high) {
  CheckBrowse();
  if (remote_) {
    remoteNoMaster_ = false;
    remote_->SetRange(low, high);
  } else {
    cursor_->SetRange(KeyFromValues(low), KeyFromValues(high));
  }
  SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
}

// Clearing the range also drops the master range, so it is applied again right after; a detail
// table stays limited to its master's record.
void TTable::CancelRange() {
  CheckBrowse();
  if (remote_)
    remote_->CancelRange();
  else
    cursor_->ClearRange();
  ApplyMasterRange();
  SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
}

void TTable::CreateTable(const TableSpec& definition) {
  if (remote_) NotOnAServer("Creating");
  db_.CreateTable(tableName_, definition);
}

bool TTable::VerifyTable() {
  if (remote_) NotOnAServer("Verification");
  // The open dataset holds the table, which these operations need exclusively, so the dataset must
  // be closed first.
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  return kv::VerifyTable(db_, tableName_, OnVerifyProgress, OnVerifyLog);
}

bool TTable::RepairTable(bool forceIndexRebuild) {
  if (remote_) NotOnAServer("Repair");
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  return kv::RepairTable(db_, tableName_, forceIndexRebuild, OnRepairProgress, OnRepairLog);
}

TableSpec TTable::ReadDefinition() {
  if (remote_) NotOnAServer("Reading the definition");
  return ReadTableSpec(db_, tableName_);
}

void TTable::AlterTable(const TableSpec& definition, const AlterOptions& options) {
  if (remote_) NotOnAServer("Restructuring");
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  RestructureTable(db_, tableName_, definition, options, OnAlterProgress);
}

void TTable::OptimizeTable() {
  if (remote_) NotOnAServer("Optimizing");
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  kv::OptimizeTable(db_, tableName_, OnAlterProgress);
}

bool TTable::UpgradeTable() {
  // The server keeps its tables in its own engine's format.
  if (remote_) return false;
  return kv::UpgradeTable(db_, tableName_, OnUpgradeProgress);
}

bool TTable::Exists() const {
  return db_.TableExists(tableName_);
}

// Pushes the stored table name, index choice and read-only flag to the remote table before opening
// it. Locally, it opens the shared table, builds a cursor on slot 0 and moves the cursor to the
// resolved slot. One field object is made per field definition.
void TTable::DoOpen() {
  name_ = tableName_;
  if (remote_) {
    remote_->SetTableName(tableName_);
    remote_->SetIndexName(indexName_);
    remote_->SetIndexFieldNames(indexFieldNames_);
    remote_->SetReadOnly(readOnly_);
    remote_->Open();
    fields_.clear();
    for (size_t i = 0; i < remote_->Fields().size(); ++i) fields_.emplace_back(this, int(i));
    // A fresh open assumes the master has a record, and ApplyMasterRange then corrects this.
    remoteNoMaster_ = false;
    try {
      ApplyMasterRange();
    } catch (...) {
      remote_->Close();
      fields_.clear();
      throw;
    }
    return;
  }
  shared_ = db_.OpenTable(tableName_, readOnly_, exclusive_);
  // If the index cannot be resolved, the cursor and shared table are released, so no half-open
  // table stays behind.
  try {
    cursor_ = std::make_unique<TableCursor>(shared_, 0);
    cursor_->SetSlot(ResolveSlot());
  } catch (...) {
    cursor_.reset();
    shared_.reset();
    throw;
  }
  fields_.clear();
  for (size_t i = 0; i < shared_->Data().Fields().size(); ++i) fields_.emplace_back(this, int(i));
  // The local buffer starts as a zeroed record of the table's length.
  buffer_.assign(shared_->Data().RecordLength(), 0);
  ApplyMasterRange();
}

void TTable::DoClose() {
  if (remote_) {
    fields_.clear();
    remoteNoMaster_ = false;
    remote_->Close();
    return;
  }
  cursor_.reset();
  shared_.reset();
  fields_.clear();
  buffer_.clear();
  // Blob changes that were never posted are discarded.
  blobChanges_.clear();
}

// Field access works on whichever buffer serves the table: the remote table's or the local record
// copy.
std::vector<uint8_t>& TTable::Buffer() {
  return remote_ ? remote_->Buffer() : buffer_;
}

bool TTable::HasCurrent() const {
  if (remote_) return !remoteNoMaster_ && remote_->HasCurrent();
  return cursor_ && cursor_->Valid();
}

std::optional<bool> TTable::DoSetRecNo(uint32_t recNo) {
  // The local table gives no answer here. On the server, a missing master record makes the move
  // fail.
  if (!remote_) return std::nullopt;
  return !remoteNoMaster_ && remote_->DoSetRecNo(recNo).value_or(false);
}

const TFieldDefinition& TTable::Definition(int field) const {
  if (remote_) return remote_->Definition(field);
  return shared_->Data().Fields().at(size_t(field));
}

// Every load also drops pending blob changes, so any move discards blobs that were never posted.
// With no current record, the buffer is zeroed; with no shared table, it is emptied.
void TTable::LoadBuffer() {
  if (cursor_ && cursor_->Valid())
    buffer_ = cursor_->Record();
  else
    buffer_.assign(shared_ ? shared_->Data().RecordLength() : 0, 0);
  blobChanges_.clear();
}

bool TTable::DoFirst() {
  if (remote_) return !remoteNoMaster_ && remote_->DoFirst();
  bool ok = cursor_->First();
  LoadBuffer();
  return ok;
}
bool TTable::DoLast() {
  if (remote_) return !remoteNoMaster_ && remote_->DoLast();
  bool ok = cursor_->Last();
  LoadBuffer();
  return ok;
}
bool TTable::DoNext() {
  if (remote_) return !remoteNoMaster_ && remote_->DoNext();
  uint32_t here = cursor_->RecordNo();
  bool ok = cursor_->Next();
  // When Next fails, the cursor returns to the record it stood on, so stepping past the end keeps
  // the last record current. Record number 0 is not returned to.
  if (!ok && here) cursor_->GotoRecord(here);
  LoadBuffer();
  return ok;
}
bool TTable::DoPrior() {
  if (remote_) return !remoteNoMaster_ && remote_->DoPrior();
  uint32_t here = cursor_->RecordNo();
  bool ok = cursor_->Prior();
  if (!ok && here) cursor_->GotoRecord(here);
  LoadBuffer();
  return ok;
}

uint32_t TTable::PhysicalRecordNo() const {
  // A server's table marks its rows by their record number there.
  if (remote_) return HasCurrent() ? uint32_t(remote_->block_[remote_->pos_].bookmark) : 0;
  return cursor_ ? cursor_->RecordNo() : 0;
}

// A local move loads the record it finds, or a zeroed buffer when the record is gone.
bool TTable::GotoPhysicalRecord(uint32_t n) {
  CheckActive();
  if (remote_) return !remoteNoMaster_ && remote_->DoGotoBookmark(n);
  bool ok = cursor_->GotoRecord(n);
  LoadBuffer();
  return ok;
}

// Locally, a bookmark is the physical record number, so DoGotoBookmark truncates it to 32 bits and
// uses GotoPhysicalRecord.
std::optional<uint64_t> TTable::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  if (remote_) return remote_->DoBookmark();
  return cursor_->RecordNo();
}

bool TTable::DoGotoBookmark(uint64_t mark) {
  return GotoPhysicalRecord(uint32_t(mark));
}

uint32_t TTable::RecordCount() {
  CheckActive();
  // A server table whose master has no record counts 0 without a server call.
  if (remote_) return remoteNoMaster_ ? 0 : remote_->RecordCount();
  return cursor_->Count();
}

uint32_t TTable::RecNo() {
  CheckActive();
  if (remote_) return HasCurrent() ? remote_->RecNo() : 0;
  return cursor_->Position();
}

// A blob set since the last load or edit wins over the stored one. An inserted record has no
// stored blob yet, so it reads empty. In edit state, the blob is read from the record locked by
// DoEdit; otherwise it comes from the cursor's record.
std::vector<uint8_t> TTable::ReadBlob(int field) {
  if (remote_) {
    auto it = remote_->blobChanges_.find(field);
    if (it != remote_->blobChanges_.end()) return it->second;
    if (State() == DataSetState::kInsert || !HasCurrent()) return {};
    return remote_->ReadBlob(field);
  }
  auto it = blobChanges_.find(field);
  if (it != blobChanges_.end()) return it->second;
  if (!cursor_ || (State() == DataSetState::kInsert)) return {};
  uint32_t n = State() == DataSetState::kEdit ? editRecord_ : cursor_->RecordNo();
  return shared_->ReadBlob(field, n, buffer_);
}

void TTable::SetBlob(int field, std::vector<uint8_t> content) {
  if (remote_) {
    remote_->SetBlob(field, std::move(content));
    return;
  }
  // The content only waits here: DoPost hands it to Insert or Update, and any move, cancel or
  // reload drops it.
  blobChanges_[field] = std::move(content);
}

void TTable::DoEdit() {
  if (remote_) {
    // The server checks at the post that nobody changed the record since
    // it was read (8708), and holds its lock while it writes.
    if (readOnly_) throw EngineError(err::kReadOnly, {tableName_});
    // Edit what is stored now, not what was read some time ago.
    if (!remote_->DoRefresh()) throw EngineError(err::kRecordChanged, {tableName_});
    remote_->DoEdit();
    return;
  }
  // The record is locked before it is reread, so the read and the later post see the same record.
  // If the reread fails, the lock is released and the edit is refused as changed.
  if (readOnly_ || shared_->ReadOnly()) throw EngineError(err::kReadOnly, {tableName_});
  uint32_t n = cursor_->RecordNo();
  if (!shared_->LockRecord(n)) throw EngineError(err::kCannotLockRecord, {tableName_});
  // Edit what is stored now, not what the cursor read some time ago.
  shared_->Refresh();
  std::vector<uint8_t> current;
  if (!shared_->ReadRecord(n, current)) {
    shared_->UnlockRecord(n);
    throw EngineError(err::kRecordChanged, {tableName_});
  }
  // The fresh copy fills both the buffer and original_, which Update later receives together with
  // the edited buffer.
  buffer_ = current;
  original_ = current;
  editRecord_ = n;
  blobChanges_.clear();
}

// The new record starts empty. Each leading key field is then filled from a master field, pairing
// the i-th master name with the i-th key field. RecordID key fields and field number 0 are
// skipped.
void TTable::DoInsert() {
  if (remote_) {
    if (readOnly_) throw EngineError(err::kReadOnly, {tableName_});
    remote_->DoInsert();
    // A detail record takes its link values from the master.
    if (masterSource_ && !masterAlive_.expired() && masterSource_->DataSet() &&
        masterSource_->DataSet()->Active()) {
      const std::vector<uint16_t>& key = remote_->KeyFields();
      for (size_t i = 0; i < masterFields_.size() && i < key.size(); ++i) {
        uint16_t num = key[i];
        // Remote field numbers beyond the definitions are skipped here.
        if (num == kRecordIdFieldNum || num == 0 || num > remote_->defs_.size()) continue;
        PutFieldFromText(remote_->defs_[num - 1u], remote_->Buffer().data(),
                         masterSource_->DataSet()->FieldByName(masterFields_[i]).AsString());
      }
    }
    return;
  }
  if (readOnly_ || shared_->ReadOnly()) throw EngineError(err::kReadOnly, {tableName_});
  buffer_ = shared_->NewRecordBuffer();
  blobChanges_.clear();
  // A detail record takes its link values from the master.
  if (masterSource_ && !masterAlive_.expired() && masterSource_->DataSet() &&
      masterSource_->DataSet()->Active()) {
    const auto& def = shared_->Index().Definition(cursor_->Slot());
    for (size_t i = 0; i < masterFields_.size() && i < def.KeyFieldCount; ++i) {
      uint16_t num = def.KeyFields[i];
      if (num == kRecordIdFieldNum || num == 0) continue;
      PutFieldFromText(shared_->Data().Fields().at(num - 1u), buffer_.data(),
                       masterSource_->DataSet()->FieldByName(masterFields_[i]).AsString());
    }
  }
}

// Insert returns the new record's number; an update keeps its number and releases its lock only
// after the update succeeds. When the posted record falls outside the range, the cursor goes to
// the first record in range, or the range is cleared if nothing is in it. A remote post clears
// remoteNoMaster_.
void TTable::DoPost(bool inserting) {
  if (remote_) {
    remote_->DoPost(inserting);
    remoteNoMaster_ = false;
    return;
  }
  uint32_t n;
  if (inserting) {
    n = shared_->Insert(buffer_, blobChanges_);
  } else {
    try {
      shared_->Update(editRecord_, original_, buffer_, blobChanges_);
    } catch (...) {
      // The record stays locked and in edit mode so the user can correct it.
      throw;
    }
    shared_->UnlockRecord(editRecord_);
    n = editRecord_;
  }
  blobChanges_.clear();
  if (!cursor_->GotoRecord(n)) {
    // The record falls outside the range: stay near it.
    if (!cursor_->First()) cursor_->ClearRange();
  }
  LoadBuffer();
}

void TTable::DoCancel() {
  if (remote_) {
    remote_->DoCancel();
    return;
  }
  // Only an edit holds a lock, taken in DoEdit; an insert has none.
  if (State() == DataSetState::kEdit && editRecord_) shared_->UnlockRecord(editRecord_);
  editRecord_ = 0;
  blobChanges_.clear();
  // The cursor rereads its record, or goes to the first record when it cannot, and the reload
  // drops the unposted changes.
  if (cursor_->Valid() && !cursor_->Resync()) cursor_->First();
  LoadBuffer();
}

void TTable::DoDelete() {
  if (remote_) {
    if (readOnly_) throw EngineError(err::kReadOnly, {tableName_});
    remote_->DoDelete();
    return;
  }
  // The record is locked, and its current bytes are handed to Delete as the expected contents.
  if (readOnly_ || shared_->ReadOnly()) throw EngineError(err::kReadOnly, {tableName_});
  uint32_t n = cursor_->RecordNo();
  if (!shared_->LockRecord(n)) throw EngineError(err::kCannotLockRecord, {tableName_});
  std::vector<uint8_t> expected = cursor_->Record();
  // Remember the neighbour to land on after the delete.
  uint32_t next = 0;
  // The neighbour is found before the delete: the next record, or else the prior one after
  // returning to the deleted record.
  if (cursor_->Next())
    next = cursor_->RecordNo();
  else if (cursor_->GotoRecord(n) && cursor_->Prior())
    next = cursor_->RecordNo();
  try {
    shared_->Delete(n, expected);
  } catch (...) {
    shared_->UnlockRecord(n);
    cursor_->GotoRecord(n);
    LoadBuffer();
    throw;
  }
  shared_->UnlockRecord(n);
  // If there is no neighbour, or the neighbour has gone, the cursor goes to the first record.
  if (!next || !cursor_->GotoRecord(next)) cursor_->First();
  LoadBuffer();
}

bool TTable::DoRefresh() {
  if (remote_) return !remoteNoMaster_ && remote_->DoRefresh();
  // The shared table is refreshed before the cursor resyncs, so the resync works on the refreshed
  // contents. The result is false when the current record can no longer be found.
  shared_->Refresh();
  bool ok = cursor_->Resync();
  LoadBuffer();
  return ok;
}

bool TTable::OpenedReadOnly() const {
  if (remote_) return readOnly_ || remote_->OpenedReadOnly();
  return readOnly_ || (shared_ && shared_->ReadOnly());
}

}  // namespace kv
