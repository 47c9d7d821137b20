/*
 * Runs the record phase of verify and repair: one pass over every data slot settles each record as
 * active or deleted and checks its record number, identifier, BLOB references, auto-increment
 * values and checksum, while filling per-slot and per-block tables. Once every slot has been seen,
 * Renumber, CheckRecordChain, CheckBlobChain and CheckCounters compare those tables with the data
 * and BLOB headers and the two free chains. Verification only logs; repair writes each mended
 * record back at once and sets header fields through MutableHeader. Removed withdraws a record
 * from the active set after Run.
 */
#include "storage/maintenance/record_check.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/record_codec.h"

namespace kv {

namespace {

std::string Where(uint32_t n) { return "Physical record # " + std::to_string(n) + ": "; }

}  // namespace

RecordCheck::RecordCheck(MaintainedTable& table, MaintenanceReport& report)
    : table_(table), report_(report), repair_(report.Repairing()) {}

// Only an active record is withdrawn, so a second call for the same slot does not lower the count
// twice.
void RecordCheck::Removed(uint32_t n) {
  if (!Active(n)) return;
  active_[n] = false;
  --activeCount_;
}

void RecordCheck::Run() {
  DataFile& data = table_.Data();
  const uint32_t slots = data.SlotCount();
  // Indexed by 1-based slot number, with slot 0 unused; for deleted records, links_ holds the next
  // free record taken from the record-number field.
  active_.assign(size_t(slots) + 1, false);
  deleted_.assign(size_t(slots) + 1, false);
  links_.assign(size_t(slots) + 1, 0);
  maxAutoInc_.assign(data.Fields().size(), INT64_MIN);
  // owner_ has one entry per BLOB block: 0 when no record uses it, 2 while it is on a chain being
  // walked, 1 when it is part of a sound BLOB; entry 0 is unused.
  if (BlobFile* blob = table_.Blob()) owner_.assign(size_t(blob->BlockCount()) + 1, 0);

  std::vector<uint8_t> rec(data.RecordLength());
  for (uint32_t n = 1; n <= slots; ++n) {
    int32_t id = 0;
    // A failure in one record is logged as unexpected and the pass moves on; id stays 0 when the
    // read itself failed.
    try {
      data.ReadRecordBytes(n, rec.data());
      id = GetI32(rec.data() + kRecordIdOffset);
      CheckRecord(n, rec);
    } catch (const std::exception& e) {
      const auto* engine = dynamic_cast<const EngineError*>(&e);
      report_.UnexpectedError(engine ? engine->Message() : e.what(), n, id);
    }
    report_.Advance(n, slots);
  }
  // These need the whole pass first: every valid identifier in ids_, every deleted slot and every
  // owned block.
  Renumber();
  CheckRecordChain();
  CheckBlobChain();
  CheckCounters();
}

void RecordCheck::CheckRecord(uint32_t n, std::vector<uint8_t>& rec) {
  DataFile& data = table_.Data();
  const auto& fields = data.Fields();
  const bool hasBlobs = data.Header().BlobFieldCount > 0;
  const int32_t id = GetI32(rec.data() + kRecordIdOffset);
  const uint32_t recordNo = GetU32(rec.data() + kRecordNoOffset);
  const TMD5Digest hash = ComputeRecordHash(fields, rec.data(), rec.size(), hasBlobs);
  // Computed from the bytes as read, before anything below changes them.
  const bool hashRight = std::memcmp(hash.data(), rec.data() + kRecordHashOffset, hash.size()) == 0;
  bool changed = false;

  uint8_t status = rec[kRecordStatusOffset];
  if (status != kRecordActive && status != kRecordDeleted) {
    // An unknown status is settled as active only when the record number matches the slot and the
    // checksum is right: slot 7 holding number 7 with a right hash stays active, and anything else
    // is marked deleted. Verification carries on with this choice but never writes it.
    status = recordNo == n && hashRight ? kRecordActive : kRecordDeleted;
    report_.Fault(Where(n) + "status byte " + std::to_string(rec[kRecordStatusOffset]) +
                      " is neither active nor deleted",
                  Where(n) + "status byte " + std::to_string(rec[kRecordStatusOffset]) +
                      " is neither active nor deleted, " +
                      (status == kRecordActive ? "record kept" : "record marked deleted") + ", error fixed",
                  repair_);
    if (repair_) {
      rec[kRecordStatusOffset] = status;
      changed = true;
      ++statusFixes_;
    }
  }
  if (status == kRecordDeleted) {
    deleted_[n] = true;
    // In a deleted record the record-number field is its link to the next free record, which
    // CheckRecordChain follows.
    links_[n] = recordNo;
    if (changed) data.WriteRecord(n, rec.data());
    return;
  }

  active_[n] = true;
  ++activeCount_;
  if (recordNo != n) {
    report_.Fault(Where(n) + "record number " + std::to_string(recordNo) + " does not match its place",
                  repair_);
    // The buffer is corrected in both modes, but only repair writes it back at the end.
    PutU32(rec.data() + kRecordNoOffset, n);
    changed = true;
  }
  // An identifier must be positive and not already taken by an earlier slot. For a duplicate, the
  // later holder is the one renumbered, and only accepted identifiers raise maxId_.
  if (id <= 0 || !ids_.insert(id).second) {
    report_.InvalidRecordId(n, id, repair_);
    renumber_.push_back(n);
  } else {
    maxId_ = std::max(maxId_, id);
  }

  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (f.IsBlob()) {
      int32_t block = GetBlobBlock(f, rec.data());
      int32_t signature = GetBlobSignature(f, rec.data());
      // Block 0 is an empty BLOB field, so there is nothing to check.
      if (block == 0) continue;
      if (BlobChainSound(block, signature)) {
        if (ContentReadable(f, block, signature, n)) {
          maxBlobSignature_ = std::max(maxBlobSignature_, signature);
          continue;
        }
        // Emptied below: its blocks go to the free chain like any unowned one.
        for (int32_t b : chainBlocks_) owner_[size_t(b)] = 0;
      }
      report_.InvalidBlobOffset(n, id, repair_);
      // The content cannot be read back whole, so the field is emptied
      // the way an emptied blob is stored.
      PutBlobRef(f, rec.data(), 0, 0, false);
      changed = true;
    } else if (f.IsAutoInc() && !FieldIsNull(f, rec.data())) {
      // Null values are skipped; the maximum for each field is compared with LastAutoIncID in
      // CheckCounters.
      maxAutoInc_[i] = std::max<int64_t>(maxAutoInc_[i], GetFieldInt(f, rec.data()));
    }
  }

