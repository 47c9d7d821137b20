/*
 * Reads and writes typed field values in a flat record buffer. Each field sits at its definition's
 * Offset as a null-flag byte followed by DataSize bytes of value. LayoutFields assigns those
 * offsets, and every getter and putter then reaches the value through Data, which skips the flag
 * byte. Most Put functions set the flag to 1 when they store a value, while the text putter stores
 * an empty result as null. Default, minimum and maximum texts are resolved through
 * ConstraintNumber, so validating, storing and comparing them share one parser per type.
 */
#include "storage/format/record_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "storage/format/byte_io.h"
#include "storage/format/date_time.h"
#include "storage/format/decimal_value.h"
#include "storage/format/win1252_case.h"
#include "storage/format/win1252_text.h"

namespace kv {

namespace {

// The value starts one byte past Offset; the byte at Offset itself is the null flag.
const uint8_t* Data(const TFieldDefinition& def, const uint8_t* rec) { return rec + def.Offset + 1; }
uint8_t* Data(const TFieldDefinition& def, uint8_t* rec) { return rec + def.Offset + 1; }

// Gives the shortest text that reads back as the same double, so 0.1 prints as "0.1" rather than
// in a padded fixed form.
std::string FormatDouble(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Accepts blanks around the number and one leading '+', which from_chars alone rejects; the whole
// remainder must parse, so " +42 " gives 42 while "42x", an all-blank text or a value beyond int64
// fails.
bool ParseInt64(std::string_view s, int64_t& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size() && !s.empty();
}

// Uses the same trimming and full-match rule as ParseInt64; from_chars ignores the locale, so the
// decimal separator is always '.'.
bool ParseDouble(std::string_view s, double& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  return res.ec == std::errc() && res.ptr == s.data() + s.size() && !s.empty();
}

// Lists the types whose stored value is an integer; PutDefaultValue uses it to choose PutFieldInt
// over PutFieldFloat.
bool IntegralType(uint8_t t) {
  return t == ftBoolean || t == ftSmallInt || t == ftWord || t == ftInteger || t == ftLargeInt ||
         t == ftDate || t == ftTime;
}

// Gives the bounds a value must fall within for the field's integer width; LARGEINT and every
// other type get the full int64 range, so only the parse itself limits them.
std::pair<int64_t, int64_t> IntRange(const TFieldDefinition& def) {
  switch (def.DataType) {
    case ftSmallInt: return {-32768, 32767};
    case ftWord: return {0, 65535};
    case ftInteger: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  }
}

// Another writer of the format may leave the default, minimum and maximum
// of a non-text field quoted, as an SQL literal ('2020-01-01'); the quotes
// are no part of the value.
std::string_view ConstraintValueText(std::string_view text) {
  // Strips a quote only when one stands at each end: "'5'" gives "5", while "'5" or a lone "'"
  // stays as it is.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return text.substr(1, text.size() - 2);
  return text;
}

// Resolves a constraint or default text to a number comparable with the
// stored value of date, time, timestamp and numeric fields.
bool ConstraintNumber(const TFieldDefinition& def, std::string_view text, double& out) {
  // Keywords are matched on an upper-cased copy, so any letter case works; dates and numbers are
  // still parsed from the text as given.
  text = ConstraintValueText(text);
  std::string up = UpperText(text);
  switch (def.DataType) {
    case ftDate:
      // CURRENT_ keywords resolve at the moment of the call, so the same default yields a
      // different number on another day.
      if (up == "CURRENT_DATE") return out = TodayDayNumber(), true;
      if (auto d = ParseDate(text)) return out = *d, true;
      return false;
    case ftTime:
      if (up == "CURRENT_TIME") return out = NowMsOfDay(), true;
      if (auto t = ParseTime(text)) return out = *t, true;
      return false;
    case ftTimestamp:
      if (up == "CURRENT_TIMESTAMP") return out = NowTimestamp(), true;
      // A date keyword on a timestamp field becomes midnight of that day: the day number times
      // kMsPerDay, in the millisecond units the timestamp holds.
      if (up == "CURRENT_DATE") return out = double(int64_t(TodayDayNumber()) * kMsPerDay), true;
      // CURRENT_TIME on a timestamp field gives only the milliseconds since midnight, with no day
      // part.
      if (up == "CURRENT_TIME") return out = NowMsOfDay(), true;
      if (auto ts = ParseTimestamp(text)) return out = *ts, true;
      return false;
    case ftBoolean:
      if (up == "TRUE") return out = 1, true;
      if (up == "FALSE") return out = 0, true;
      return false;
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftLargeInt: {
      int64_t v;
      if (!ParseInt64(text, v)) return false;
      auto [lo, hi] = IntRange(def);
      // Out-of-range values are refused rather than narrowed; for example, 40000 for a SMALLINT
      // fails here.
      if (v < lo || v > hi) return false;
      return out = double(v), true;
    }
    case ftFloat: return ParseDouble(text, out);
    case ftDecimal: {
      // Valid exactly when the field can store it, so a default never
      // silently leaves the field empty.
      uint8_t packed[kDecimalSize];
      // The packed bytes are discarded; out is parsed from the text as given, not from the value
      // rounded to the field's places.
      return EncodeDecimal(text, def.Decimals, packed) && ParseDouble(text, out);
    }
    // String, byte and BLOB fields have no numeric form and give false.
    default: return false;
  }
}

}  // namespace

// Places fields one after another from kRecordFieldsOffset, each taking one flag byte plus
// DataSize. For example, starting at 25, a field of DataSize 4 and then one of DataSize 2 sit at
// 25 and 30 and end at 33, which rounds up to a record length of 40.
uint32_t LayoutFields(std::vector<TFieldDefinition>& fields) {
  uint32_t offset = kRecordFieldsOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    auto& f = fields[i];
    // Field numbers are 1-based positions in the vector, so reordering the vector renumbers the
    // fields.
    f.FieldNum = uint16_t(i + 1);
    f.DataSize = ComputeDataSize(f.DataType, f.SubType, f.Length);
    f.DataDecimals = f.Decimals;
    f.Offset = uint16_t(offset > 0xFFFF ? 0xFFFF : offset);
    offset += f.DataSize + 1u;
  }
  return (offset + 7) / 8 * 8;
}

// A flag byte of 0 means null; any other value counts as present.
bool FieldIsNull(const TFieldDefinition& def, const uint8_t* rec) { return rec[def.Offset] == 0; }

void SetFieldNull(const TFieldDefinition& def, uint8_t* rec) {
  // A BLOB keeps its block number so the blob layer can still free the chain.
  if (def.DataType != ftBlob) std::memset(Data(def, rec), 0, def.DataSize);
  // For non-BLOB fields the value bytes are zeroed as well, so every null field of a given type
  // holds identical bytes and so hashes alike.
  rec[def.Offset] = 0;
}

// WIDECHAR holds UTF-16LE code units; the engine's text is Windows-1252.
// A character the code page lacks (a pair of surrogates counts as one)
// reads as '?'.
std::string GetWideText(const TFieldDefinition& def, const uint8_t* rec) {
  const uint8_t* p = Data(def, rec);
  std::string out;
  // Steps through 2-byte units; the test i + 1 < DataSize keeps an odd trailing byte from being
  // read, and a zero unit ends the text.
  for (size_t i = 0; i + 1 < def.DataSize; i += 2) {
    uint16_t unit = GetU16(p + i);
    if (unit == 0) break;
    // A high surrogate followed by a low one is consumed as a pair: the low unit is skipped, and
    // the high unit, which has no Windows-1252 byte, yields a single '?'. A high surrogate without
    // its partner also gives '?'.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < def.DataSize) {
      uint16_t low = GetU16(p + i + 2);
      if (low >= 0xDC00 && low < 0xE000) i += 2;
    }
    out += char(CodePointToWin1252(unit).value_or('?'));
  }
  return out;
}

