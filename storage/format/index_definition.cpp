/*
 * Reads and writes the 768-byte index definition slots, and builds the trimmed copy that a slot
 * keeps. EncodeTo and DecodeFrom mirror each other offset by offset. Stored yields the definition
 * with only the kept members, ready to be encoded into a slot.
 */
#include "storage/format/index_definition.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

void TIndexDefinition::EncodeTo(uint8_t* p) const {
  // Zeroing leaves bytes 518..767 empty.
  std::memset(p, 0, kIndexDefinitionSize);
  PutPString(p + 0, kMaxIndexNameLength, IndexName);
  PutU16(p + 61, KeySize);
  PutU8(p + 63, KeyForeign);
  PutU8(p + 64, KeyForeignRule);
  PutPString(p + 65, 60, KeyForeignTable);
  PutU8(p + 126, KeyDescending);
  PutU8(p + 127, KeyCaseInsensitive);
  PutU8(p + 128, KeyUnique);
  PutU8(p + 129, KeyCompressionType);
  PutU8(p + 130, KeyFieldCount);
  // Both per-key-field arrays are written for all 128 entries, used or not: flags at 131..258 and
  // field numbers at 259..514.
  for (int i = 0; i < kMaxKeyFields; ++i) {
    PutU8(p + 131 + i, KeyDescendingFields[i]);
    PutU16(p + 259 + 2 * i, KeyFields[i]);
  }
  PutU8(p + 515, NoKeyStatistics);
  PutU8(p + 516, IndexChanged);
  PutU8(p + 517, RemoveIndex);
}

TIndexDefinition TIndexDefinition::DecodeFrom(const uint8_t* p) {
  TIndexDefinition d;
  d.IndexName = GetPString(p + 0, kMaxIndexNameLength);
  d.KeySize = GetU16(p + 61);
  d.KeyForeign = GetU8(p + 63);
  d.KeyForeignRule = GetU8(p + 64);
  d.KeyForeignTable = GetPString(p + 65, 60);
  d.KeyDescending = GetU8(p + 126);
  d.KeyCaseInsensitive = GetU8(p + 127);
  d.KeyUnique = GetU8(p + 128);
  d.KeyCompressionType = GetU8(p + 129);
  d.KeyFieldCount = GetU8(p + 130);
  for (int i = 0; i < kMaxKeyFields; ++i) {
    d.KeyDescendingFields[i] = GetU8(p + 131 + i);
    d.KeyFields[i] = GetU16(p + 259 + 2 * i);
  }
  // The in-memory change flags are read back as stored.
  d.NoKeyStatistics = GetU8(p + 515);
  d.IndexChanged = GetU8(p + 516);
  d.RemoveIndex = GetU8(p + 517);
  return d;
}

TIndexDefinition TIndexDefinition::Stored() const {
  TIndexDefinition d;
  // Cuts the name to 60 bytes so it fits its length-prefixed place.
  d.IndexName = IndexName.substr(0, kMaxIndexNameLength);
  d.KeySize = KeySize;
  d.KeyDescending = KeyDescending;
  d.KeyCaseInsensitive = KeyCaseInsensitive;
  d.KeyUnique = KeyUnique;
  d.KeyCompressionType = KeyCompressionType;
  d.KeyFieldCount = KeyFieldCount;
  d.KeyFields = KeyFields;
  d.KeyDescendingFields = KeyDescendingFields;
  d.NoKeyStatistics = NoKeyStatistics;
  return d;
}

}  // namespace kv