  if (!hashRight) {
    report_.InvalidChecksum(n, id, repair_);
    // The stored checksum is replaced by the one computed on entry.
    std::memcpy(rec.data() + kRecordHashOffset, hash.data(), hash.size());
    changed = true;
  }
  if (changed && repair_) data.WriteRecord(n, rec.data());
}

bool RecordCheck::BlobChainSound(int32_t first, int32_t signature) {
  BlobFile* blob = table_.Blob();
  // owner_ is sized only when a BLOB file is open; signature 0 is what free blocks carry (see
  // CheckBlobChain), so it cannot start a stored BLOB.
  if (!blob || first < 1 || first > blob->BlockCount() || signature == 0) return false;
  const int32_t dataBytes = blob->DataBytesPerBlock();
  std::vector<int32_t> chain;
  // Undoes the marks of this walk, so the blocks of a rejected chain count as unowned.
  auto release = [&] {
    for (int32_t b : chain) owner_[size_t(b)] = 0;
    return false;
  };
  int32_t cur = first, prev = 0, total = 0;
  int64_t blocksNeeded = 1;
  try {
  for (int64_t i = 0;; ++i) {
    // A block already owned by another BLOB (1) or met earlier on this walk (2) ends it, so shared
    // blocks and loops are caught without a step limit.
    if (cur < 1 || cur > blob->BlockCount() || owner_[size_t(cur)] != 0) return release();
    owner_[size_t(cur)] = 2;
    chain.push_back(cur);
    TBlockHeader h = blob->ReadBlockHeader(cur);
    if (i == 0) {
      if (h.TotalLength < 0) return release();
      total = h.TotalLength;
      // The first block's total length fixes the chain: with 100 data bytes per block, 250 bytes
      // need 3 blocks holding 100, 100 and 50; a length of 0 still takes one block.
      blocksNeeded = std::max<int64_t>(1, (int64_t(total) + dataBytes - 1) / dataBytes);
    }
    const bool last = i + 1 == blocksNeeded;
    const int64_t length = last ? int64_t(total) - i * dataBytes : dataBytes;
    // Every block must repeat the signature and total, point back to the block before it, and
    // carry its expected share of the bytes.
    if (h.Signature != signature || h.PrevNumber != prev || h.TotalLength != total || h.Length != length)
      return release();
    if (last) {
      // A link beyond the last expected block rejects the chain.
      if (h.NextNumber != 0) return release();
      break;
    }
    prev = cur;
    cur = h.NextNumber;
  }
  } catch (const EngineError&) {
    return release();
  }
  for (int32_t b : chain) owner_[size_t(b)] = 1;
  chainBlocks_ = std::move(chain);
  return true;
}

