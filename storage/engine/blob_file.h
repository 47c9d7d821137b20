// The blob file of one table: the contents of its BLOB, MEMO and GRAPHIC
// fields, each kept as a chain of fixed-size blocks (see blob_header.h for
// the layout). A record holds only the first block number and the blob's
// signature; the signature is repeated in every block, so a reader holding
// an old signature notices that another session rewrote the blob.
//
// Decisions of our own, which the record layer relies on:
//
// - Shrinking. Write reuses the existing chain from its first block, in
//   chain order, and returns the blocks it no longer needs to the free chain
//   at once, so a blob that shrinks gives its space back and the next write
//   of any blob reuses it before the file grows.
// - Emptying. Write with no bytes (after compression none are ever produced
//   for empty content) frees the whole chain and returns block 0. The record
//   layer then stores block 0, signature 0 and a null flag of 0: an empty
//   blob and a null blob look the same on disk, and no block is held for
//   either.
// - Free blocks. A freed block is rewritten with PrevNumber 0, Signature 0,
//   Length 0, TotalLength 0, zeroed data and NextNumber linking to the next
//   free block. Signature 0 is never handed out to a blob, so a first block
//   carrying it is not the head of a live chain: Write and Free refuse it
//   with 8963 instead of threading the free chain into itself (double free).
// - Compression. Any level above 0 deflates (levels above 9 as 9), because
//   Read inflates every blob whose field has a level above 0.
// - Damage. Every block number taken from the file is range-checked, every
//   followed block must point back to its predecessor through PrevNumber and
//   no chain may be longer than the file has blocks, so a damaged file raises
//   8963 (or 8711, 10029, 15002) and never loops. Write and Free walk the old
//   chain completely before changing anything, so a damaged chain raises
//   without leaving a half-rewritten blob behind.
// - Header check. On open and on reload the header's NextEndingBlock must
//   match the file size exactly: a size that is not a whole number of blocks
//   raises 8963, a block count that disagrees with NextEndingBlock or a free
//   chain head outside the file raises 8961.
//
// Not thread-safe; each open table owns one BlobFile and callers hold the
// table's locks around CheckForChanges, the operations and Flush.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/buffer_cache.h"
#include "storage/engine/file_system.h"
#include "storage/engine/read_guard.h"
#include "storage/format/blob_header.h"
#include "storage/format/table_password.h"

namespace kv {

class BlobFile {
 public:
  enum class ReadResult {
    kOk,       // out holds the content (empty for block 0)
    kChanged,  // the first block carries another signature: the blob was rewritten
  };

  // password may be nullptr (table not encrypted); it must outlive this
  // object. A block size below 64, above Engine().MaxTableBlobBufferSize or
  // with more data bytes than a block's Length can count raises 9498.
  BlobFile(std::string tableName, const TablePassword* password, int32_t blockSize);
  ~BlobFile();
  BlobFile(const BlobFile&) = delete;
  BlobFile& operator=(const BlobFile&) = delete;
  // Nothing is written on destruction: call Flush first. (After a rollback the
  // cached blocks are stale, and a destructor cannot report a failed write.)

  // Writes the header of a new, empty blob file (NextEndingBlock 1).
  void Create(std::unique_ptr<File> file);
  // Reads and checks the header: 12036 for a foreign signature or a file too
  // short for a header, 12035 for an older version, 8961/8963 when the block
  // count disagrees with the file size.
  void Open(std::unique_ptr<File> file);

  // Re-reads the header; when its stamp moved, takes it over, drops every
  // cached block and returns true. Call it with nothing unflushed: the file's
  // state wins over cached changes.
  bool CheckForChanges();
  // Drops cached blocks and re-reads the header without writing anything;
  // used after a rollback restored the file.
  void Reload();
  // Writes dirty blocks, then the header (stamp + 1) when anything changed
  // since the last flush: blocks alone count too, since other sessions drop
  // their cached blocks only when they see the stamp move.
  void Flush();
  void Sync() { file_->Sync(); }

