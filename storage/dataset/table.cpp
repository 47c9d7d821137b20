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

namespace kv {

namespace {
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

TTable::TTable(Database& db, std::string tableName)
    : TDataSet(tableName), db_(db), tableName_(std::move(tableName)) {}

TTable::~TTable() {
  try {
    Close();
  } catch (...) {
  }
  if (masterSource_ && !masterAlive_.expired()) masterSource_->RemoveListener(this);
}

void TTable::SetIndexName(std::string name) {
  indexName_ = std::move(name);
  indexFieldNames_.clear();
  if (Active()) {
    cursor_->SetSlot(ResolveSlot());
    ApplyMasterRange();
    SetPositionFlags(DoFirst(), true);
    NotifyDataChange();
  }
}

void TTable::SetIndexFieldNames(std::string names) {
  indexFieldNames_ = std::move(names);
  indexName_.clear();
  if (Active()) {
    cursor_->SetSlot(ResolveSlot());
    ApplyMasterRange();
    SetPositionFlags(DoFirst(), true);
    NotifyDataChange();
  }
}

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
        std::string name = num == kRecordIdFieldNum ? "RecordID"
                           : num >= 1 && num <= shared_->Data().Fields().size()
                               ? shared_->Data().Fields()[num - 1].FieldName
                               : "";
        match = UpperText(name) == UpperText(wanted[i]);
      }
      if (match) return slot;
    }
    throw EngineError(err::kIndexNotFound, {indexFieldNames_, tableName_});
  }
  int slot = ix.FindSlot(indexName_);
  if (slot < 0) throw EngineError(err::kIndexNotFound, {indexName_, tableName_});
  return slot;
}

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

void TTable::ApplyMasterRange() {
  if (!masterSource_ || masterAlive_.expired() || !masterSource_->DataSet() ||
      masterFields_.empty())
    return;
  TDataSet* master = masterSource_->DataSet();
  std::vector<std::string> values;
  if (master->Active() && !(master->Eof() && master->Bof()))
    for (auto& name : masterFields_) values.push_back(master->FieldByName(name).AsString());
  if (values.empty()) {
    // No master record: show nothing. A key no record can have does that.
    cursor_->SetRange(std::vector<uint8_t>{0xFF, 0xFF}, std::vector<uint8_t>{0x00});
    return;
  }
  auto key = KeyFromValues(values);
  cursor_->SetRange(key, key);
}

