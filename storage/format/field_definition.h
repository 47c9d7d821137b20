// TFieldDefinition: one 768-byte field definition of the data file, and the
// type codes shared by data file, index keys, SQL types and dataset fields.
//
//   Offset Size  Field
//   0      2     FieldNum       position from 1
//   2      61    FieldName      length-prefixed, at most 60 characters
//   63     101   Description
//   164    1     DataType       type code (FieldType)
//   165    1     SubType        FieldSubType, 0 when none
//   166    2     Length         characters / bytes for types 1, 9, 15; else 0
//   168    1     Decimals       scale, DECIMAL only
//   169    2     DataSize       bytes of the value in the record
//   171    1     DataDecimals   copy of Decimals
//   172    2     Offset         offset of the null-flag byte in the record
//   174    1     Required
//   175    1     CharCase       0 no change, 1 lower, 2 upper
//   176    101   Minimum        text, empty = none
//   277    101   Maximum
//   378    101   Default
//   479    1     Compression    zlib level of a BLOB field, 0 = none
//   480    5     -              zero on disk
//   485    1     Hidden
//   486    282   -              zero on disk
#pragma once

#include <cstdint>
#include <string>

namespace kv {

constexpr size_t kFieldDefinitionSize = 768;
constexpr size_t kRecordFieldsOffset = 25;  // after status, RecordNo, RecordID, RecordHash
constexpr uint16_t kRecordIdFieldNum = 65535;
constexpr uint16_t kRecordHashFieldNum = 65534;
constexpr int kMaxFields = 1024;
constexpr int kMaxBlobFields = 256;

enum FieldType : uint8_t {
  ftString = 1,
  ftDate = 2,
  ftBlob = 3,
  ftBoolean = 4,
  ftSmallInt = 5,
  ftInteger = 6,
  ftFloat = 7,
  ftDecimal = 8,
  ftBytes = 9,
  ftTime = 10,
  ftTimestamp = 11,
  ftWord = 12,
  ftVarBytes = 15,
  ftLargeInt = 18,
};

enum FieldSubType : uint8_t {
  fstNone = 0,
  fstMoney = 21,
  fstMemo = 22,
  fstGraphic = 26,
  fstAutoInc = 29,
  fstFixedChar = 31,
  // WIDECHAR(n): Length n, DataSize 2n + 1. Read as room for n two-byte
  // characters and a terminator: the text ends at the first zero character
  // or after n characters, and the last byte stays zero.
  fstWideChar = 32,
  fstGuid = 50,
  fstRecordHash = 100,
};

enum TFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

struct TFieldDefinition {
  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;
  uint8_t Required = 0;
  uint8_t CharCase = fcNoChange;
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  uint8_t Compression = 0;
  uint8_t Hidden = 0;

  void EncodeTo(uint8_t* out) const;
  static TFieldDefinition DecodeFrom(const uint8_t* in);

  bool IsBlob() const { return DataType == ftBlob; }
  bool IsString() const { return DataType == ftString; }
  bool IsAutoInc() const { return DataType == ftInteger && SubType == fstAutoInc; }
};

// DataSize of a field by the type table; 0 for an unknown type code.
uint16_t ComputeDataSize(uint8_t dataType, uint8_t subType, uint16_t length);
// Whether Length is within the limits of its type (0 for unsized types).
bool LengthValidFor(uint8_t dataType, uint8_t subType, uint16_t length);
// The SQL type name, as "VARCHAR(20)" or "DECIMAL(0,2)".
std::string SqlTypeName(const TFieldDefinition& def);

}  // namespace kv
