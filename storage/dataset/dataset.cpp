/*
 * Implements the dataset cursor and its browse, edit and insert states over the Do* hooks. Each
 * public method checks the state, fires its Before event, calls the hook, sets eof_ and bof_,
 * fires its After event and notifies listeners. Browsing methods first post a pending edit through
 * CheckBrowse. While disableCount_ is above zero, notifications are held and sent once by
 * EnableControls. TDataSource relays one dataset's notifications to its own listeners and detaches
 * by owner pointer.
 */
#include "storage/dataset/dataset.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "storage/engine/engine_error.h"
#include "storage/format/win1252_case.h"

namespace kv {

namespace {
void Fire(const TDataSet::Event& e, TDataSet& ds) {
  // An unset event is skipped.
  if (e) e(ds);
}
}  // namespace

void TDataSet::CheckActive() const {
  if (!Active()) throw EngineError(err::kDatasetClosed, {name_});
}

void TDataSet::CheckBrowse() {
  CheckActive();
  // Moving while editing saves the edit first; if Post throws, the cursor has not moved.
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) Post();
}

void TDataSet::Open() {
  if (Active()) return;
  Fire(BeforeOpen, *this);
  DoOpen();
  state_ = DataSetState::kBrowse;
  // eof_ ends up true only for an empty dataset, and bof_ is then forced true.
  SetPositionFlags(DoFirst(), true);
  bof_ = true;
  Fire(AfterOpen, *this);
  NotifyDataChange();
}

void TDataSet::Close() {
  if (!Active()) return;
  Fire(BeforeClose, *this);
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) DoCancel();
  DoClose();
  state_ = DataSetState::kInactive;
  eof_ = bof_ = true;
  Fire(AfterClose, *this);
  NotifyDataChange();
}

void TDataSet::SetPositionFlags(bool found, bool forward) {
  if (forward) {
    eof_ = !found;
    bof_ = false;
  } else {
    bof_ = !found;
    eof_ = false;
  }
  // On an empty dataset DoFirst finds nothing and there is no current record, so both flags end up
  // true.
  if (!found && !HasCurrent()) eof_ = bof_ = true;
}

void TDataSet::First() {
  CheckBrowse();
  bool found = DoFirst();
  eof_ = !found;
  bof_ = true;
  Fire(AfterScroll, *this);
  NotifyDataChange();
}

void TDataSet::Last() {
  CheckBrowse();
  bool found = DoLast();
  bof_ = !found;
  eof_ = true;
  Fire(AfterScroll, *this);
  NotifyDataChange();
}

void TDataSet::Next() {
  CheckBrowse();
  // Already at the end it does nothing, not even AfterScroll.
  if (eof_) return;
  if (DoNext()) {
    bof_ = false;
  } else {
    // Stay on the last record, as a grid expects.
    DoLast();
    eof_ = true;
  }
  Fire(AfterScroll, *this);
  NotifyDataChange();
}

bool TDataSet::SetRecNo(uint32_t recNo) {
  CheckBrowse();
  uint32_t count = RecordCount();
  // Number 0 or one past the count returns false without moving, though CheckBrowse may already
  // have posted an edit.
  if (recNo < 1 || recNo > count) return false;
  std::optional<bool> moved = DoSetRecNo(recNo);
  // A hook that cannot jump by number returns nothing, and the cursor is walked there instead.
  if (!moved) moved = WalkToRecNo(recNo);
  if (*moved) {
    eof_ = bof_ = false;
  } else {
    SetPositionFlags(DoFirst(), true);
  }
  Fire(AfterScroll, *this);
  NotifyDataChange();
  // True only when the cursor really stands on recNo afterwards.
  return *moved && RecNo() == recNo;
}

