#include "storage/dataset/live_cursor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "storage/engine/engine_error.h"

namespace kv {

LiveCursor::LiveCursor(std::unique_ptr<sql::LiveResult> result, std::string datasetName)
    : result_(std::move(result)), name_(std::move(datasetName)), table_(result_->Table()) {
  entries_ = result_->TakeEntries();
  rowsGeneration_ = result_->RowsGeneration();
  pos_ = entries_.size();
  ShowNone();
}

LiveCursor::~LiveCursor() {
  ReleaseLock();
}

void LiveCursor::ShowNone() {
  base_.clear();
  baseRead_ = false;
  row_.assign(result_->RecordLength(), 0);
}

bool LiveCursor::Settle(size_t pos, int step) {
  while (pos < entries_.size()) {
    const Entry& e = entries_[pos];
    if (e.row != sql::LiveResult::kNoRow && RowsCurrent()) {
      pos_ = pos;
      result_->UnpackRow(e.row, row_);
      baseRead_ = false;
      blobChanges_.clear();
      return true;
    }
    if (table_.ReadRecord(e.recordNo, base_)) {
      pos_ = pos;
      baseRead_ = true;
      result_->Compose(base_, e.recordNo, row_);
      blobChanges_.clear();
      return true;
    }
    entries_.erase(entries_.begin() + std::ptrdiff_t(pos));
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
  pos_ = entries_.size();
  ShowNone();
  return false;
}

bool LiveCursor::Last() {
  table_.Refresh();
  if (!entries_.empty() && Settle(entries_.size() - 1, -1)) return true;
  pos_ = entries_.size();
  ShowNone();
  return false;
}

bool LiveCursor::Next() {
  if (!Valid()) return First();
  // Kept rows are shown only while the table is unchanged: another
  // session's write is seen within a tick of the clock.
  table_.RefreshIfDue();
  uint32_t here = entries_[pos_].recordNo;
  if (Settle(pos_ + 1, +1)) return true;
  // Nothing further: stay on the record we stood on, as far as it exists.
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k].recordNo == here && Settle(k, -1)) return false;
  if (!Last()) ShowNone();
  return false;
}

bool LiveCursor::Prior() {
  if (!Valid()) return Last();
  table_.RefreshIfDue();
  uint32_t here = entries_[pos_].recordNo;
  if (pos_ > 0 && Settle(pos_ - 1, -1)) return true;
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k].recordNo == here && Settle(k, +1)) return false;
  if (!First()) ShowNone();
  return false;
}

bool LiveCursor::MoveTo(size_t position) {
  table_.Refresh();
  if (Settle(position, +1)) return true;
  pos_ = entries_.size();
  ShowNone();
  return false;
}

bool LiveCursor::MoveToRecord(uint32_t n) {
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k].recordNo == n) return Settle(k, +1) && entries_[pos_].recordNo == n;
  return false;
}

bool LiveCursor::AllRowsKept() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.row != sql::LiveResult::kNoRow; });
}

bool LiveCursor::LoadBase() {
  if (baseRead_) return true;
  if (!Valid() || !table_.ReadRecord(entries_[pos_].recordNo, base_)) return false;
  baseRead_ = true;
  return true;
}

void LiveCursor::KeepAfterWrite(uint64_t generationBefore, Entry* entry) {
  if (!rowsGeneration_) return;
  std::vector<uint8_t> rec;
  bool exists = entry && table_.ReadRecord(entry->recordNo, rec);
  // Our write raised the generation by one; any more is someone else's.
  if (rowsGeneration_ != generationBefore || table_.Generation() != generationBefore + 1) {
    rowsGeneration_ = 0;
    return;
  }
  rowsGeneration_ = table_.Generation();
  if (entry) entry->row = exists ? result_->KeepRow(rec, entry->recordNo) : sql::LiveResult::kNoRow;
}

