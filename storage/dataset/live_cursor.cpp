#include "storage/dataset/live_cursor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "storage/engine/engine_error.h"

namespace kv {

LiveCursor::LiveCursor(std::unique_ptr<sql::LiveResult> result, std::string datasetName)
    : result_(std::move(result)), name_(std::move(datasetName)), table_(result_->Table()) {
  records_ = result_->TakeRecords();
  pos_ = records_.size();
  ShowNone();
}

LiveCursor::~LiveCursor() {
  ReleaseLock();
}

void LiveCursor::ShowNone() {
  base_.clear();
  row_.assign(result_->RecordLength(), 0);
}

bool LiveCursor::Settle(size_t pos, int step) {
  while (pos < records_.size()) {
    if (table_.ReadRecord(records_[pos], base_)) {
      pos_ = pos;
      result_->Compose(base_, records_[pos_], row_);
      blobChanges_.clear();
      return true;
    }
    records_.erase(records_.begin() + std::ptrdiff_t(pos));
    if (step < 0) {
      if (pos == 0) break;
      --pos;
    }
  }
  return false;
}

bool LiveCursor::First() {
  table_.Refresh();
  if (Settle(0, +1)) return true;
  pos_ = records_.size();
  ShowNone();
  return false;
}

bool LiveCursor::Last() {
  table_.Refresh();
  if (!records_.empty() && Settle(records_.size() - 1, -1)) return true;
  pos_ = records_.size();
  ShowNone();
  return false;
}

bool LiveCursor::Next() {
  if (!Valid()) return First();
  uint32_t here = records_[pos_];
  if (Settle(pos_ + 1, +1)) return true;
  // Nothing further: stay on the record we stood on, as far as it exists.
  for (size_t k = 0; k < records_.size(); ++k)
    if (records_[k] == here && Settle(k, -1)) return false;
  if (!Last()) ShowNone();
  return false;
}

bool LiveCursor::Prior() {
  if (!Valid()) return Last();
  uint32_t here = records_[pos_];
  if (pos_ > 0 && Settle(pos_ - 1, -1)) return true;
  for (size_t k = 0; k < records_.size(); ++k)
    if (records_[k] == here && Settle(k, +1)) return false;
  if (!First()) ShowNone();
  return false;
}

bool LiveCursor::MoveTo(size_t position) {
  table_.Refresh();
  if (Settle(position, +1)) return true;
  pos_ = records_.size();
  ShowNone();
  return false;
}

bool LiveCursor::MoveToRecord(uint32_t n) {
  for (size_t k = 0; k < records_.size(); ++k)
    if (records_[k] == n) return Settle(k, +1) && records_[pos_] == n;
  return false;
}

std::optional<DataFile::BlockRanges> LiveCursor::BlocksToRead(const std::vector<int>& columns) const {
  if (!table_.Data().Password()) return std::nullopt;
  std::vector<uint32_t> fields;
  for (int c : columns)
    if (int f = result_->BaseField(size_t(c)); f >= 0) fields.push_back(uint32_t(f));
  // A calculated or BLOB column may read any field (a BLOB's contents are
  // read from this record): the whole record it is.
  if (fields.size() != columns.size()) return std::nullopt;
  for (uint32_t f : fields)
    if (table_.Data().Fields()[f].IsBlob()) return std::nullopt;
  return table_.Data().BlocksOfFields(fields);
}

bool LiveCursor::FindFirst(const std::function<bool()>& rowMatches, const std::vector<int>& columns) {
  table_.Refresh();
  // A match near the top is found by walking: that reads a few records
  // instead of the whole table.
  constexpr size_t kWalk = 2048;
  for (bool ok = Settle(0, +1); ok && pos_ < kWalk; ok = Settle(pos_ + 1, +1))
    if (rowMatches()) return true;
  if (records_.size() <= kWalk) {
    pos_ = records_.size();
    ShowNone();
    return false;
  }
  // Positions fit 32 bits (record numbers do); the map is as long as the
  // highest record number, so it is kept small.
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t highest = 0;
  for (uint32_t n : records_) highest = std::max(highest, n);
  std::vector<uint32_t> positionOf(size_t(highest) + 1, kNone);
  for (size_t i = kWalk; i < records_.size(); ++i) positionOf[records_[i]] = uint32_t(i);
  std::optional<DataFile::BlockRanges> blocks = BlocksToRead(columns);
  DataFile::RawRun window;
  uint32_t best = kNone;
  std::vector<uint32_t> gone;  // records deleted since the statement ran
  for (uint32_t n = 1; n <= highest; ++n) {
    uint32_t pos = positionOf[n];
    if (pos >= best) continue;  // also kNone: not in the result
    bool active = blocks ? table_.ReadRecordPart(n, base_, *blocks, window) : table_.ReadRecord(n, base_);
    if (!active) {
      gone.push_back(pos);
      continue;
    }
    pos_ = pos;  // a BLOB the match reads comes from this record
    result_->Compose(base_, n, row_);
    if (rowMatches()) best = pos;
  }
  // Those before the row found drop out of the list now, as they would when
  // reached, so its position counts only rows that still exist.
  if (!gone.empty()) {
    size_t before = 0;
    for (uint32_t pos : gone) {
      if (pos < best) ++before;
      records_[pos] = 0;  // record numbers start at 1
    }
    records_.erase(std::remove(records_.begin(), records_.end(), 0u), records_.end());
    if (best != kNone) best -= before;
  }
  if (best != kNone && Settle(best, +1)) return true;
  pos_ = records_.size();
  ShowNone();
  return false;
}

std::vector<uint8_t> LiveCursor::ReadBlob(int field, bool inserting) {
  auto it = blobChanges_.find(field);
  if (it != blobChanges_.end()) return it->second;
  if (!Valid() && !inserting) return {};
  int baseField = result_->BaseField(size_t(field));
  uint32_t n = inserting ? 0 : records_[pos_];
  if (baseField < 0) return result_->CalculatedBlob(size_t(field), base_, n);
  if (inserting) return {};
  return table_.ReadBlob(baseField, n, base_);
}

void LiveCursor::ReleaseLock() {
  if (!lockedRecord_) return;
  table_.UnlockRecord(lockedRecord_);
  lockedRecord_ = 0;
}

void LiveCursor::Edit() {
  if (table_.ReadOnly()) throw EngineError(err::kReadOnly, {name_});
  uint32_t n = records_[pos_];
  if (!table_.LockRecord(n)) throw EngineError(err::kCannotLockRecord, {table_.Name()});
  lockedRecord_ = n;
  // Edit what is stored now, not what was shown some time ago.
  table_.Refresh();
  std::vector<uint8_t> current;
  if (!table_.ReadRecord(n, current)) {
    ReleaseLock();
    throw EngineError(err::kRecordChanged, {table_.Name()});
  }
  base_ = std::move(current);
  result_->Compose(base_, n, row_);
  original_ = row_;
  blobChanges_.clear();
}

void LiveCursor::Insert() {
  if (table_.ReadOnly()) throw EngineError(err::kReadOnly, {name_});
  // A new row shows the table's defaults.
  base_ = table_.NewRecordBuffer();
  result_->Compose(base_, 0, row_);
  original_ = row_;
  blobChanges_.clear();
}

std::vector<uint8_t> LiveCursor::Merge(std::vector<uint8_t> base, BlobChanges& blobs) const {
  const auto& fields = result_->Fields();
  const auto& tableFields = table_.Data().Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    int f = result_->BaseField(i);
    if (f < 0) continue;  // calculated: nothing to store
    const TFieldDefinition& to = tableFields[size_t(f)];
    const TFieldDefinition& from = fields[i];
    auto blob = blobChanges_.find(int(i));
    if (blob != blobChanges_.end()) blobs[f] = blob->second;
    // Only the columns the person changed are written, so a change another
    // session made meanwhile to the other fields is kept.
    if (std::memcmp(row_.data() + from.Offset, original_.data() + from.Offset,
                    1u + from.DataSize) == 0)
      continue;
    std::memcpy(base.data() + to.Offset, row_.data() + from.Offset, 1u + to.DataSize);
  }
  return base;
}