bool TDataSet::WalkToRecNo(uint32_t recNo) {
  uint32_t count = RecordCount();
  uint32_t current = HasCurrent() ? RecNo() : 0;
  // Starts from whichever of current, first or last is nearest: with 100 records, current 10 and
  // target 95, fromCurrent is 85, fromFirst 94 loses, fromLast 5 wins, so DoLast and then five
  // DoPrior calls. With no current record fromCurrent is INT64_MAX, so first or last is always
  // taken.
  int64_t fromCurrent = current ? int64_t(recNo) - int64_t(current) : INT64_MAX;
  int64_t fromFirst = int64_t(recNo) - 1;
  int64_t fromLast = int64_t(count) - int64_t(recNo);
  bool ok = current != 0;
  if (fromFirst < std::llabs(fromCurrent)) {
    ok = DoFirst();
    fromCurrent = fromFirst;
  }
  if (fromLast < std::llabs(fromCurrent)) {
    ok = DoLast();
    fromCurrent = -fromLast;
  }
  for (; ok && fromCurrent > 0; --fromCurrent) ok = DoNext();
  for (; ok && fromCurrent < 0; ++fromCurrent) ok = DoPrior();
  return ok;
}

void TDataSet::Prior() {
  CheckBrowse();
  if (bof_) return;
  if (DoPrior()) {
    eof_ = false;
  } else {
    DoFirst();
    bof_ = true;
  }
  Fire(AfterScroll, *this);
  NotifyDataChange();
}

bool TDataSet::Locate(const std::string& fieldNames, const std::vector<std::string>& values, bool caseInsensitive,
                      bool partialKey) {
  CheckBrowse();
  std::vector<TField*> fields;
  std::stringstream ss(fieldNames);
  std::string name;
  while (std::getline(ss, name, ';')) fields.push_back(&FieldByName(name));
  if (fields.size() != values.size()) throw EngineError(err::kInvalidValue, {fieldNames, name_});
  auto matches = [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string have = fields[i]->AsString();
      std::string want = values[i];
      if (caseInsensitive) {
        have = UpperText(have);
        want = UpperText(want);
      }
      // A partial key matches by prefix: "SMITHSON" matches "SMITH", but "SMI" does not match
      // "SMITH".
      if (partialKey ? have.compare(0, want.size(), want) != 0 || have.size() < want.size() : have != want)
        return false;
    }
    return true;
  };
  std::vector<int> fieldIndexes;
  for (const TField* f : fields) fieldIndexes.push_back(f->Index());
  const std::optional<uint64_t> start = HasCurrent() ? DoBookmark() : std::nullopt;
  const bool eof = eof_, bof = bof_;
  // The hook may search faster, for example by index; returning nothing falls back to scanning
  // every record from the first.
  std::optional<bool> found = DoLocate(matches, fieldIndexes);
  if (!found) {
    found = false;
    for (bool ok = DoFirst(); ok; ok = DoNext()) {
      if (matches()) {
        found = true;
        break;
      }
    }
  }
  if (*found) {
    eof_ = bof_ = false;
    Fire(AfterScroll, *this);
    NotifyDataChange();
    return true;
  }
  // The search moved the cursor; from outside nothing happened.
  if (start && DoGotoBookmark(*start)) {
    eof_ = eof;
    bof_ = bof;
    return false;
  }
  SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
  return false;
}

TField* TDataSet::FindField(const std::string& name) {
  // Programs look fields up by name inside their loops, so the names are
  // indexed once per field list.
  if (fieldIndexFor_ != fields_.size() || (!fields_.empty() && fieldIndexOwner_ != &fields_[0])) {
    fieldIndex_.clear();
    for (size_t i = 0; i < fields_.size(); ++i) fieldIndex_.emplace(UpperText(fields_[i].FieldName()), i);
    fieldIndexFor_ = fields_.size();
    fieldIndexOwner_ = fields_.empty() ? nullptr : &fields_[0];
  }
  auto it = fieldIndex_.find(UpperText(name));
  return it == fieldIndex_.end() ? nullptr : &fields_[it->second];
}

