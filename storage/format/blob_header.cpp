/*
 * Converts the blob file header and the block header between structs and their little-endian
 * on-disk bytes at the fixed offsets of the layout. Encode and decode use the same offsets; the
 * block header writes all 18 bytes, so it needs no zeroing.
 */
#include "storage/format/blob_header.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

void TBlobHeader::EncodeTo(uint8_t* p) const {
  // Zeroing first leaves the unused bytes, 4..7 and 34..511, zero as the layout asks.
  std::memset(p, 0, kBlobHeaderSize);
  PutI32(p + 0, UpdateStamp);
  PutU8(p + 8, VersionNum);
  std::memcpy(p + 9, FileSignature.data(), 16);
  PutI32(p + 25, NextFreeBlock);
  PutI32(p + 29, NextEndingBlock);
  PutU8(p + 33, IsDirty);
}

TBlobHeader TBlobHeader::DecodeFrom(const uint8_t* p) {
  TBlobHeader h;
  h.UpdateStamp = GetI32(p + 0);
  h.VersionNum = GetU8(p + 8);
  std::memcpy(h.FileSignature.data(), p + 9, 16);
  h.NextFreeBlock = GetI32(p + 25);
  h.NextEndingBlock = GetI32(p + 29);
  h.IsDirty = GetU8(p + 33);
  return h;
}

void TBlockHeader::EncodeTo(uint8_t* p) const {
  PutI32(p + 0, PrevNumber);
  PutI32(p + 4, NextNumber);
  PutU16(p + 8, Length);
  PutI32(p + 10, Signature);
  PutI32(p + 14, TotalLength);
}

TBlockHeader TBlockHeader::DecodeFrom(const uint8_t* p) {
  TBlockHeader h;
  h.PrevNumber = GetI32(p + 0);
  h.NextNumber = GetI32(p + 4);
  h.Length = GetU16(p + 8);
  h.Signature = GetI32(p + 10);
  h.TotalLength = GetI32(p + 14);
  return h;
}

}  // namespace kv
