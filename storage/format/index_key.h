// Index keys: building a key from a record buffer, the sortable encodings of
// the field types, KeySize, and key comparison for tables of locale 0.
//
// A key is KeySize bytes: for each key field in key order one null-flag byte
// (1 = value present, 0 = null) followed by the field's sortable encoding;
// a non-unique index appends the record's RecordID, encoded as an INTEGER, so
// that every key of the index is distinct. A null field leaves its encoding
// bytes zero; since its flag byte is 0 it sorts before every value anyway.
//
// Readings of our own where the format leaves a choice:
// - A table created without a primary key gets one on RecordID (field
//   number 65535) in slot 0: unique, one key field, KeySize 5. RecordID has
//   no null-flag byte in the record but is never null, so its key carries
//   flag 1 and the INTEGER encoding, like any present field.
// - NOCASE keys of locale 0 upper-case through the Windows-1252 mapping,
//   accented letters included (0xE9 -> 0xC9), as on the Windows systems the
//   tables come from, not through ASCII alone (see win1252_case.h).
//
// Sortable encodings (big-endian, so unsigned byte order is value order):
//   DATE, INTEGER, AUTOINC, TIME   4 bytes, top bit inverted
//   SMALLINT                       2 bytes, top bit inverted
//   BOOLEAN, WORD                  2 bytes
//   LARGEINT                       8 bytes, top bit inverted
//   DECIMAL                        ten-thousandths rounded to int64, as LARGEINT (8 bytes)
//   FLOAT, MONEY, TIMESTAMP        IEEE bits; >= 0: top bit set, < 0: all bits inverted
//   strings                        zero-terminated, zero-padded; upper-cased for NOCASE
//   BYTES, VARBYTES                stored bytes as they are
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/format/field_definition.h"
#include "storage/format/index_definition.h"

namespace kv {

constexpr size_t kRecordIdRecordOffset = 5;  // RecordID: int32 at record offset 5, no flag byte
constexpr uint16_t kKeySuffixSize = 4;       // RecordID suffix of a non-unique key

// Bytes a field's value takes inside a key (without its null-flag byte):
// the field's DataSize, except DECIMAL which is stored as 8.
uint16_t KeyEncodedSize(const TFieldDefinition& field);

void EncodeInt16Key(int16_t v, uint8_t* out);
void EncodeUInt16Key(uint16_t v, uint8_t* out);
void EncodeInt32Key(int32_t v, uint8_t* out);
void EncodeInt64Key(int64_t v, uint8_t* out);
void EncodeDoubleKey(double v, uint8_t* out);
// The 34-byte packed decimal (precision, sign/places, 32 bytes of BCD
// digits, high nibble first) as a count of ten-thousandths, rounded half away
// from zero and saturated at the int64 limits.
int64_t DecimalToTenThousandths(const uint8_t* value);

// One key field resolved against the table's field definitions.
struct KeyField {
  uint16_t fieldNum = 0;
  uint8_t dataType = 0;
  uint8_t subType = 0;
  bool isRecordId = false;    // the RecordID system field (65535)
  uint16_t recordOffset = 0;  // offset of the null-flag byte in the record
  uint16_t dataSize = 0;      // bytes of the value in the record
  uint16_t keyOffset = 0;     // offset of the null-flag byte in the key
  uint16_t encodedSize = 0;   // bytes of the value in the key
  bool descending = false;
};

// The key layout of one index: where each field goes, how keys are built
// and how they compare.
class KeyLayout {
 public:
  KeyLayout() = default;

  // Resolves the definition's key fields. Raises 10023 for a field number
  // the table does not have, 12292 for a field that cannot be indexed (BLOB)
  // and 9487 for no key fields or more than 128; indexName is the name used
  // in those messages. The resulting KeySize may exceed what a page can hold:
  // the caller checks it against the page size.
  static KeyLayout Make(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                        const std::string& tableName, const std::string& indexName);

  // KeySize as computed from the fields (may be above 65535 for absurd keys).
  size_t KeySize() const { return keySize_; }
  bool Unique() const { return unique_; }
  bool CaseInsensitive() const { return caseInsensitive_; }
  const std::vector<KeyField>& Fields() const { return fields_; }

  // Writes KeySize bytes to out. record is a record buffer of the table's
  // RecordLength; recordId fills the suffix of a non-unique key.
  void Build(const uint8_t* record, int32_t recordId, uint8_t* out) const;
  std::vector<uint8_t> Build(const uint8_t* record, int32_t recordId) const;

  // Orders a against b over their first n bytes (n <= KeySize): field by
  // field as unsigned bytes (flag byte and encoding), a descending field
  // inverting its result, the RecordID suffix ascending. Returns <0, 0, >0.
  int Compare(const uint8_t* a, const uint8_t* b, size_t n) const;
  int Compare(const uint8_t* a, const uint8_t* b) const { return Compare(a, b, keySize_); }

 private:
  std::vector<KeyField> fields_;
  size_t keySize_ = 0;
  bool unique_ = false;
  bool caseInsensitive_ = false;
};

// The same comparison straight from a definition and the table's fields,
// for callers that hold no KeyLayout (range bounds, exact-match checks).
// A key field the table does not have ends the field-wise part: the bytes
// from there on compare ascending.
int CompareKeys(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                const uint8_t* a, const uint8_t* b, size_t n);

// Bytes taken by the first fieldCount key fields (flag bytes included), the
// length of a partial key on those fields.
size_t PartialKeyLength(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields,
                        int fieldCount);

}  // namespace kv
