/*
 * Moves a cursor through one index of a shared table, keeping the current record number and a
 * private copy of its record. Each public move hands a lambda to SharedTable::ReadStep, through
 * Step for moves that change position, so a move interrupted by another session's write is run
 * again from a restored starting point. Bounds in low_ and high_ are checked after every landing,
 * and a miss leaves the cursor invalid (recordNo_ 0). Runs of moves in one direction are counted
 * in moves_, which lets ReadAhead preload records for index-order scans.
 */
#include "storage/engine/table_cursor.h"

#include <algorithm>

#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/index_key.h"
#include "storage/format/record_codec.h"

namespace kv {

TableCursor::TableCursor(std::shared_ptr<SharedTable> table, int slot) : table_(std::move(table)) {
  SetSlot(slot);
}

void TableCursor::SetSlot(int slot) {
  // Slots run from 0 to IndexCount inclusive. A new slot drops the range and position, because the
  // bounds are partial keys in the old index's layout.
  if (slot < 0 || slot > table_->Index().IndexCount()) throw EngineError(err::kIndexNotFound, {std::to_string(slot), table_->Name()});
  slot_ = slot;
  index_ = std::make_unique<IndexCursor>(table_->Index(), slot_);
  low_.reset();
  high_.reset();
  recordNo_ = 0;
}

void TableCursor::SetRange(std::optional<std::vector<uint8_t>> low, std::optional<std::vector<uint8_t>> high) {
  low_ = std::move(low);
  high_ = std::move(high);
  // A new range invalidates the position, so Next and Prior return false until First, Last or
  // Seek.
  recordNo_ = 0;
}

void TableCursor::ClearRange() { SetRange(std::nullopt, std::nullopt); }

bool TableCursor::InRange(const std::vector<uint8_t>& key) const {
  const KeyLayout& layout = table_->Index().Layout(slot_);
  // Comparing only the bound's length makes both bounds inclusive on prefixes: every key whose
  // first fields equal the bound is in range.
  if (low_ && layout.Compare(key.data(), low_->data(), low_->size()) < 0) return false;
  if (high_ && layout.Compare(key.data(), high_->data(), high_->size()) > 0) return false;
  return true;
}

bool TableCursor::LoadCurrent() {
  uint32_t n = uint32_t(index_->RecordNo());
  // Record number 0 means "no record", so an index entry holding it can only be damaged.
  if (n == 0) throw EngineError(err::kIndexPagesCorrupt, {table_->Name()});
  // In keys-only mode the data file is not read at all.
  if (!keysOnly_ && !table_->ReadRecord(n, record_))
    throw EngineError(err::kIndexPagesCorrupt, {table_->Name()});
  recordNo_ = n;
  return true;
}

bool TableCursor::AcceptCurrent() {
  if (!index_->Valid() || !InRange()) {
    recordNo_ = 0;
    return false;
  }
  return LoadCurrent();
}

template <class Move>
bool TableCursor::Step(Move&& move) {
  // The mark is saved once, before the first attempt; a retry restores it and recordNo_, which a
  // failed attempt may have zeroed, so the move starts again from where the cursor stood.
  index_->Save(mark_);
  const uint32_t recordNo = recordNo_;
  bool again = false;
  return table_->ReadStep([&] {
    if (again) {
      index_->Restore(mark_);
      recordNo_ = recordNo;
    }
    again = true;
    return move();
  });
}

bool TableCursor::First() {
  return Step([&] {
    moves_ = aheadLeft_ = 0;
    // Positioning from scratch, so other sessions' writes are picked up first.
    table_->Refresh();
    bool ok =
        low_ ? index_->Seek(low_->data(), low_->size(), SeekMode::kFirstAtLeast) : index_->First();
    // The comma expression clears the position and returns false.
    if (!ok) return recordNo_ = 0, false;
    return AcceptCurrent();
  });
}

bool TableCursor::Last() {
  return Step([&] {
    moves_ = aheadLeft_ = 0;
    table_->Refresh();
    bool ok =
        high_ ? index_->Seek(high_->data(), high_->size(), SeekMode::kLastAtMost) : index_->Last();
    if (!ok) return recordNo_ = 0, false;
    return AcceptCurrent();
  });
}

bool TableCursor::Next() {
  // An invalid cursor cannot step; it must be positioned again first.
  if (!recordNo_) return false;
  return Step([&] { return StepNext(); });
}

bool TableCursor::StepNext() {
  table_->RefreshIfDue();
  if (!index_->Next()) return recordNo_ = 0, false;
  // Turning round discards the preloaded count. The cap of 2^20 keeps moves_ from overflowing on
  // very long scans.
  if (moves_ < 0) aheadLeft_ = 0;
  moves_ = moves_ > 0 ? std::min(moves_ + 1, 1 << 20) : 1;
  ReadAhead(1);
  return AcceptCurrent();
}

void TableCursor::ReadAhead(int direction) {
  // Records in the order of a secondary index lie all over the file: read
  // one at a time, each would take the table's lock on its own.
  constexpr int kScan = 8;
  constexpr int kAhead = 64;
  if (aheadLeft_ > 0) {
    --aheadLeft_;  // read in already, unless a change dropped the caches since
    return;
  }
  // Read-ahead starts only on the 8th consecutive move one way: after 7 Next calls moves_ is 7,
  // and 7 * 1 < 8.
  if (keysOnly_ || moves_ * direction < kScan || !index_->Valid()) return;
  // Next to the record before (recordNo_ still): the file is read in runs
  // then, which takes the rest of the run at once.
  const uint32_t n = uint32_t(index_->RecordNo());
  // AcceptCurrent has not run yet, so recordNo_ is still the previous record here.
  if (n == recordNo_ + 1 || n + 1 == recordNo_) return;
  DataFile& data = table_->Data();
  if (data.Cached(n) || !InRange()) return;
  ahead_.assign(1, n);
  // A copy of the index cursor collects up to 64 record numbers in range. aheadLeft_ becomes size
  // - 1, so for 64 numbers the next 63 moves skip this work.
  IndexCursor probe(*index_);
  for (int k = 1; k < kAhead; ++k) {
    if (!(direction > 0 ? probe.Next() : probe.Prior()) || !InRange(probe.Key())) break;
    ahead_.push_back(uint32_t(probe.RecordNo()));
  }
  for (uint32_t k : ahead_) data.Preload(k);
  aheadLeft_ = int(ahead_.size()) - 1;
}

bool TableCursor::Prior() {
  if (!recordNo_) return false;
  return Step([&] { return StepPrior(); });
}

bool TableCursor::StepPrior() {
  table_->RefreshIfDue();
  if (!index_->Prior()) return recordNo_ = 0, false;
  if (moves_ > 0) aheadLeft_ = 0;
  moves_ = moves_ < 0 ? std::max(moves_ - 1, -(1 << 20)) : -1;
  ReadAhead(-1);
  return AcceptCurrent();
}

bool TableCursor::Seek(const std::vector<uint8_t>& partialKey, bool exact) {
  return Step([&] {
    moves_ = aheadLeft_ = 0;
    table_->Refresh();
    if (!index_->Seek(partialKey.data(), partialKey.size(), SeekMode::kFirstAtLeast))
      return recordNo_ = 0, false;
    if (exact) {
      if (table_->Index().Layout(slot_).Compare(index_->Key().data(), partialKey.data(),
                                                partialKey.size()) != 0)
        return recordNo_ = 0, false;
    }
    return AcceptCurrent();
  });
}

bool TableCursor::GotoRecord(uint32_t n) {
  return Step([&] { return GotoRecordOnce(n); });
}

bool TableCursor::GotoRecordOnce(uint32_t n) {
  moves_ = aheadLeft_ = 0;
  std::vector<uint8_t> rec;
  // A number past the slot count or a deleted slot cannot be positioned on.
  if (n == 0 || n > table_->Data().SlotCount() || !table_->ReadRecord(n, rec)) return recordNo_ = 0, false;
  int32_t id = GetI32(rec.data() + kRecordIdOffset);
  // The full key including the RecordID lands the seek on this record's entry, or on the first of
  // several equal keys.
  auto key = table_->Index().BuildKey(slot_, rec.data(), id);
  if (!index_->Seek(key.data(), key.size(), SeekMode::kFirstAtLeast)) return recordNo_ = 0, false;
  // Keys of unique indexes carry no RecordID, so equal keys can only be this record.
  while (index_->Valid() && uint32_t(index_->RecordNo()) != n) {
    if (table_->Index().Layout(slot_).Compare(index_->Key().data(), key.data(), key.size()) != 0) break;
    if (!index_->Next()) break;
  }
  if (!index_->Valid() || uint32_t(index_->RecordNo()) != n) return recordNo_ = 0, false;
  return AcceptCurrent();
}

uint32_t TableCursor::Count() {
  return table_->ReadStep([&] { return CountOnce(); });
}

uint32_t TableCursor::CountOnce() {
  table_->Refresh();
  // Without a range the header's count serves, with no index walk.
  if (!low_ && !high_) return table_->RecordCount();
  IndexCursor probe(table_->Index(), slot_);
  uint32_t total = uint32_t(table_->Index().KeyCount(slot_));
  // A low bound above every key sets start to total, so the count is 0.
  uint32_t start = low_ && probe.Seek(low_->data(), low_->size(), SeekMode::kFirstAtLeast) ? probe.Ordinal() : (low_ ? total : 0);
  // kFirstAbove gives the entry after the last in-range key; start 3 and end 7 give 4 records.
  uint32_t end = high_ && probe.Seek(high_->data(), high_->size(), SeekMode::kFirstAbove) ? probe.Ordinal() : total;
  return end > start ? end - start : 0;
}

uint32_t TableCursor::Position() {
  if (!recordNo_) return 0;
  return table_->ReadStep([&] { return PositionOnce(); });
}

uint32_t TableCursor::PositionOnce() {
  uint32_t ordinal = index_->Ordinal();
  uint32_t start = 0;
  if (low_) {
    IndexCursor probe(table_->Index(), slot_);
    if (probe.Seek(low_->data(), low_->size(), SeekMode::kFirstAtLeast)) start = probe.Ordinal();
  }
  // The first in-range key has ordinal equal to start, so it is position 1.
  return ordinal - start + 1;
}

bool TableCursor::Resync() {
  if (!recordNo_) return false;
  // Finding the record again by number follows it to wherever its key now sorts.
  return GotoRecord(recordNo_);
}

std::vector<uint8_t> TableCursor::PartialKey(const uint8_t* rec, int fieldCount) {
  const auto& def = table_->Index().Definition(slot_);
  auto key = table_->Index().BuildKey(slot_, rec, GetI32(rec + kRecordIdOffset));
  // The full key is cut to the length of its first fieldCount fields.
  key.resize(PartialKeyLength(def, table_->Data().Fields(), fieldCount));
  return key;
}

}  // namespace kv