bool RecordCheck::ContentReadable(const TFieldDefinition& f, int32_t first, int32_t signature,
                                  uint32_t n) {
  // A compressed content must also inflate: a damaged stream makes the
  // field as unreadable as a broken chain. Plain content has nothing to check.
  if (f.Compression == 0) return true;
  std::vector<uint8_t> content;
  size_t after = 0;
  try {
    // Any result other than kOk, or an error while reading, makes the field unreadable.
    if (table_.Blob()->Read(first, signature, f.Compression, content, &after) !=
        BlobFile::ReadResult::kOk)
      return false;
  } catch (const EngineError&) {
    return false;
  }
  // The content is whole; what another writer stored after the stream is
  // worth a note, not a repair.
  if (after > 0)
    report_.Log(Where(n) + "BLOB field '" + f.FieldName + "': " + std::to_string(after) +
                " bytes after the end of the compressed data are ignored");
  return true;
}

void RecordCheck::Renumber() {
  if (renumber_.empty()) return;
  DataFile& data = table_.Data();
  // Above everything in use and everything handed out, so no identifier
  // comes back that a reader may still remember.
  int32_t next = std::max(maxId_, data.Header().LastRecordID);
  std::vector<uint8_t> rec(data.RecordLength());
  for (uint32_t n : renumber_) {
    // Verification leaves identifiers as they are; the faults were already logged in CheckRecord.
    if (!repair_) break;
    do {
      // Wraps to 1 past the top and skips identifiers in use: with maxId_ 40 and LastRecordID 45,
      // the first renumbered record gets 46.
      next = next >= INT32_MAX || next < 0 ? 1 : next + 1;
    } while (ids_.count(next));
    ids_.insert(next);
    data.ReadRecordBytes(n, rec.data());
    PutI32(rec.data() + kRecordIdOffset, next);
    data.WriteRecord(n, rec.data());
  }
  // The counter is only ever raised; after a wrap it keeps its higher value.
  if (repair_ && next > data.Header().LastRecordID) data.MutableHeader().LastRecordID = next;
}

void RecordCheck::CheckRecordChain() {
  DataFile& data = table_.Data();
  const uint32_t slots = data.SlotCount();
  uint32_t deletedCount = 0;
  for (uint32_t n = 1; n <= slots; ++n) deletedCount += deleted_[n] ? 1 : 0;
  std::vector<bool> onChain(size_t(slots) + 1, false);
  uint32_t visited = 0;
  bool sound = true;
  int64_t cur = data.Header().NextFreeRecord;
  while (cur != 0) {
    // Each step must land on a deleted slot not yet visited; a link out of range, to an active
    // slot, or back onto the chain (a loop) breaks it.
    if (cur < 1 || cur > int64_t(slots) || !deleted_[size_t(cur)] || onChain[size_t(cur)]) {
      report_.Fault("Data file: free record chain is broken at record # " + std::to_string(cur), repair_);
      sound = false;
      break;
    }
    onChain[size_t(cur)] = true;
    ++visited;
    cur = links_[size_t(cur)];
  }
  // A sound chain must also hold every deleted slot, not only some of them.
  if (sound && visited != deletedCount) {
    report_.Fault("Data file: " + std::to_string(deletedCount - visited) +
                      " deleted records are not on the free record chain",
                  repair_);
    sound = false;
  }
  if (sound || !repair_) return;
  std::vector<uint8_t> rec(data.RecordLength());
  uint32_t head = 0;
  // Walking from the last slot down links each deleted record to the next higher one: deleted
  // slots 3, 8 and 9 give 3 then 8 then 9 then 0 with head 3; no deleted slots give head 0.
  for (uint32_t n = slots; n >= 1; --n) {
    if (!deleted_[n]) continue;
    data.ReadRecordBytes(n, rec.data());
    PutU32(rec.data() + kRecordNoOffset, head);
    data.WriteRecord(n, rec.data());
    head = n;
  }
  data.MutableHeader().NextFreeRecord = int32_t(head);
}

