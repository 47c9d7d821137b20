// The two on-disk structures of a table's blob file: the file header and the
// header at the start of every block. Contents of BLOB, MEMO and GRAPHIC
// fields are kept as chains of fixed-size blocks behind the 512-byte header;
// block n (from 1) starts at 512 + (n - 1) * BlobBlockSize. The block size
// itself and the last signature handed out live in the data file header.
//
// TBlobHeader (512 bytes; encrypted as one buffer when the table is):
//
//   Offset Size  Field
//   0      4     UpdateStamp      change counter, +1 on every header write
//   4      4     EmptySpace1      zero
//   8      1     VersionNum       6
//   9      16    FileSignature    MD5 of the engine signature
//   25     4     NextFreeBlock    head of the free-block chain, 0 = none
//   29     4     NextEndingBlock  blocks in the file + 1 (1 in a new file)
//   33     1     IsDirty          modified flag as written; ignored on read
//   34     478   EmptySpace       zero
//
// A block is TBlockHeader followed by BlobBlockSize - 18 data bytes; the
// whole block is one encrypted buffer.
//
// TBlockHeader (18 bytes):
//
//   Offset Size  Field
//   0      4     PrevNumber   previous block of the same blob, 0 for the first
//   4      4     NextNumber   next block of the blob, 0 for the last; in a free
//                             block the next free block
//   8      2     Length       data bytes used in this block
//   10     4     Signature    signature of the owning blob
//   14     4     TotalLength  stored length of the whole blob (after compression)
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/format/data_header.h"
#include "storage/format/md5_digest.h"

namespace kv {

constexpr size_t kBlobHeaderSize = 512;
constexpr size_t kBlockHeaderSize = 18;

struct TBlobHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = kCurrentVersion;
  TMD5Digest FileSignature{};
  int32_t NextFreeBlock = 0;
  int32_t NextEndingBlock = 1;
  uint8_t IsDirty = 0;

  void EncodeTo(uint8_t* out) const;
  static TBlobHeader DecodeFrom(const uint8_t* in);
};

struct TBlockHeader {
  int32_t PrevNumber = 0;
  int32_t NextNumber = 0;
  uint16_t Length = 0;
  int32_t Signature = 0;
  int32_t TotalLength = 0;

  void EncodeTo(uint8_t* out) const;
  static TBlockHeader DecodeFrom(const uint8_t* in);
};

}  // namespace kv