  // Reads the blob whose first block and signature the record holds into
  // out, inflating it when compression is above 0. Stored bytes after the
  // end of the zlib stream are ignored; their count goes to
  // *bytesAfterStream when given (verification notes them).
  ReadResult Read(int32_t firstBlock, int32_t signature, uint8_t compression,
                  std::vector<uint8_t>& out, size_t* bytesAfterStream = nullptr);
  // Stores data (deflated when compression is above 0) under newSignature,
  // reusing the chain that starts at firstBlock (0 = none), and returns the
  // first block of the stored chain, or 0 when n is 0 (the chain is freed).
  // newSignature must not be 0 (std::invalid_argument); 9479 when the file
  // would outgrow the table's maximum size, 15001 when deflating fails.
  int32_t Write(int32_t firstBlock, int32_t newSignature, uint8_t compression, const uint8_t* data,
                size_t n);
  // Returns every block of the chain to the free chain; 0 does nothing. The
  // record's signature must stand in every block (8963 otherwise): a chain
  // that carries another one was handed out again and is not the record's to free.
  void Free(int32_t firstBlock, int32_t signature);

  // The header of block n (1 to BlockCount(), else 8963), for verification.
  TBlockHeader ReadBlockHeader(int32_t n);
  // Repair: makes exactly these blocks (each 1 to BlockCount()) the free
  // chain, in the given order, rewriting each as a free block.
  void RebuildFreeChain(const std::vector<int32_t>& blocks);

  const std::string& TableName() const { return tableName_; }
  const TBlobHeader& Header() const { return header_; }
  int32_t BlockSize() const { return blockSize_; }
  int32_t DataBytesPerBlock() const { return blockSize_ - int32_t(kBlockHeaderSize); }
  int32_t BlockCount() const { return header_.NextEndingBlock - 1; }
  File& GetFile() { return *file_; }
  // Block reads that miss the cache go through `guard` (nullptr: none).
  void SetReadGuard(ReadGuard* guard) { guard_ = guard; }

 private:
  uint64_t BlockOffset(int32_t n) const;
  void CheckBlockNumber(int32_t n) const;
  // Decoded block n through the cache; valid until the next cache insert.
  // On a miss, up to `readAhead` blocks from n on are read in one go and
  // cached, since a blob written at once lies in consecutive blocks.
  const BufferCache::Bytes& LoadBlock(int32_t n, size_t readAhead = 1);
  void StoreBlock(int32_t n, const TBlockHeader& h, const uint8_t* data, size_t len);
  void WriteBlock(uint32_t n, const BufferCache::Bytes& bytes);
  // Blocks first, first + 1, ... in one write.
  void WriteBlocks(uint32_t first, const std::vector<const BufferCache::Bytes*>& blocks);
  // Every block of the live chain from first, checked (and carrying
  // `signature`, when given), without changing anything.
  std::vector<int32_t> WalkChain(int32_t first, std::optional<int32_t> signature = std::nullopt);
  void PushFree(const std::vector<int32_t>& blocks, size_t from);
  // Reads and decrypts the header; 12036 when the file is too short for one.
  TBlobHeader ReadHeaderFromFile(File& file, uint64_t* fileSize) const;
  void CheckHeader(const TBlobHeader& h, uint64_t fileSize) const;
  void WriteHeader();
  [[noreturn]] void Corrupt() const;

  std::string tableName_;
  const TablePassword* password_;
  int32_t blockSize_;
  std::unique_ptr<File> file_;
  TBlobHeader header_;
  bool headerDirty_ = false;
  std::unique_ptr<BufferCache> cache_;
  // Consecutive blocks read straight from the file for blob reads while no
  // unwritten block is cached; emptied whenever a block changes. The first
  // read of a blob guesses several kilobytes, most of them other blobs'
  // blocks, so a block is decrypted (and cached) only when it is asked for.
  const uint8_t* WindowBlock(int32_t n, size_t readAhead, bool keep);
  std::vector<uint8_t> window_;
  std::vector<bool> windowTaken_;  // per block of the window: decrypted and cached
  int32_t windowFirst_ = 0;
  int32_t windowCount_ = 0;
  ReadGuard* guard_ = nullptr;
};

}  // namespace kv