// Null gives an empty string. The last byte of DataSize is kept for the terminator, so at most
// DataSize - 1 characters come back, fewer if a zero byte comes first, and none when DataSize is
// 0.
std::string GetFieldText(const TFieldDefinition& def, const uint8_t* rec) {
  if (FieldIsNull(def, rec)) return {};
  if (def.SubType == fstWideChar) return GetWideText(def, rec);
  const char* p = reinterpret_cast<const char*>(Data(def, rec));
  return std::string(p, strnlen(p, def.DataSize ? def.DataSize - 1 : 0));
}

// The view aliases rec, so it must not outlive the buffer or a later write to this field.
std::string_view FieldTextView(const TFieldDefinition& def, const uint8_t* rec) {
  if (FieldIsNull(def, rec)) return {};
  const char* p = reinterpret_cast<const char*>(Data(def, rec));
  return std::string_view(p, strnlen(p, def.DataSize ? def.DataSize - 1 : 0));
}

void PutFieldText(const TFieldDefinition& def, uint8_t* rec, std::string_view text) {
  uint8_t* p = Data(def, rec);
  // The value area is cleared first so that no bytes of a longer earlier value remain after the
  // terminator.
  std::memset(p, 0, def.DataSize);
  // The text is cut to DataSize - 1 bytes before anything else, leaving room for the zero
  // terminator; for example, DataSize 11 keeps at most 10 bytes.
  size_t n = std::min<size_t>(text.size(), def.DataSize ? def.DataSize - 1 : 0);
  std::string value(text.substr(0, n));
  // An embedded zero ends a stored string.
  value.resize(strnlen(value.c_str(), value.size()));
  // Trailing blanks are dropped except in fixed-char fields, so "ab  " stores as "ab" and a text
  // made only of blanks becomes null.
  if (def.SubType != fstFixedChar)
    while (!value.empty() && value.back() == ' ') value.pop_back();
  // Case is applied byte by byte after trimming and truncation, so the length never changes.
  if (def.CharCase == fcUpperCase) value = UpperText(value);
  if (def.CharCase == fcLowerCase) value = LowerText(value);
  // WIDECHAR keeps at most Length characters, each written as two bytes; its terminator comes from
  // the earlier memset.
  if (def.SubType == fstWideChar) {
    if (value.size() > def.Length) value.resize(def.Length);
    // Every Windows-1252 character is a single UTF-16 unit.
    for (size_t i = 0; i < value.size(); ++i)
      PutU16(p + 2 * i, uint16_t(Win1252ToCodePoint(uint8_t(value[i]))));
    // An empty result, whether from empty input, only blanks or a leading zero byte, is stored as
    // null.
    rec[def.Offset] = value.empty() ? 0 : 1;
    return;
  }
  std::memcpy(p, value.data(), value.size());
  rec[def.Offset] = value.empty() ? 0 : 1;
}

