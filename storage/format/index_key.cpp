/*
 * Turns a record's key fields into fixed-width keys whose unsigned byte order is the index order,
 * and compares such keys. KeyLayout::Make resolves an index definition once into record offsets,
 * key offsets and encoded sizes per field. Build writes a flag byte and a sortable encoding for
 * each field, then the RecordID suffix of a non-unique index. Compare walks the same offsets with
 * memcmp, inverting descending fields. CompareKeys and PartialKeyLength recompute those offsets
 * from the definition alone, so they must keep Make's rule of one flag byte plus KeyEncodedSize
 * per field.
 */
#include "storage/format/index_key.h"

#include <cstring>
#include <limits>
#include <optional>

#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/win1252_case.h"
#include "storage/format/win1252_text.h"

namespace kv {

uint16_t KeyEncodedSize(const TFieldDefinition& field) {
  // DECIMAL is keyed as the int64 that DecimalToTenThousandths produces, so its key width is 8
  // whatever its DataSize.
  return field.DataType == ftDecimal ? 8 : field.DataSize;
}

void EncodeInt16Key(int16_t v, uint8_t* out) {
  // Flipping the sign bit maps the signed range onto unsigned order: -32768 becomes 0x0000, -1
  // becomes 0x7FFF, 0 becomes 0x8000 and 32767 becomes 0xFFFF.
  PutBE(out, uint16_t(v) ^ 0x8000u, 2);
}
void EncodeUInt16Key(uint16_t v, uint8_t* out) {
  PutBE(out, v, 2);
}
void EncodeInt32Key(int32_t v, uint8_t* out) {
  PutBE(out, uint32_t(v) ^ 0x80000000u, 4);
}
void EncodeInt64Key(int64_t v, uint8_t* out) {
  PutBE(out, uint64_t(v) ^ (uint64_t(1) << 63), 8);
}

void EncodeDoubleKey(double v, uint8_t* out) {
  uint64_t bits;
  // Setting the sign bit lifts every non-negative value above all negatives. Inverting a negative
  // reverses its magnitude order: -2.0 (0xC000...) becomes 0x3FFF... and -1.0 (0xBFF0...) becomes
  // 0x400F..., so -2.0 sorts first.
  std::memcpy(&bits, &v, 8);
  // -0.0 compares >= 0 and so encodes like +0.0.
  bits = v >= 0 ? bits | (uint64_t(1) << 63) : ~bits;
  PutBE(out, bits, 8);
}

int64_t DecimalToTenThousandths(const uint8_t* value) {
  // Precision is capped at 64, the nibbles that 32 BCD bytes hold. Places take the low six bits,
  // bit 0x80 is the sign, and a nibble above 9 is read as 9.
  int precision = value[0] > 64 ? 64 : value[0];
  int places = value[1] & 0x3F;
  bool negative = (value[1] & 0x80) != 0;
  auto digit = [&](int i) {
    int nibble = (i % 2 == 0) ? value[2 + i / 2] >> 4 : value[2 + i / 2] & 0x0F;
    return nibble > 9 ? 9 : nibble;
  };
  // Digit i stands for 10^(precision - places - 1 - i); in ten-thousandths
  // that is 10^(precision - places + 3 - i), so the digits before index
  // precision - places + 4 are kept and the one at that index rounds.
  const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
  // Example: precision 5, places 2 and digits 12345 (123.45) give kept 7, so all five digits are
  // pushed and then two zeros, giving 1234500. Precision 8, places 6 and digits 12345678 give kept
  // 6, so 123456 is kept and digit 6 (a 7) rounds it to 123457.
  int kept = precision - places + 4;
  uint64_t result = 0;
  bool saturated = false;
  auto push = [&](int d) {
    if (saturated) return;
    // result * 10 + d exceeds the limit exactly when result > (limit - d) / 10. From then on the
    // magnitude stays at INT64_MAX and later digits are ignored.
    if (result > (limit - uint64_t(d)) / 10) {
      saturated = true;
      result = limit;
    } else {
      result = result * 10 + uint64_t(d);
    }
  };
  for (int i = 0; i < precision && i < kept; ++i) push(digit(i));
  for (int i = places; i < 4; ++i) push(0);  // fewer than four decimals: scale up
  // Rounding applies only when digits were cut off (kept < precision), and kept >= 0 keeps digit()
  // inside the value. A negative kept leaves result 0. The magnitude is rounded before the sign is
  // applied, so halves round away from zero.
  if (!saturated && kept >= 0 && kept < precision && digit(kept) >= 5) {
    if (result == limit)
      saturated = true;
    else
      ++result;
  }
  return negative ? -int64_t(result) : int64_t(result);
}

KeyLayout KeyLayout::Make(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                          const std::string& tableName, const std::string& indexName) {
  if (def.KeyFieldCount == 0 || def.KeyFieldCount > kMaxKeyFields)
    throw EngineError(err::kIndexLimits, {tableName});
  KeyLayout layout;
  layout.unique_ = def.KeyUnique != 0;
  layout.caseInsensitive_ = def.KeyCaseInsensitive != 0;
  size_t offset = 0;
  for (int i = 0; i < def.KeyFieldCount; ++i) {
    KeyField kf;
    kf.fieldNum = def.KeyFields[i];
    kf.descending = def.KeyDescendingFields[i] != 0;
    // RecordID has no null-flag byte in the record and is always keyed as a present INTEGER, which
    // Build reads at kRecordIdRecordOffset.
    if (kf.fieldNum == kRecordIdFieldNum) {
      kf.isRecordId = true;
      kf.dataType = ftInteger;
      kf.recordOffset = kRecordIdRecordOffset;
      kf.dataSize = 4;
      kf.encodedSize = 4;
    } else {
      if (kf.fieldNum == 0 || kf.fieldNum > fields.size())
        throw EngineError(err::kInvalidIndexFieldNumber,
                          {std::to_string(kf.fieldNum), indexName, tableName});
      const TFieldDefinition& f = fields[kf.fieldNum - 1];
      // Besides BLOBs, a field whose KeyEncodedSize is 0 is refused.
      if (f.DataType == ftBlob || KeyEncodedSize(f) == 0)
        throw EngineError(err::kInvalidIndexField, {f.FieldName, indexName, tableName});
      kf.dataType = f.DataType;
      kf.subType = f.SubType;
      kf.recordOffset = f.Offset;
      kf.dataSize = f.DataSize;
      kf.encodedSize = KeyEncodedSize(f);
    }
    // Each field takes its flag byte plus encodedSize, and offsets must fit keyOffset's uint16.
    // Example: INTEGER then SMALLINT gives key offsets 0 and 5 and a key of 8 bytes, or 12 bytes
    // with the suffix of a non-unique index.
    kf.keyOffset = uint16_t(offset);
    offset += 1 + size_t(kf.encodedSize);
    if (offset > 0xFFFF) throw EngineError(err::kInvalidKeySize, {indexName, tableName});
    layout.fields_.push_back(kf);
  }
  layout.keySize_ = offset + (layout.unique_ ? 0 : kKeySuffixSize);
  return layout;
}

namespace {

void EncodeString(const KeyField& kf, bool upper, const uint8_t* src, uint8_t* out) {
  if (kf.subType == fstWideChar) {
    // Two-byte characters: the text ends at the first zero character. A
    // case-insensitive key folds the characters Windows-1252 holds by its
    // case mapping (so "\x9a" and "\x8a", stored as U+0161 and U+0160,
    // meet); a character that does not change keeps its unit.
    for (size_t i = 0; i + 1 < kf.dataSize; i += 2) {
      uint16_t unit = uint16_t(src[i] | src[i + 1] << 8);
      if (unit == 0) break;
      if (upper) {
        std::optional<uint8_t> byte = CodePointToWin1252(unit);
        if (byte && UpperByte(*byte) != *byte)
          unit = uint16_t(Win1252ToCodePoint(UpperByte(*byte)));
      }
      out[i] = uint8_t(unit);
      out[i + 1] = uint8_t(unit >> 8);
    }
    return;
  }
  // Narrow strings stop at their first zero byte, and the rest of the encoding keeps the zeros
  // Build wrote.
  for (size_t i = 0; i < kf.dataSize && src[i] != 0; ++i)
    out[i] = upper ? UpperByte(src[i]) : src[i];
}

}  // namespace

void KeyLayout::Build(const uint8_t* record, int32_t recordId, uint8_t* out) const {
  // Null fields, string padding and a unique index's absent suffix all rely on this zeroing.
  std::memset(out, 0, keySize_);
  for (const KeyField& kf : fields_) {
    uint8_t* flag = out + kf.keyOffset;
    uint8_t* enc = flag + 1;
    const uint8_t* src;
    if (kf.isRecordId) {
      src = record + kf.recordOffset;
    } else {
      if (record[kf.recordOffset] == 0) continue;  // null: flag 0, encoding zero
      src = record + kf.recordOffset + 1;
    }
    *flag = 1;
    switch (kf.dataType) {
      case ftDate:
      case ftInteger:
      case ftTime:
        EncodeInt32Key(GetI32(src), enc);
        break;
      case ftSmallInt:
        EncodeInt16Key(GetI16(src), enc);
        break;
      case ftBoolean:
      case ftWord:
        EncodeUInt16Key(GetU16(src), enc);
        break;
      case ftLargeInt:
        EncodeInt64Key(GetI64(src), enc);
        break;
      case ftDecimal:
        EncodeInt64Key(DecimalToTenThousandths(src), enc);
        break;
      case ftFloat:
      case ftTimestamp:
        EncodeDoubleKey(GetF64(src), enc);
        break;
      case ftString:
        EncodeString(kf, caseInsensitive_, src, enc);
        break;
      default:
        std::memcpy(enc, src, kf.encodedSize);
        break;
    }
  }
  if (!unique_) EncodeInt32Key(recordId, out + keySize_ - kKeySuffixSize);
}

std::vector<uint8_t> KeyLayout::Build(const uint8_t* record, int32_t recordId) const {
  std::vector<uint8_t> key(keySize_);
  Build(record, recordId, key.data());
  return key;
}

int KeyLayout::Compare(const uint8_t* a, const uint8_t* b, size_t n) const {
  // A field starting at or past n ends the comparison as equal, and a field cut by n compares only
  // its bytes below n, so partial-key prefixes can be ordered.
  if (n > keySize_) n = keySize_;
  for (const KeyField& kf : fields_) {
    if (kf.keyOffset >= n) return 0;
    size_t len = 1 + size_t(kf.encodedSize);
    if (kf.keyOffset + len > n) len = n - kf.keyOffset;
    int r = std::memcmp(a + kf.keyOffset, b + kf.keyOffset, len);
    // The flag byte is part of the memcmp, so in a descending field nulls sort after values.
    if (r != 0) return (r < 0) != kf.descending ? -1 : 1;
  }
  // The bytes after the last field, the RecordID suffix, compare ascending whatever the fields'
  // directions.
  size_t tail =
      fields_.empty() ? 0 : fields_.back().keyOffset + 1 + size_t(fields_.back().encodedSize);
  if (tail >= n) return 0;
  int r = std::memcmp(a + tail, b + tail, n - tail);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

// Encoded size of key field i, 0 when the table has no such field.
size_t FieldKeySize(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                    int i) {
  uint16_t num = def.KeyFields[size_t(i)];
  if (num == kRecordIdFieldNum) return 4;
  if (num == 0 || num > fields.size()) return 0;
  return KeyEncodedSize(fields[num - 1]);
}

}  // namespace

int CompareKeys(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                const uint8_t* a, const uint8_t* b, size_t n) {
  size_t offset = 0;
  int count = def.KeyFieldCount > kMaxKeyFields ? kMaxKeyFields : def.KeyFieldCount;
  for (int i = 0; i < count && offset < n; ++i) {
    size_t enc = FieldKeySize(def, fields, i);
    if (enc == 0) break;
    size_t len = 1 + enc;
    if (offset + len > n) len = n - offset;
    int r = std::memcmp(a + offset, b + offset, len);
    if (r != 0) return (r < 0) != (def.KeyDescendingFields[size_t(i)] != 0) ? -1 : 1;
    offset += 1 + enc;
  }
  if (offset >= n) return 0;
  int r = std::memcmp(a + offset, b + offset, n - offset);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

size_t PartialKeyLength(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                        int fieldCount) {
  size_t len = 0;
  int count = def.KeyFieldCount > kMaxKeyFields ? kMaxKeyFields : def.KeyFieldCount;
  // fieldCount is clamped to the range from 0 to the key's field count. Example: INTEGER then
  // SMALLINT gives 5 for one field and 8 for two. A field the table lacks adds just its flag byte.
  if (fieldCount < count) count = fieldCount < 0 ? 0 : fieldCount;
  for (int i = 0; i < count; ++i) len += 1 + FieldKeySize(def, fields, i);
  return len;
}

}  // namespace kv