TField& TDataSet::FieldByName(const std::string& name) {
  if (auto* f = FindField(name)) return *f;
  throw EngineError(err::kFieldNotFound, {name});
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == DataSetState::kEdit || state_ == DataSetState::kInsert) return;
  // With no current record, Edit becomes Insert.
  if (!HasCurrent()) {
    Insert();
    return;
  }
  Fire(BeforeEdit, *this);
  DoEdit();
  state_ = DataSetState::kEdit;
  Fire(AfterEdit, *this);
}

void TDataSet::Insert() {
  CheckBrowse();
  Fire(BeforeInsert, *this);
  DoInsert();
  state_ = DataSetState::kInsert;
  Fire(AfterInsert, *this);
  NotifyDataChange();
}

void TDataSet::Post() {
  CheckActive();
  if (state_ != DataSetState::kEdit && state_ != DataSetState::kInsert) return;
  Fire(BeforePost, *this);
  DoPost(state_ == DataSetState::kInsert);
  state_ = DataSetState::kBrowse;
  // The posted record is current, so neither end flag holds.
  eof_ = bof_ = false;
  Fire(AfterPost, *this);
  NotifyDataChange();
}

void TDataSet::Cancel() {
  CheckActive();
  if (state_ != DataSetState::kEdit && state_ != DataSetState::kInsert) return;
  DoCancel();
  state_ = DataSetState::kBrowse;
  if (!HasCurrent()) eof_ = bof_ = true;
  NotifyDataChange();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting during an insert only discards the new record; during an edit the changes are
  // cancelled and the stored record is deleted.
  if (state_ == DataSetState::kInsert) {
    Cancel();
    return;
  }
  if (state_ == DataSetState::kEdit) Cancel();
  if (!HasCurrent()) throw EngineError(err::kNoCurrentRecord, {name_});
  Fire(BeforeDelete, *this);
  DoDelete();
  if (!HasCurrent()) eof_ = bof_ = true;
  Fire(AfterDelete, *this);
  NotifyDataChange();
}

void TDataSet::Refresh() {
  CheckBrowse();
  // When the current record cannot be found again, the cursor goes to the first record.
  if (!DoRefresh()) SetPositionFlags(DoFirst(), true);
  NotifyDataChange();
}

void TDataSet::EnableControls() {
  // An extra EnableControls at zero is ignored, and all changes held meanwhile yield one
  // notification.
  if (disableCount_ > 0) --disableCount_;
  if (disableCount_ == 0 && changePending_) {
    changePending_ = false;
    NotifyDataChange();
  }
}

void TDataSet::AddDataChangeListener(const void* owner, Event listener) {
  listeners_.emplace_back(owner, std::move(listener));
}

void TDataSet::RemoveDataChangeListeners(const void* owner) {
  std::erase_if(listeners_, [&](auto& l) { return l.first == owner; });
}

void TDataSet::FieldChanged() { NotifyDataChange(); }

void TDataSet::NotifyDataChange() {
  if (disableCount_ > 0) {
    changePending_ = true;
    return;
  }
  // A listener may add or remove listeners; work on a copy.
  auto copy = listeners_;
  for (auto& [owner, fn] : copy)
    if (fn) fn(*this);
}

TDataSource::~TDataSource() { SetDataSet(nullptr); }

void TDataSource::SetDataSet(TDataSet* ds) {
  // The weak pointer from LifeToken shows whether the dataset still exists, so a destroyed one is
  // never touched.
  if (dataSet_ && !dataSetAlive_.expired()) dataSet_->RemoveDataChangeListeners(this);
  dataSet_ = ds;
  dataSetAlive_ = ds ? ds->LifeToken() : std::weak_ptr<void>();
  if (dataSet_)
    dataSet_->AddDataChangeListener(this, [this](TDataSet& d) {
      auto copy = listeners_;
      for (auto& [owner, fn] : copy) fn(d);
    });
}

void TDataSource::AddListener(const void* owner, TDataSet::Event listener) {
  listeners_.emplace_back(owner, std::move(listener));
}

void TDataSource::RemoveListener(const void* owner) {
  std::erase_if(listeners_, [&](auto& l) { return l.first == owner; });
}

}  // namespace kv