// Returns all DataSize bytes, trailing zeros included, since a byte field stores no length.
std::string GetFieldBytes(const TFieldDefinition& def, const uint8_t* rec) {
  if (FieldIsNull(def, rec)) return {};
  return std::string(reinterpret_cast<const char*>(Data(def, rec)), def.DataSize);
}

// Input past DataSize is dropped and shorter input is zero-padded; the flag is set even when the
// input is empty.
void PutFieldBytes(const TFieldDefinition& def, uint8_t* rec, std::string_view bytes) {
  uint8_t* p = Data(def, rec);
  std::memset(p, 0, def.DataSize);
  std::memcpy(p, bytes.data(), std::min<size_t>(bytes.size(), def.DataSize));
  rec[def.Offset] = 1;
}

// Reads the value without looking at the null flag, so a null field gives whatever its bytes hold.
// FLOAT and TIMESTAMP are truncated toward zero; DECIMAL, text and other types give 0.
int64_t GetFieldInt(const TFieldDefinition& def, const uint8_t* rec) {
  const uint8_t* p = Data(def, rec);
  switch (def.DataType) {
    // A BOOLEAN is stored as a 16-bit word, and any nonzero value counts as true.
    case ftBoolean: return GetU16(p) != 0;
    case ftSmallInt: return GetI16(p);
    case ftWord: return GetU16(p);
    case ftInteger:
    case ftDate:
    case ftTime: return GetI32(p);
    case ftLargeInt: return GetI64(p);
    case ftFloat:
    case ftTimestamp: return int64_t(GetF64(p));
    default: return 0;
  }
}

