// Navigation over one table in the order of one of its indexes, optionally
// limited to a range of keys. The cursor keeps a copy of the current record;
// nothing of the caches escapes it.
//
// Each move is one read step of the table (SharedTable::ReadStep): when
// another session changed the files under it, the move starts again from
// the key the cursor stood on, in the index as it is now. A move also looks
// for such changes first (RefreshIfDue), so a cursor follows them as it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "storage/engine/index_cursor.h"
#include "storage/engine/shared_table.h"

namespace kv {

class TableCursor {
 public:
  TableCursor(std::shared_ptr<SharedTable> table, int slot = 0);

  SharedTable& Table() { return *table_; }
  int Slot() const { return slot_; }
  void SetSlot(int slot);

  // Inclusive range on partial keys (a prefix of whole key fields); an
  // absent bound is open.
  void SetRange(std::optional<std::vector<uint8_t>> low, std::optional<std::vector<uint8_t>> high);
  void ClearRange();

  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // Walks the index alone: RecordNo is set, Record is not read. For
  // collecting the record numbers of a key range.
  void SetKeysOnly(bool v) { keysOnly_ = v; }
  bool Valid() const { return recordNo_ != 0; }
  uint32_t RecordNo() const { return recordNo_; }
  std::vector<uint8_t>& Record() { return record_; }

  // Positions on the first key >= the partial key; with `exact`, only an
  // equal prefix counts as found.
  bool Seek(const std::vector<uint8_t>& partialKey, bool exact);
  // Positions on physical record n (after it was written); false when the
  // record is outside the range or gone.
  bool GotoRecord(uint32_t n);
  // Number of records in the range, and the 1-based position of the current one.
  uint32_t Count();
  uint32_t Position();

  // Re-reads the current record when the table changed; false when it is gone.
  bool Resync();
  // A partial key from a record buffer holding values for the first
  // `fieldCount` key fields of the cursor's index.
  std::vector<uint8_t> PartialKey(const uint8_t* rec, int fieldCount);

 private:
  bool InRange() const { return InRange(index_->Key()); }
  bool InRange(const std::vector<uint8_t>& key) const;
  // In a scan (several moves the same way), reads the records of the next
  // keys into the cache together when the current one is not there.
  void ReadAhead(int direction);
  bool LoadCurrent();
  bool AcceptCurrent();
  // Runs a move as one read step, putting the cursor back where it stood
  // before each new attempt.
  template <class Move>
  bool Step(Move&& move);
  bool StepNext();
  bool StepPrior();
  bool GotoRecordOnce(uint32_t n);
  uint32_t CountOnce();
  uint32_t PositionOnce();

  std::shared_ptr<SharedTable> table_;
  int slot_;
  std::unique_ptr<IndexCursor> index_;
  std::optional<std::vector<uint8_t>> low_, high_;
  uint32_t recordNo_ = 0;
  std::vector<uint8_t> record_;
  bool keysOnly_ = false;
  IndexCursor::Mark mark_;  // Step's starting point, kept to reuse its memory
  int moves_ = 0;           // consecutive moves the same way: + forward, - back
  std::vector<uint32_t> ahead_;
  int aheadLeft_ = 0;  // moves whose records ReadAhead read in
};

}  // namespace kv