void LiveCursor::Post(bool inserting) {
  BlobChanges blobs;
  std::vector<uint8_t> rec = Merge(base_, blobs);
  uint32_t n;
  if (inserting) {
    n = table_.Insert(rec, blobs);
    size_t at = Valid() ? pos_ : records_.size();
    records_.insert(records_.begin() + std::ptrdiff_t(at), n);
    pos_ = at;
  } else {
    n = records_[pos_];
    // On failure the record stays locked and in edit mode to be corrected.
    table_.Update(n, base_, rec, blobs);
    ReleaseLock();
  }
  blobChanges_.clear();
  if (!Settle(pos_, +1) && !First()) ShowNone();
}

void LiveCursor::Cancel() {
  ReleaseLock();
  blobChanges_.clear();
  if (!Valid() || !Settle(pos_, +1)) {
    if (!First()) ShowNone();
  }
}

void LiveCursor::Delete() {
  if (table_.ReadOnly()) throw EngineError(err::kReadOnly, {name_});
  uint32_t n = records_[pos_];
  if (!table_.LockRecord(n)) throw EngineError(err::kCannotLockRecord, {table_.Name()});
  try {
    table_.Delete(n, base_);
  } catch (...) {
    table_.UnlockRecord(n);
    throw;
  }
  table_.UnlockRecord(n);
  records_.erase(records_.begin() + std::ptrdiff_t(pos_));
  // Land on the next row, else the one before.
  if (Settle(pos_, +1)) return;
  if (!records_.empty() && Settle(records_.size() - 1, -1)) return;
  pos_ = records_.size();
  ShowNone();
}

bool LiveCursor::Refresh() {
  uint32_t here = Valid() ? records_[pos_] : 0;
  size_t at = pos_;
  result_->Collect();
  records_ = result_->TakeRecords();
  for (size_t k = 0; here && k < records_.size(); ++k)
    if (records_[k] == here) at = k;
  if (at >= records_.size()) at = records_.empty() ? 0 : records_.size() - 1;
  if (Settle(at, +1) || (!records_.empty() && Settle(records_.size() - 1, -1))) return true;
  pos_ = records_.size();
  ShowNone();
  return false;
}

}  // namespace kv