// Narrowing casts keep only the low bits, so 70000 put into a SMALLINT stores 4464;
// PutFieldFromText range-checks before it calls this function.
void PutFieldInt(const TFieldDefinition& def, uint8_t* rec, int64_t v) {
  uint8_t* p = Data(def, rec);
  switch (def.DataType) {
    case ftBoolean: PutU16(p, v != 0 ? 1 : 0); break;
    case ftSmallInt: PutI16(p, int16_t(v)); break;
    case ftWord: PutU16(p, uint16_t(v)); break;
    case ftInteger:
    case ftDate:
    case ftTime: PutI32(p, int32_t(v)); break;
    case ftLargeInt: PutI64(p, v); break;
    case ftFloat:
    case ftTimestamp: PutF64(p, double(v)); break;
    // Types without an integer form are left untouched, null flag included.
    default: return;
  }
  rec[def.Offset] = 1;
}

// Like GetFieldInt, ignores the null flag; integral types go through GetFieldInt, so a DATE gives
// its day number as a double.
double GetFieldFloat(const TFieldDefinition& def, const uint8_t* rec) {
  if (def.DataType == ftFloat || def.DataType == ftTimestamp) return GetF64(Data(def, rec));
  if (def.DataType == ftDecimal) return DecodeDecimal(Data(def, rec));
  return double(GetFieldInt(def, rec));
}

bool PutFieldFloat(const TFieldDefinition& def, uint8_t* rec, double v) {
  if (def.DataType == ftFloat || def.DataType == ftTimestamp) {
    // TIMESTAMP holds whole milliseconds.
    PutF64(Data(def, rec), def.DataType == ftTimestamp ? std::round(v) : v);
    rec[def.Offset] = 1;
    return true;
  }
  // DECIMAL is the only type for which this function can return false.
  if (def.DataType == ftDecimal) return PutFieldDecimal(def, rec, v);
  // Integral fields take the nearest integer, with halves rounded away from zero: 2.5 stores 3 and
  // -2.5 stores -3. PutFieldInt then narrows the result to the field's width.
  PutFieldInt(def, rec, int64_t(std::llround(v)));
  return true;
}

namespace {

// Takes the packed value only when it could be made, so a failed
// conversion leaves the field as it was.
template <typename Value>
bool PutDecimal(const TFieldDefinition& def, uint8_t* rec, Value v) {
  uint8_t packed[kDecimalSize];
  if (!EncodeDecimal(v, def.Decimals, packed)) return false;
  std::memcpy(Data(def, rec), packed, kDecimalSize);
  rec[def.Offset] = 1;
  return true;
}

}  // namespace

// The three overloads share PutDecimal; EncodeDecimal is chosen by overload for text, double or
// integer input.
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, std::string_view text) {
  return PutDecimal(def, rec, text);
}
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, double v) {
  return PutDecimal(def, rec, v);
}
bool PutFieldDecimal(const TFieldDefinition& def, uint8_t* rec, int64_t v) {
  return PutDecimal(def, rec, v);
}

// Null gives an empty string rather than a formatted zero.
std::string GetFieldDecimal(const TFieldDefinition& def, const uint8_t* rec) {
  return FieldIsNull(def, rec) ? std::string() : DecodeDecimalText(Data(def, rec));
}

// A BLOB reference is two 32-bit values: the first block number, then a signature four bytes
// further on. Neither reader checks the null flag.
int32_t GetBlobBlock(const TFieldDefinition& def, const uint8_t* rec) { return GetI32(Data(def, rec)); }
int32_t GetBlobSignature(const TFieldDefinition& def, const uint8_t* rec) {
  return GetI32(Data(def, rec) + 4);
}

// Writes both halves and sets the flag from present, so a reference can stay in place while the
// field is marked null, as SetFieldNull leaves BLOBs.
void PutBlobRef(const TFieldDefinition& def, uint8_t* rec, int32_t block, int32_t signature,
                bool present) {
  PutI32(Data(def, rec), block);
  PutI32(Data(def, rec) + 4, signature);
  rec[def.Offset] = present ? 1 : 0;
}

