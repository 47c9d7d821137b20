// TIndexDefinition: one 768-byte index definition slot. The index file holds
// 32 of them as one block (one encrypted buffer) right after the header:
// slot 0 the primary index, 1..30 secondary indexes, 31 the full-text index.
//
//   Offset Size  Field
//   0      61    IndexName            length-prefixed, at most 60; empty for the primary
//   61     2     KeySize              bytes of one key
//   63     1     KeyForeign           reserved, 0
//   64     1     KeyForeignRule       reserved, 0
//   65     61    KeyForeignTable      reserved, empty
//   126    1     KeyDescending        1 = the index as a whole descends
//   127    1     KeyCaseInsensitive   1 = NOCASE: string keys upper-cased
//   128    1     KeyUnique            1 = unique (the primary index always is)
//   129    1     KeyCompressionType   TIndexCompression of the leaf pages
//   130    1     KeyFieldCount        key fields in use
//   131    128   KeyDescendingFields  per key field: 1 = sorts descending
//   259    256   KeyFields            128 x uint16 field numbers, key order
//   515    1     NoKeyStatistics      1 = node entries carry no key counts
//   516    1     IndexChanged         0 on disk
//   517    1     RemoveIndex          0 on disk
//   518    250   EmptySpace           zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

constexpr size_t kIndexDefinitionSize = 768;
constexpr int kIndexDefinitionSlots = 32;
constexpr size_t kIndexDefinitionsOffset = 512;
constexpr size_t kIndexDefinitionsSize = kIndexDefinitionSize * kIndexDefinitionSlots;   // 24576
constexpr uint64_t kIndexPagesOffset = kIndexDefinitionsOffset + kIndexDefinitionsSize;  // 25088
constexpr int kPrimaryIndexSlot = 0;
constexpr int kMaxSecondaryIndexes = 30;
constexpr int kFullTextIndexSlot = 31;
constexpr int kMaxKeyFields = 128;
constexpr size_t kMaxIndexNameLength = 60;

enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3,
};

struct TIndexDefinition {
  std::string IndexName;
  uint16_t KeySize = 0;
  uint8_t KeyForeign = 0;
  uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;
  uint8_t KeyDescending = 0;
  uint8_t KeyCaseInsensitive = 0;
  uint8_t KeyUnique = 0;
  uint8_t KeyCompressionType = icNone;
  uint8_t KeyFieldCount = 0;
  std::array<uint8_t, kMaxKeyFields> KeyDescendingFields{};
  std::array<uint16_t, kMaxKeyFields> KeyFields{};
  uint8_t NoKeyStatistics = 0;
  uint8_t IndexChanged = 0;
  uint8_t RemoveIndex = 0;

  void EncodeTo(uint8_t* out) const;
  static TIndexDefinition DecodeFrom(const uint8_t* in);

  // What a slot keeps when a definition is stored in it: the name, KeySize,
  // the four flags at 126..129, the key fields with their descending flags
  // and NoKeyStatistics. Everything else (the reserved foreign-key members,
  // the in-memory change flags) starts from zero.
  TIndexDefinition Stored() const;

  bool InUse() const { return KeyFieldCount > 0; }
};

}  // namespace kv