std::vector<uint8_t> TTable::KeyFromValues(const std::vector<std::string>& values) {
  const auto& def = shared_->Index().Definition(cursor_->Slot());
  if (values.size() > def.KeyFieldCount) throw EngineError(err::kInvalidValue, {"", tableName_});
  std::vector<uint8_t> rec(shared_->Data().RecordLength(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    uint16_t num = def.KeyFields[i];
    if (num == kRecordIdFieldNum) {
      int32_t id = std::stoi(values[i]);
      PutI32(rec.data() + kRecordIdOffset, id);
      continue;
    }
    const auto& f = shared_->Data().Fields().at(num - 1u);
    if (!PutFieldFromText(f, rec.data(), values[i]))
      throw EngineError(err::kInvalidValue, {values[i], f.FieldName});
  }
  return cursor_->PartialKey(rec.data(), int(values.size()));
}

bool TTable::FindKey(const std::vector<std::string>& values) {
  CheckBrowse();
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

void TTable::FindNearest(const std::vector<std::string>& values) {
  CheckBrowse();
  auto key = KeyFromValues(values);
  bool found = cursor_->Seek(key, false);
  if (!found) found = cursor_->Last();
  SetPositionFlags(found, true);
  LoadBuffer();
  NotifyDataChange();
}

void TTable::SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high) {
  CheckBrowse();
  cursor_->SetRange(KeyFromValues(low), KeyFromValues(high));
  SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
}

void TTable::CancelRange() {
  CheckBrowse();
  cursor_->ClearRange();
  ApplyMasterRange();
  SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
}

void TTable::CreateTable(const TableSpec& definition) {
  db_.CreateTable(tableName_, definition);
}

bool TTable::VerifyTable() {
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  return kv::VerifyTable(db_, tableName_, OnVerifyProgress, OnVerifyLog);
}

bool TTable::RepairTable(bool forceIndexRebuild) {
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  return kv::RepairTable(db_, tableName_, forceIndexRebuild, OnRepairProgress, OnRepairLog);
}

TableSpec TTable::ReadDefinition() {
  return ReadTableSpec(db_, tableName_);
}

void TTable::AlterTable(const TableSpec& definition, const AlterOptions& options) {
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  RestructureTable(db_, tableName_, definition, options, OnAlterProgress);
}

void TTable::OptimizeTable() {
  if (Active()) throw EngineError(err::kCannotLockTable, {tableName_});
  kv::OptimizeTable(db_, tableName_, OnAlterProgress);
}

bool TTable::UpgradeTable() {
  return kv::UpgradeTable(db_, tableName_, OnUpgradeProgress);
}

bool TTable::Exists() const {
  return db_.TableExists(tableName_);
}

void TTable::DoOpen() {
  name_ = tableName_;
  shared_ = db_.OpenTable(tableName_, readOnly_, exclusive_);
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
  buffer_.assign(shared_->Data().RecordLength(), 0);
  ApplyMasterRange();
}

void TTable::DoClose() {
  cursor_.reset();
  shared_.reset();
  fields_.clear();
  buffer_.clear();
  blobChanges_.clear();
}

const TFieldDefinition& TTable::Definition(int field) const {
  return shared_->Data().Fields().at(size_t(field));
}

void TTable::LoadBuffer() {
  if (cursor_ && cursor_->Valid())
    buffer_ = cursor_->Record();
  else
    buffer_.assign(shared_ ? shared_->Data().RecordLength() : 0, 0);
  blobChanges_.clear();
}

bool TTable::DoFirst() {
  bool ok = cursor_->First();
  LoadBuffer();
  return ok;
}
bool TTable::DoLast() {
  bool ok = cursor_->Last();
  LoadBuffer();
  return ok;
}
bool TTable::DoNext() {
  uint32_t here = cursor_->RecordNo();
  bool ok = cursor_->Next();
  if (!ok && here) cursor_->GotoRecord(here);
  LoadBuffer();
  return ok;
}
bool TTable::DoPrior() {
  uint32_t here = cursor_->RecordNo();
  bool ok = cursor_->Prior();
  if (!ok && here) cursor_->GotoRecord(here);
  LoadBuffer();
  return ok;
}

bool TTable::GotoPhysicalRecord(uint32_t n) {
  CheckActive();
  bool ok = cursor_->GotoRecord(n);
  LoadBuffer();
  return ok;
}

std::optional<uint64_t> TTable::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  return cursor_->RecordNo();
}

bool TTable::DoGotoBookmark(uint64_t mark) {
  return GotoPhysicalRecord(uint32_t(mark));
}

uint32_t TTable::RecordCount() {
  CheckActive();
  return cursor_->Count();
}

uint32_t TTable::RecNo() {
  CheckActive();
  return cursor_->Position();
}

std::vector<uint8_t> TTable::ReadBlob(int field) {
  auto it = blobChanges_.find(field);
  if (it != blobChanges_.end()) return it->second;
  if (!cursor_ || (State() == DataSetState::kInsert)) return {};
  uint32_t n = State() == DataSetState::kEdit ? editRecord_ : cursor_->RecordNo();
  return shared_->ReadBlob(field, n, buffer_);
}

void TTable::SetBlob(int field, std::vector<uint8_t> content) {
  blobChanges_[field] = std::move(content);
}

void TTable::DoEdit() {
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
  buffer_ = current;
  original_ = current;
  editRecord_ = n;
  blobChanges_.clear();
}

void TTable::DoInsert() {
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

void TTable::DoPost(bool inserting) {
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
  if (State() == DataSetState::kEdit && editRecord_) shared_->UnlockRecord(editRecord_);
  editRecord_ = 0;
  blobChanges_.clear();
  if (cursor_->Valid() && !cursor_->Resync()) cursor_->First();
  LoadBuffer();
}

void TTable::DoDelete() {
  if (readOnly_ || shared_->ReadOnly()) throw EngineError(err::kReadOnly, {tableName_});
  uint32_t n = cursor_->RecordNo();
  if (!shared_->LockRecord(n)) throw EngineError(err::kCannotLockRecord, {tableName_});
  std::vector<uint8_t> expected = cursor_->Record();
  // Remember the neighbour to land on after the delete.
  uint32_t next = 0;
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
  if (!next || !cursor_->GotoRecord(next)) cursor_->First();
  LoadBuffer();
}

bool TTable::DoRefresh() {
  shared_->Refresh();
  bool ok = cursor_->Resync();
  LoadBuffer();
  return ok;
}

bool TTable::OpenedReadOnly() const {
  return readOnly_ || (shared_ && shared_->ReadOnly());
}

}  // namespace kv
