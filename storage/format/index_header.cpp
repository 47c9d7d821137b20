/*
 * Reads and writes the 512-byte index file header field by field at fixed offsets; EncodeTo
 * mirrors DecodeFrom.
 */
#include "storage/format/index_header.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

void TIndexHeader::EncodeTo(uint8_t* p) const {
  // Zeroing covers bytes 4..7 and 291..511, which no field writes.
  std::memset(p, 0, kIndexHeaderSize);
  PutI32(p + 0, UpdateStamp);
  PutU8(p + 8, VersionNum);
  std::memcpy(p + 9, FileSignature.data(), 16);
  PutI32(p + 25, NextFreePage);
  PutI32(p + 29, NextEndingPage);
  PutU8(p + 33, IndexCount);
  // Root pages go at 34..161 and second roots at 162..289.
  for (int i = 0; i < kIndexSlotCount; ++i) {
    PutI32(p + 34 + 4 * i, RootPages[i]);
    PutI32(p + 162 + 4 * i, DataRootPages[i]);
  }
  PutU8(p + 290, IsDirty);
}

TIndexHeader TIndexHeader::DecodeFrom(const uint8_t* p) {
  TIndexHeader h;
  h.UpdateStamp = GetI32(p + 0);
  h.VersionNum = GetU8(p + 8);
  std::memcpy(h.FileSignature.data(), p + 9, 16);
  h.NextFreePage = GetI32(p + 25);
  h.NextEndingPage = GetI32(p + 29);
  h.IndexCount = GetU8(p + 33);
  for (int i = 0; i < kIndexSlotCount; ++i) {
    h.RootPages[i] = GetI32(p + 34 + 4 * i);
    h.DataRootPages[i] = GetI32(p + 162 + 4 * i);
  }
  h.IsDirty = GetU8(p + 290);
  return h;
}

}  // namespace kv