std::optional<DataFile::BlockRanges> LiveCursor::BlocksToRead(
    const std::vector<int>& columns) const {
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

bool LiveCursor::FindFirst(const std::function<bool()>& rowMatches,
                           const std::vector<int>& columns) {
  table_.Refresh();
  if (RowsCurrent() && AllRowsKept()) {
    // Every row is at hand: they are searched in the result's order
    // without reading the table.
    for (bool ok = Settle(0, +1); ok; ok = Settle(pos_ + 1, +1))
      if (rowMatches()) return true;
    pos_ = entries_.size();
    ShowNone();
    return false;
  }
  // A match near the top is found by walking: that reads a few records
  // instead of the whole table.
  constexpr size_t kWalk = 2048;
  for (bool ok = Settle(0, +1); ok && pos_ < kWalk; ok = Settle(pos_ + 1, +1))
    if (rowMatches()) return true;
  if (entries_.size() <= kWalk) {
    pos_ = entries_.size();
    ShowNone();
    return false;
  }
  // Positions fit 32 bits (record numbers do); the map is as long as the
  // highest record number, so it is kept small.
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t highest = 0;
  for (const Entry& e : entries_) highest = std::max(highest, e.recordNo);
  std::vector<uint32_t> positionOf(size_t(highest) + 1, kNone);
  for (size_t i = kWalk; i < entries_.size(); ++i) positionOf[entries_[i].recordNo] = uint32_t(i);
  std::optional<DataFile::BlockRanges> blocks = BlocksToRead(columns);
  DataFile::RawRun window;
  uint32_t best = kNone;
  std::vector<uint32_t> gone;  // records deleted since the statement ran
  for (uint32_t n = 1; n <= highest; ++n) {
    uint32_t pos = positionOf[n];
    if (pos >= best) continue;  // also kNone: not in the result
    bool active =
        blocks ? table_.ReadRecordPart(n, base_, *blocks, window) : table_.ReadRecord(n, base_);
    if (!active) {
      gone.push_back(pos);
      continue;
    }
    pos_ = pos;  // a BLOB the match reads comes from this record
    baseRead_ = true;
    result_->Compose(base_, n, row_);
    if (rowMatches()) best = pos;
  }
  // Those before the row found drop out of the list now, as they would when
  // reached, so its position counts only rows that still exist.
  if (!gone.empty()) {
    size_t before = 0;
    for (uint32_t pos : gone) {
      if (pos < best) ++before;
      entries_[pos].recordNo = 0;  // record numbers start at 1
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.recordNo == 0; }),
                   entries_.end());
    if (best != kNone) best -= before;
  }
  if (best != kNone && Settle(best, +1)) return true;
  pos_ = entries_.size();
  ShowNone();
  return false;
}

std::vector<uint8_t> LiveCursor::ReadBlob(int field, bool inserting) {
  auto it = blobChanges_.find(field);
  if (it != blobChanges_.end()) return it->second;
  if (!Valid() && !inserting) return {};
  int baseField = result_->BaseField(size_t(field));
  uint32_t n = inserting ? 0 : entries_[pos_].recordNo;
  if (!inserting && !LoadBase()) return {};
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
  uint32_t n = entries_[pos_].recordNo;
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
  baseRead_ = true;
  result_->Compose(base_, n, row_);
  original_ = row_;
  blobChanges_.clear();
}

void LiveCursor::Insert() {
  if (table_.ReadOnly()) throw EngineError(err::kReadOnly, {name_});
  // A new row shows the table's defaults.
  base_ = table_.NewRecordBuffer();
  baseRead_ = true;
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
  uint64_t before = table_.Generation();
  if (inserting) {
    uint32_t n = table_.Insert(rec, blobs);
    size_t at = Valid() ? pos_ : entries_.size();
    entries_.insert(entries_.begin() + std::ptrdiff_t(at), Entry{n, sql::LiveResult::kNoRow});
    pos_ = at;
  } else {
    // On failure the record stays locked and in edit mode to be corrected.
    table_.Update(entries_[pos_].recordNo, base_, rec, blobs);
    ReleaseLock();
  }
  KeepAfterWrite(before, &entries_[pos_]);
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
  uint32_t n = entries_[pos_].recordNo;
  if (!table_.LockRecord(n)) throw EngineError(err::kCannotLockRecord, {table_.Name()});
  uint64_t before;
  try {
    if (!baseRead_) {
      // The row shows what the record held when the statement ran: delete
      // the record only if it still holds that.
      table_.Refresh();
      if (!table_.ReadRecord(n, base_) ||
          (!RowsCurrent() && !result_->RowShows(entries_[pos_].row, base_, n)))
        throw EngineError(err::kRecordChanged, {table_.Name()});
      baseRead_ = true;
    }
    before = table_.Generation();
    table_.Delete(n, base_);
  } catch (...) {
    table_.UnlockRecord(n);
    throw;
  }
  table_.UnlockRecord(n);
  entries_.erase(entries_.begin() + std::ptrdiff_t(pos_));
  KeepAfterWrite(before, nullptr);
  // Land on the next row, else the one before.
  if (Settle(pos_, +1)) return;
  if (!entries_.empty() && Settle(entries_.size() - 1, -1)) return;
  pos_ = entries_.size();
  ShowNone();
}

bool LiveCursor::Refresh() {
  uint32_t here = Valid() ? entries_[pos_].recordNo : 0;
  size_t at = pos_;
  result_->Collect();
  entries_ = result_->TakeEntries();
  rowsGeneration_ = result_->RowsGeneration();
  for (size_t k = 0; here && k < entries_.size(); ++k)
    if (entries_[k].recordNo == here) at = k;
  if (at >= entries_.size()) at = entries_.empty() ? 0 : entries_.size() - 1;
  if (Settle(at, +1) || (!entries_.empty() && Settle(entries_.size() - 1, -1))) return true;
  pos_ = entries_.size();
  ShowNone();
  return false;
}

}  // namespace kv
