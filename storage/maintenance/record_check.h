// The record phase of verify and repair: every physical record of the data
// file, the BLOB chains they own, the free chains of records and blob
// blocks, and the header counters that follow from the records.
//
// Per record:
//   - the status byte is 0 (active) or 1 (deleted);
//   - an active record's RecordNo is its own slot number;
//   - its RecordID is above 0 and unique in the table;
//   - its RecordHash is the hash of its field area;
//   - every non-empty BLOB field leads to a chain of blocks carrying the
//     field's signature, linked forward and back, each full but the last,
//     together TotalLength bytes, and sharing no block with another chain;
//     a compressed content must inflate.
// Then: the deleted records form one chain from NextFreeRecord, the blocks
// no chain owns form one free chain from NextFreeBlock, and LastRecordID,
// LastAutoIncID, LastBlobSignature and RecordCount cover the records.
//
// Repair decisions:
//   - A status byte that is neither 0 nor 1: the record is taken back as
//     active when its RecordNo is its own slot and its hash is right (only
//     the status byte was hit), and is marked deleted otherwise: nothing in
//     it can then be trusted, and its bytes stay in the backup file.
//   - A bad or repeated RecordID: the record gets a new identifier after
//     the highest in use; of two equal ones the first in the file keeps it.
//   - An identifier above LastRecordID raises the counter instead of
//     renumbering the record: one damaged header byte must not renumber
//     half the table, and a higher counter harms nothing.
//   - A broken BLOB chain: the field is emptied (stored as null); blocks
//     of the chain that no sound chain owns go to the free chain.
//   - A wrong hash is recomputed: the row is kept as it reads now.
//   - The free chains are rebuilt in ascending order, so the lowest free
//     slots are reused first.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "storage/maintenance/maintained_table.h"
#include "storage/maintenance/maintenance_report.h"

namespace kv {

class RecordCheck {
 public:
  RecordCheck(MaintainedTable& table, MaintenanceReport& report);

  void Run();

  // Whether slot n (from 1) holds an active record after the phase.
  bool Active(uint32_t n) const { return n >= 1 && n < active_.size() && active_[n]; }
  uint32_t ActiveCount() const { return activeCount_; }
  // Drops a record repair had to remove later (see the index rebuild).
  void Removed(uint32_t n);

 private:
  void CheckRecord(uint32_t n, std::vector<uint8_t>& rec);
  bool BlobChainSound(int32_t first, int32_t signature);
  bool ContentReadable(const TFieldDefinition& f, int32_t first, int32_t signature, uint32_t n);
  void CheckRecordChain();
  void CheckBlobChain();
  void CheckCounters();
  void Renumber();

  MaintainedTable& table_;
  MaintenanceReport& report_;
  const bool repair_;
  std::vector<bool> active_;
  std::vector<bool> deleted_;
  // For deleted slots: the chain link as stored.
  std::vector<uint32_t> links_;
  uint32_t activeCount_ = 0;
  uint32_t statusFixes_ = 0;
  // Blocks owned by a sound chain (1) or being checked (2); 0 = unowned.
  std::vector<uint8_t> owner_;
  std::vector<int32_t> chainBlocks_;
  std::unordered_set<int32_t> ids_;
  std::vector<uint32_t> renumber_;
  int32_t maxId_ = 0;
  int32_t maxBlobSignature_ = 0;
  std::vector<int64_t> maxAutoInc_;
};

}  // namespace kv