void RecordCheck::CheckBlobChain() {
  BlobFile* blob = table_.Blob();
  if (!blob) return;
  const int32_t blocks = blob->BlockCount();
  int32_t unowned = 0;
  for (int32_t b = 1; b <= blocks; ++b) unowned += owner_[size_t(b)] == 0 ? 1 : 0;
  std::vector<bool> onChain(size_t(blocks) + 1, false);
  int32_t visited = 0;
  bool sound = true;
  int32_t cur = blob->Header().NextFreeBlock;
  while (cur != 0) {
    // A free block must be unowned, not yet visited, and carry signature 0 in its header.
    bool bad = cur < 1 || cur > blocks || owner_[size_t(cur)] != 0 || onChain[size_t(cur)];
    TBlockHeader h;
    if (!bad) {
      h = blob->ReadBlockHeader(cur);
      bad = h.Signature != 0;
    }
    if (bad) {
      report_.Fault("BLOB file: free block chain is broken at block " + std::to_string(cur), repair_);
      sound = false;
      break;
    }
    onChain[size_t(cur)] = true;
    ++visited;
    cur = h.NextNumber;
  }
  // Every block that no record owns must be on the chain; a count mismatch means some are missing.
  if (sound && visited != unowned) {
    report_.Fault("BLOB file: " + std::to_string(unowned - visited) +
                      " blocks are neither in a BLOB nor on the free block chain",
                  repair_);
    sound = false;
  }
  if (sound || !repair_) return;
  std::vector<int32_t> free;
  // Repair makes every unowned block free, in ascending block order.
  for (int32_t b = 1; b <= blocks; ++b)
    if (owner_[size_t(b)] == 0) free.push_back(b);
  blob->RebuildFreeChain(free);
}

void RecordCheck::CheckCounters() {
  DataFile& data = table_.Data();
  const TDataHeader& h = data.Header();
  // The header counter must be at least the highest valid identifier found.
  if (h.LastRecordID < maxId_) {
    report_.Fault("Invalid next available record ID of " + std::to_string(h.LastRecordID), repair_);
    if (repair_) data.MutableHeader().LastRecordID = maxId_;
  }
  // After 2147483647 the counter starts again at 1, so at the top it covers everything.
  int64_t maxAutoInc = INT64_MIN;
  for (int64_t v : maxAutoInc_) maxAutoInc = std::max(maxAutoInc, v);
  // maxAutoInc is the largest over all auto-increment fields; it stays INT64_MIN when none holds a
  // value, which never triggers this check.
  if (h.LastAutoIncID != INT32_MAX && maxAutoInc > h.LastAutoIncID) {
    report_.Fault("Invalid next available auto-increment value of " + std::to_string(h.LastAutoIncID), repair_);
    if (repair_) data.MutableHeader().LastAutoIncID = int32_t(maxAutoInc);
  }
  // maxBlobSignature_ counts only BLOBs whose chain and content both passed.
  if (h.BlobFieldCount > 0 && h.LastBlobSignature != INT32_MAX && maxBlobSignature_ > h.LastBlobSignature) {
    report_.Fault("Data file: last BLOB signature " + std::to_string(h.LastBlobSignature) +
                      " is below signature " + std::to_string(maxBlobSignature_) + " in use",
                  repair_);
    if (repair_) data.MutableHeader().LastBlobSignature = maxBlobSignature_;
  }
  // The count must match the records settled active in the pass, including those whose unknown
  // status became active.
  if (h.RecordCount < 0 || uint32_t(h.RecordCount) != activeCount_) {
    report_.Fault("Invalid total record count of " + std::to_string(h.RecordCount), repair_);
    if (repair_) data.MutableHeader().RecordCount = int32_t(activeCount_);
  }
  // Set and logged whenever repair settled an unknown status byte, even when the count already
  // matched.
  if (repair_ && statusFixes_ > 0) {
    data.MutableHeader().RecordCount = int32_t(activeCount_);
    report_.Log("Record count adjusted to reflect undeleted records");
  }
}

}  // namespace kv