// Formats each type with the counterparts of the parsers PutFieldFromText uses; for example, a
// BOOLEAN prints "true", which PutFieldFromText accepts in any letter case.
std::string FieldAsText(const TFieldDefinition& def, const uint8_t* rec) {
  if (FieldIsNull(def, rec)) return {};
  switch (def.DataType) {
    case ftString: return GetFieldText(def, rec);
    case ftDate: return FormatDate(int32_t(GetFieldInt(def, rec)));
    case ftTime: return FormatTime(int32_t(GetFieldInt(def, rec)));
    case ftTimestamp: return FormatTimestamp(GetFieldFloat(def, rec));
    case ftBoolean: return GetFieldInt(def, rec) ? "true" : "false";
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftLargeInt: return std::to_string(GetFieldInt(def, rec));
    case ftFloat: return FormatDouble(GetFieldFloat(def, rec));
    case ftDecimal: return GetFieldDecimal(def, rec);
    case ftBytes:
    // Byte fields come back raw, zeros included, not as hex.
    case ftVarBytes: return GetFieldBytes(def, rec);
    // BLOB fields and any type not listed give an empty string.
    default: return {};
  }
}

// Hashes the bytes from kRecordFieldsOffset up to recordLength, which leaves out the status,
// RecordNo, RecordID and the stored hash itself.
TMD5Digest ComputeRecordHash(const std::vector<TFieldDefinition>& fields, const uint8_t* rec,
                             size_t recordLength, bool hasBlobFields) {
  // A record with no field area hashes as the digest of zero bytes.
  if (recordLength <= kRecordFieldsOffset) return Md5("", 0);
  // Without BLOB fields the buffer is hashed in place, with no copy.
  if (!hasBlobFields) return Md5(rec + kRecordFieldsOffset, recordLength - kRecordFieldsOffset);
  std::vector<uint8_t> copy(rec + kRecordFieldsOffset, rec + recordLength);
  for (auto& f : fields) {
    // BLOB and hidden fields are zeroed in the copy, flag byte included, so their content never
    // enters the hash.
    if (!f.IsBlob() && !f.Hidden) continue;
    size_t start = f.Offset - kRecordFieldsOffset;
    // A field whose bytes would run past the end of the copy is skipped.
    if (start + 1 + f.DataSize <= copy.size()) std::memset(copy.data() + start, 0, 1 + f.DataSize);
  }
  return Md5(copy.data(), copy.size());
}

// An empty text makes a non-string field null; a string field reaches the same state through
// PutFieldText, which stores an empty value as null. Non-empty text for a BLOB or any unlisted
// type gives false.
bool PutFieldFromText(const TFieldDefinition& def, uint8_t* rec, std::string_view v) {
  if (v.empty() && def.DataType != ftString) {
    SetFieldNull(def, rec);
    return true;
  }
  switch (def.DataType) {
    case ftString: PutFieldText(def, rec, v); return true;
    case ftBytes:
    case ftVarBytes: PutFieldBytes(def, rec, v); return true;
    case ftDecimal: return PutFieldDecimal(def, rec, v);
    case ftDate:
      if (auto d = ParseDate(v)) return PutFieldInt(def, rec, *d), true;
      return false;
    case ftTime:
      if (auto t = ParseTime(v)) return PutFieldInt(def, rec, *t), true;
      return false;
    case ftTimestamp:
      // Goes through PutFieldFloat so that the parsed timestamp is rounded to whole milliseconds.
      if (auto ts = ParseTimestamp(v)) return PutFieldFloat(def, rec, *ts), true;
      return false;
    case ftBoolean: {
      std::string up = UpperText(v);
      // Only these four spellings are accepted, in any letter case; "yes" or "2" give false.
      if (up != "TRUE" && up != "FALSE" && up != "1" && up != "0") return false;
      PutFieldInt(def, rec, up == "TRUE" || up == "1");
      return true;
    }
    case ftFloat: {
      double d;
      if (!ParseDouble(v, d)) return false;
      return PutFieldFloat(def, rec, d);
    }
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftLargeInt: {
      int64_t i;
      if (!ParseInt64(v, i)) return false;
      auto [lo, hi] = IntRange(def);
      if (i < lo || i > hi) return false;
      PutFieldInt(def, rec, i);
      return true;
    }
    default: return false;
  }
}

