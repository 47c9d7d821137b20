// Field values inside a record buffer. Record layout:
//
//   Offset Size  Content
//   0      1     status: 0 active, 1 deleted (slot on the free chain)
//   1      4     RecordNo: own number when active, next free slot when deleted
//   5      4     RecordID (system field 65535)
//   9      16    RecordHash (system field 65534): MD5 of bytes 25..end
//   25     ...   per field: null-flag byte (1 = value present) + DataSize bytes
//   ...          zero padding to RecordLength
//
// The Put functions apply the storage rules (trailing blanks, character
// case, empty string stored as null, booleans normalised); they do not check
// minimum, maximum or required, which the table does when a record is posted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/format/field_definition.h"
#include "storage/format/md5_digest.h"

namespace kv {

constexpr size_t kRecordStatusOffset = 0;
constexpr size_t kRecordNoOffset = 1;
constexpr size_t kRecordIdOffset = 5;
constexpr size_t kRecordHashOffset = 9;
constexpr uint8_t kRecordActive = 0;
constexpr uint8_t kRecordDeleted = 1;

// Assigns Offset, DataSize and DataDecimals to each definition and returns
// the record length (rounded up to a multiple of 8).
uint32_t LayoutFields(std::vector<TFieldDefinition>& fields);

bool FieldIsNull(const TFieldDefinition& def, const uint8_t* rec);
void SetFieldNull(const TFieldDefinition& def, uint8_t* rec);

// Text of string fields (types 1); raw bytes for BYTES/VARBYTES.
std::string GetFieldText(const TFieldDefinition& def, const uint8_t* rec);
// The same text of a one-byte string field as a view into `rec` (not for
// WIDECHAR, whose text must be converted); empty for NULL.
std::string_view FieldTextView(const TFieldDefinition& def, const uint8_t* rec);
void PutFieldText(const TFieldDefinition& def, uint8_t* rec, std::string_view text);
std::string GetFieldBytes(const TFieldDefinition& def, const uint8_t* rec);
void PutFieldBytes(const TFieldDefinition& def, uint8_t* rec, std::string_view bytes);
// Integral types (BOOLEAN, SMALLINT, WORD, INTEGER, AUTOINC, LARGEINT, DATE, TIME).
int64_t GetFieldInt(const TFieldDefinition& def, const uint8_t* rec);
void PutFieldInt(const TFieldDefinition& def, uint8_t* rec, int64_t v);
// FLOAT, MONEY, TIMESTAMP (whole milliseconds); also DECIMAL (false when the
// value cannot be stored, see PutFieldDecimal) and the integral types.
double GetFieldFloat(const TFieldDefinition& def, const uint8_t* rec);
bool PutFieldFloat(const TFieldDefinition& def, uint8_t* rec, double v);
// DECIMAL from text (exponents allowed) or a number, rounded to the field's
// places. False, with the field left as it was, for text that is not a
// number, a value that is not finite or one of more than 64 digits.
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, std::string_view text);
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, double v);
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, int64_t v);
std::string GetFieldDecimal(const TFieldDefinition& def, const uint8_t* rec);
// BLOB: the first block number and signature after the null-flag byte.
int32_t GetBlobBlock(const TFieldDefinition& def, const uint8_t* rec);
int32_t GetBlobSignature(const TFieldDefinition& def, const uint8_t* rec);
void PutBlobRef(const TFieldDefinition& def, uint8_t* rec, int32_t block, int32_t signature,
                bool present);

// The value of any field as text (the form kvtable prints, and the form
// default/minimum/maximum texts compare against). Null gives "".
std::string FieldAsText(const TFieldDefinition& def, const uint8_t* rec);

// MD5 of the field area; with BLOB fields present every BLOB and hidden
// field is zeroed in a copy first, so blob rewrites do not change it.
TMD5Digest ComputeRecordHash(const std::vector<TFieldDefinition>& fields, const uint8_t* rec,
                             size_t recordLength, bool hasBlobFields);

// Puts a value given as text (the forms FieldAsText prints; booleans also
// as 1/0); an empty text makes the field null. False when the text does not
// fit the type.
bool PutFieldFromText(const TFieldDefinition& def, uint8_t* rec, std::string_view text);

// Default, minimum and maximum texts. Besides the forms below, a non-text
// field's text may come in single quotes, as another writer of the format
// leaves it; the quotes are no part of the value.
//
// Whether a default/minimum/maximum text is acceptable for the field's type.
bool ConstraintTextValid(const TFieldDefinition& def, std::string_view text);
// The form a valid text is stored in: dates as yyyy-mm-dd, times as
// hh:mm:ss.zzz, date-times as both joined by a blank, CURRENT_ keywords in
// capitals, quotes removed; text of string and byte fields as it stands.
std::string CanonicalConstraintText(const TFieldDefinition& def, std::string_view text);
// Puts a default text into the record (CURRENT_DATE and friends resolved now).
void PutDefaultValue(const TFieldDefinition& def, uint8_t* rec);
// Compares the field's value with a minimum/maximum text: <0, 0, >0.
int CompareWithConstraint(const TFieldDefinition& def, const uint8_t* rec, std::string_view text);

}  // namespace kv
