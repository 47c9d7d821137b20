/*
 * Serializes field definitions to and from their fixed 768-byte slots, and derives per-type facts
 * (value size in the record, allowed length, SQL type name) from the type and subtype codes.
 * EncodeTo and DecodeFrom mirror each other offset by offset, with text members going through the
 * length-prefixed string helpers.
 */
#include "storage/format/field_definition.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

void TFieldDefinition::EncodeTo(uint8_t* p) const {
  // Zeroing first leaves the unused gaps at 480..484 and from 486 zero, and pads each short
  // string.
  std::memset(p, 0, kFieldDefinitionSize);
  PutU16(p + 0, FieldNum);
  // A 60-character name takes 61 bytes with its length prefix, so Description starts at 63.
  PutPString(p + 2, 60, FieldName);
  PutPString(p + 63, 100, Description);
  PutU8(p + 164, DataType);
  PutU8(p + 165, SubType);
  PutU16(p + 166, Length);
  PutU8(p + 168, Decimals);
  PutU16(p + 169, DataSize);
  PutU8(p + 171, DataDecimals);
  PutU16(p + 172, Offset);
  PutU8(p + 174, Required);
  PutU8(p + 175, CharCase);
  PutPString(p + 176, 100, Minimum);
  PutPString(p + 277, 100, Maximum);
  PutPString(p + 378, 100, Default);
  PutU8(p + 479, Compression);
  PutU8(p + 485, Hidden);
}

TFieldDefinition TFieldDefinition::DecodeFrom(const uint8_t* p) {
  TFieldDefinition d;
  d.FieldNum = GetU16(p + 0);
  d.FieldName = GetPString(p + 2, 60);
  d.Description = GetPString(p + 63, 100);
  d.DataType = GetU8(p + 164);
  d.SubType = GetU8(p + 165);
  d.Length = GetU16(p + 166);
  d.Decimals = GetU8(p + 168);
  d.DataSize = GetU16(p + 169);
  d.DataDecimals = GetU8(p + 171);
  d.Offset = GetU16(p + 172);
  d.Required = GetU8(p + 174);
  d.CharCase = GetU8(p + 175);
  d.Minimum = GetPString(p + 176, 100);
  d.Maximum = GetPString(p + 277, 100);
  d.Default = GetPString(p + 378, 100);
  d.Compression = GetU8(p + 479);
  d.Hidden = GetU8(p + 485);
  return d;
}

uint16_t ComputeDataSize(uint8_t dataType, uint8_t subType, uint16_t length) {
  switch (dataType) {
    // One extra byte per string value: VARCHAR(20) needs 21 bytes and WIDECHAR(20) needs 41.
    case ftString: return uint16_t(subType == fstWideChar ? 2 * length + 1 : length + 1);
    case ftDate: return 4;
    case ftBlob: return 8;
    case ftBoolean: return 2;
    case ftSmallInt: return 2;
    case ftInteger: return 4;
    case ftFloat: return 8;
    case ftDecimal: return 34;
    // Byte types use their length as is, with no extra byte.
    case ftBytes: return length;
    case ftTime: return 4;
    case ftTimestamp: return 8;
    case ftWord: return 2;
    case ftVarBytes: return length;
    case ftLargeInt: return 8;
    default: return 0;
  }
}

bool LengthValidFor(uint8_t dataType, uint8_t subType, uint16_t length) {
  // Wide strings allow half as many characters, so a WIDECHAR(256) value takes 513 bytes, the same
  // as VARCHAR(512).
  if (dataType == ftString) return length >= 1 && length <= (subType == fstWideChar ? 256 : 512);
  if (dataType == ftBytes || dataType == ftVarBytes) return length >= 1 && length <= 512;
  return length == 0;
}

std::string SqlTypeName(const TFieldDefinition& d) {
  auto n = std::to_string(d.Length);
  switch (d.DataType) {
    case ftString:
      if (d.SubType == fstFixedChar) return "CHAR(" + n + ")";
      if (d.SubType == fstWideChar) return "WIDECHAR(" + n + ")";
      // GUID ignores Length.
      if (d.SubType == fstGuid) return "GUID";
      return "VARCHAR(" + n + ")";
    case ftDate: return "DATE";
    case ftBlob:
      if (d.SubType == fstMemo) return "MEMO";
      if (d.SubType == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case ftBoolean: return "BOOLEAN";
    case ftSmallInt: return "SMALLINT";
    case ftInteger: return d.SubType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case ftFloat: return d.SubType == fstMoney ? "MONEY" : "FLOAT";
    // Precision is not stored, so the name always carries 0 and then the scale.
    case ftDecimal: return "DECIMAL(0," + std::to_string(d.Decimals) + ")";
    case ftBytes: return "BYTES(" + n + ")";
    case ftTime: return "TIME";
    case ftTimestamp: return "TIMESTAMP";
    case ftWord: return "WORD";
    case ftVarBytes: return "VARBYTES(" + n + ")";
    case ftLargeInt: return "LARGEINT";
    default: return "UNKNOWN";
  }
}

}  // namespace kv