// An empty text means no constraint and is always acceptable; string and byte fields accept any
// text, and BLOB fields accept none. Other types must resolve through ConstraintNumber, so
// "CURRENT_DATE" is valid for a DATE but not for an INTEGER.
bool ConstraintTextValid(const TFieldDefinition& def, std::string_view text) {
  if (text.empty()) return true;
  if (def.DataType == ftString || def.DataType == ftBytes || def.DataType == ftVarBytes) return true;
  if (def.DataType == ftBlob) return false;
  double v;
  return ConstraintNumber(def, text, v);
}

// Strips the quotes and reformats through the same parsers, so "'current_date'" becomes
// "CURRENT_DATE". A text that matches none of the date or time forms, such as a number, comes back
// with only its quotes removed.
std::string CanonicalConstraintText(const TFieldDefinition& def, std::string_view text) {
  if (text.empty() || def.DataType == ftString || def.DataType == ftBytes ||
      def.DataType == ftVarBytes)
    return std::string(text);
  std::string_view value = ConstraintValueText(text);
  std::string up = UpperText(value);
  if (up == "CURRENT_DATE" || up == "CURRENT_TIME" || up == "CURRENT_TIMESTAMP") return up;
  switch (def.DataType) {
    case ftDate:
      if (auto d = ParseDate(value)) return FormatDate(*d);
      break;
    case ftTime:
      if (auto t = ParseTime(value)) return FormatTime(*t);
      break;
    case ftTimestamp:
      // Keeps the kind of literal: a date stays a date, a time a time.
      if (auto d = ParseDate(value)) return FormatDate(*d);
      if (auto t = ParseTime(value)) return FormatTime(*t);
      if (auto ts = ParseTimestamp(value)) return FormatTimestamp(*ts);
      break;
    default:
      break;
  }
  return std::string(value);
}

void PutDefaultValue(const TFieldDefinition& def, uint8_t* rec) {
  const std::string& text = def.Default;
  // An empty default leaves the record untouched, and so does a default that fails to parse.
  if (text.empty()) return;
  switch (def.DataType) {
    case ftString: PutFieldText(def, rec, text); return;
    case ftBytes:
    case ftVarBytes: PutFieldBytes(def, rec, text); return;
    case ftBlob: return;
    // DECIMAL skips ConstraintNumber and is encoded straight from the unquoted text, so the value
    // never passes through a double.
    case ftDecimal: PutFieldDecimal(def, rec, ConstraintValueText(text)); return;
    default: break;
  }
  double v;
  if (!ConstraintNumber(def, text, v)) return;
  // Integral types take the double truncated toward zero; FLOAT, TIMESTAMP and the rest go through
  // PutFieldFloat, which rounds TIMESTAMP to whole milliseconds.
  if (IntegralType(def.DataType)) PutFieldInt(def, rec, int64_t(v));
  else PutFieldFloat(def, rec, v);
}

// Text and byte fields compare bytewise and case-sensitively with the constraint text as given;
// every other type compares numerically with the resolved constraint.
int CompareWithConstraint(const TFieldDefinition& def, const uint8_t* rec, std::string_view text) {
  if (def.DataType == ftString || def.DataType == ftBytes || def.DataType == ftVarBytes) {
    std::string value = def.DataType == ftString ? GetFieldText(def, rec) : GetFieldBytes(def, rec);
    int c = value.compare(text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  double limit;
  // A constraint that does not resolve compares as equal, so it never rejects a value.
  if (!ConstraintNumber(def, text, limit)) return 0;
  double value = GetFieldFloat(def, rec);
  // A NaN on either side makes both tests false and gives 0.
  return value < limit ? -1 : value > limit ? 1 : 0;
}

}  // namespace kv
