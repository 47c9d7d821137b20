// TIndexHeader: the first 512 bytes of a table's index file. Unlike the data
// file header it is encrypted (as one buffer) when the table has a password:
// the data file header already tells whether a password is needed.
//
//   Offset Size  Field
//   0      4     UpdateStamp      change counter, +1 on every header write
//   4      4     EmptySpace1      zero
//   8      1     VersionNum       6
//   9      16    FileSignature    MD5 of the engine signature
//   25     4     NextFreePage     head of the free-page chain, 0 = empty
//   29     4     NextEndingPage   pages in the file + 1
//   33     1     IndexCount       secondary indexes; slots 1..IndexCount in use
//   34     128   RootPages        32 x int32, root page per slot, 0 = empty index
//   162    128   DataRootPages    32 x int32, second root; only the full-text slot 31
//   290    1     IsDirty          modified flag as written
//   291    221   EmptySpace2      zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/format/md5_digest.h"

namespace kv {

constexpr size_t kIndexHeaderSize = 512;
constexpr int kIndexSlotCount = 32;

struct TIndexHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = 6;
  TMD5Digest FileSignature{};
  int32_t NextFreePage = 0;
  int32_t NextEndingPage = 1;
  uint8_t IndexCount = 0;
  std::array<int32_t, kIndexSlotCount> RootPages{};
  std::array<int32_t, kIndexSlotCount> DataRootPages{};
  uint8_t IsDirty = 0;

  void EncodeTo(uint8_t* out) const;
  static TIndexHeader DecodeFrom(const uint8_t* in);
};

}  // namespace kv
