/*
 * Checks a table's index file against the data records that RecordCheck marks active, and rebuilds
 * it from them. Matches walks every index slot, comparing keys with records through CompareEntries
 * and summing tree pages. It then checks the free page chain and that trees plus chain account for
 * every page. Rebuild recreates the index file and inserts each active record's keys, removing
 * records whose keys clash.
 */
#include "storage/maintenance/index_check.h"

#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/record_codec.h"

namespace kv {

IndexCheck::IndexCheck(MaintainedTable& table, MaintenanceReport& report, RecordCheck& records)
    : table_(table), report_(report), records_(records) {}

// Prefix for log lines, naming the slot's index definition or <Primary>.
std::string IndexCheck::Where(int slot) const {
  return "Index '" + (slot == kPrimaryIndexSlot ? std::string("<Primary>") : table_.Definitions()[size_t(slot)].IndexName) +
         "': ";
}

bool IndexCheck::Matches() {
  IndexFile* ix = table_.Index();
  if (!ix) return false;  // repair found its header beyond use (logged then)
  bool matches = true;
  bool pagesKnown = true;
  uint64_t pages = 0;
  // One slot more than IndexCount, for the primary index alongside the secondaries.
  const int slots = ix->IndexCount() + 1;
  for (int slot = 0; slot < slots; ++slot) {
    try {
      pages += ix->CheckTree(slot);
      if (auto fault = CompareEntries(slot)) {
        report_.Log(Where(slot) + *fault);
        matches = false;
      }
    } catch (const EngineError& e) {
      report_.Log(Where(slot) + e.Message());
      matches = false;
      // A broken tree leaves its page count unknown, so the page balance below is skipped.
      pagesKnown = false;
    }
    report_.Advance(uint64_t(slot) + 1, uint64_t(slots) + 1);
  }
  // IndexCount decides which slots are indexes; a filled slot after them
  // is what another writer may leave of a dropped index, or a count that
  // lost an index. Worth a note either way, not a repair.
  for (int slot = slots; slot <= kMaxSecondaryIndexes; ++slot)
    if (ix->Definition(slot).InUse())
      report_.Log("Index file: slot " + std::to_string(slot) + " after the " +
                  std::to_string(ix->IndexCount()) + " secondary indexes holds a definition ('" +
                  ix->Definition(slot).IndexName + "'); it is not used");
  IndexFile::FreeChain chain = ix->WalkFreeChain();
  if (chain.unusableAt != 0) {
    // Writes leave such a chain alone and grow the file; a repair rebuilds
    // the file with a chain of our own.
    report_.Log("Index file: free page chain: page " + std::to_string(chain.unusableAt) +
                " is not a free page of this engine; the chain is not reused");
    return false;
  }
  // Example: NextEndingPage 51 gives 50 pages. Trees of 40 pages and a chain of 8 leave 2 pages
  // unaccounted, which is logged.
  uint64_t total = uint64_t(ix->Header().NextEndingPage) - 1;
  if (pagesKnown && pages + chain.pages != total) {
    report_.Log("Index file: " + std::to_string(int64_t(total) - int64_t(pages + chain.pages)) +
                " pages are neither in an index nor on the free page chain");
    matches = false;
  }
  return matches;
}

std::optional<std::string> IndexCheck::CompareEntries(int slot) {
  IndexFile& ix = *table_.Index();
  DataFile& data = table_.Data();
  const uint32_t slots = data.SlotCount();
  // Indexed directly by record number, 1 to SlotCount, hence one entry more than slots.
  std::vector<bool> seen(size_t(slots) + 1, false);
  std::vector<uint8_t> rec(data.RecordLength()), key;
  uint64_t count = 0;
  IndexFile::Position pos = ix.FirstPosition(slot);
  while (pos.Valid()) {
    int32_t recordNo = 0;
    ix.ReadEntry(slot, pos, key, recordNo);
    const std::string at = "key for physical record # " + std::to_string(recordNo);
    if (!records_.Active(uint32_t(recordNo))) return at + " points to no active record";
    if (seen[size_t(recordNo)]) return at + " is there more than once";
    seen[size_t(recordNo)] = true;
    data.ReadRecordBytes(uint32_t(recordNo), rec.data());
    // The key is rebuilt from the record's bytes and id, so a key that no longer fits its record
    // is caught here.
    if (ix.BuildKey(slot, rec.data(), GetI32(rec.data() + kRecordIdOffset)) != key)
      return at + " does not match the record";
    ++count;
    if (!ix.StepNext(slot, pos)) break;
  }
  // Dead and repeated keys were already refused, so a lower count means active records without a
  // key.
  if (count != records_.ActiveCount())
    return std::to_string(count) + " keys for " + std::to_string(records_.ActiveCount()) + " active records";
  return std::nullopt;
}

void IndexCheck::Rebuild() {
  report_.BeginStep("Rebuilding indexes");
  IndexFile& ix = table_.RecreateIndexFile();
  report_.EndStep();

  report_.BeginStep("Repairing indexes");
  DataFile& data = table_.Data();
  const uint32_t slots = data.SlotCount();
  const int indexes = ix.IndexCount() + 1;
  std::vector<uint8_t> rec(data.RecordLength());
  for (uint32_t n = 1; n <= slots; ++n) {
    if (!records_.Active(n)) continue;
    data.ReadRecordBytes(n, rec.data());
    const int32_t id = GetI32(rec.data() + kRecordIdOffset);
    int done = 0;
    try {
      // `done` counts the slots that took the key, so a failure can undo exactly those.
      for (; done < indexes; ++done) ix.InsertKey(done, ix.BuildKey(done, rec.data(), id), int32_t(n));
    } catch (const EngineError& e) {
      // Removes the earlier slots' keys, so the record ends up in no index rather than in some.
      for (int s = 0; s < done; ++s) ix.DeleteKey(s, ix.BuildKey(s, rec.data(), id), int32_t(n));
      std::string outcome = "record not indexed";
      // Only a duplicate key removes the record and frees its blob blocks. Other errors leave it
      // in the data file without keys.
      if (e.Code() == err::kDuplicateKey) {
        for (auto& f : data.Fields())
          if (f.IsBlob() && GetBlobBlock(f, rec.data()) > 0 && table_.Blob())
            table_.Blob()->Free(GetBlobBlock(f, rec.data()), GetBlobSignature(f, rec.data()));
        data.FreeRecord(n);
        records_.Removed(n);
        outcome = "record removed";
      }
      report_.UnexpectedRebuildError(e.Message(), n, id, outcome, e.Code() == err::kDuplicateKey);
    }
    report_.Advance(n, slots);
  }
  report_.EndStep();
}

}  // namespace kv
