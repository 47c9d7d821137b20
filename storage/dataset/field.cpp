/*
 * Reads and writes one field of the owner's current record, asking the owner each time for the
 * field's definition, the record buffer and BLOB storage. Getters convert between types and read a
 * null as empty text or zero. Setters first check that the dataset is editing or inserting, then
 * store the value through the record codec, and finally call the owner's FieldChanged. BLOB fields
 * bypass the buffer and go through ReadBlob and SetBlob.
 */
#include "storage/dataset/field.h"

#include <charconv>
#include <cmath>

#include "storage/dataset/dataset.h"
#include "storage/engine/engine_error.h"
#include "storage/format/date_time.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"

namespace kv {

namespace {

// Boolean counts as integral, so the 1 or 0 from SetAsBoolean is stored as an integer.
bool IsIntegral(uint8_t t) {
  return t == ftBoolean || t == ftSmallInt || t == ftWord || t == ftInteger || t == ftLargeInt;
}

}  // namespace

const TFieldDefinition& TField::Definition() const { return owner_->Definition(index_); }

// A BLOB counts as null when its contents are empty; every other type uses the null marker in the
// record buffer.
bool TField::IsNull() const {
  const auto& def = Definition();
  if (def.IsBlob()) return AsBytes().empty();
  return FieldIsNull(def, owner_->Buffer().data());
}

// Every setter calls this before touching the buffer, so a record being browsed is never changed.
void TField::CheckWritable() const {
  if (owner_->State() != DataSetState::kEdit && owner_->State() != DataSetState::kInsert)
    throw EngineError(err::kNotInEditMode, {owner_->Name()});
}

void TField::Clear() {
  CheckWritable();
  const auto& def = Definition();
  if (def.IsBlob()) owner_->SetBlob(index_, {});
  else SetFieldNull(def, owner_->Buffer().data());
  owner_->FieldChanged();
}

std::string TField::AsString() const {
  const auto& def = Definition();
  if (def.IsBlob()) {
    auto bytes = AsBytes();
    // From a pointer and a length, which copies in one go; from the byte
    // iterators the copy went a character at a time.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const uint8_t* rec = owner_->Buffer().data();
  // A null non-BLOB field reads as empty text, so AsString alone cannot tell null from empty text.
  if (FieldIsNull(def, rec)) return {};
  if (def.DataType == ftString) return GetFieldText(def, rec);
  return FieldAsText(def, rec);
}

int64_t TField::AsLargeInt() const {
  const auto& def = Definition();
  const uint8_t* rec = owner_->Buffer().data();
  if (def.IsBlob() || FieldIsNull(def, rec)) return 0;
  if (def.DataType == ftString) {
    int64_t v = 0;
    std::string s = GetFieldText(def, rec);
    // from_chars stops at the first character that is not a digit and leaves v at 0 on failure.
    // For example, "12abc" gives 12, while "abc" and "+5" give 0.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  if (def.DataType == ftFloat || def.DataType == ftDecimal || def.DataType == ftTimestamp)
    return int64_t(std::llround(GetFieldFloat(def, rec)));
  return GetFieldInt(def, rec);
}

int32_t TField::AsInteger() const { return int32_t(AsLargeInt()); }

double TField::AsFloat() const {
  const auto& def = Definition();
  const uint8_t* rec = owner_->Buffer().data();
  if (def.IsBlob() || FieldIsNull(def, rec)) return 0;
  if (def.DataType == ftString) {
    double v = 0;
    std::string s = GetFieldText(def, rec);
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  }
  return GetFieldFloat(def, rec);
}

double TField::AsDateTime() const {
  const auto& def = Definition();
  const uint8_t* rec = owner_->Buffer().data();
  if (FieldIsNull(def, rec)) return 0;
  switch (def.DataType) {
    // A date is stored as a day number, so day 2 becomes 2 x 86400000 = 172800000 ms.
    case ftDate: return double(GetFieldInt(def, rec) * kMsPerDay);
    case ftTime: return double(GetFieldInt(def, rec));
    case ftTimestamp: return GetFieldFloat(def, rec);
    // Text that does not parse as a timestamp reads as 0.
    case ftString: return ParseTimestamp(GetFieldText(def, rec)).value_or(0);
    default: return AsFloat();
  }
}

bool TField::AsBoolean() const {
  const auto& def = Definition();
  if (def.DataType == ftString) {
    std::string s = UpperText(AsString());
    // Only these spellings, compared after uppercasing, read as true; anything else is false,
    // including empty text.
    return s == "TRUE" || s == "T" || s == "1" || s == "Y" || s == "J";
  }
  return AsLargeInt() != 0;
}

std::vector<uint8_t> TField::AsBytes() const {
  const auto& def = Definition();
  if (def.IsBlob()) return owner_->ReadBlob(index_);
  // Byte fields give their raw bytes; every other type gives the bytes of its text form.
  std::string s = def.DataType == ftBytes || def.DataType == ftVarBytes
                      ? GetFieldBytes(def, owner_->Buffer().data())
                      : AsString();
  return std::vector<uint8_t>(s.begin(), s.end());
}

void TField::SetAsString(const std::string& v) {
  CheckWritable();
  const auto& def = Definition();
  uint8_t* rec = owner_->Buffer().data();
  if (def.IsBlob()) {
    owner_->SetBlob(index_, std::vector<uint8_t>(v.begin(), v.end()));
    owner_->FieldChanged();
    return;
  }
  // Empty text makes a non-text field null instead of being parsed; a text field stores it as
  // empty text.
  if (v.empty() && def.DataType != ftString) {
    SetFieldNull(def, rec);
    owner_->FieldChanged();
    return;
  }
  bool ok = PutFieldFromText(def, rec, v);
  if (!ok) throw EngineError(err::kInvalidValue, {v, def.FieldName});
  owner_->FieldChanged();
}

void TField::SetAsLargeInt(int64_t v) {
  CheckWritable();
  const auto& def = Definition();
  uint8_t* rec = owner_->Buffer().data();
  bool stored = true;
  // Types not listed here, such as BLOBs and bytes, leave stored false and throw kInvalidValue.
  if (def.DataType == ftString)
    PutFieldText(def, rec, std::to_string(v));
  else if (def.DataType == ftDecimal)
    stored = PutFieldDecimal(def, rec, v);  // every digit, not through a double
  else if (def.DataType == ftFloat || def.DataType == ftTimestamp)
    PutFieldFloat(def, rec, double(v));
  else if (IsIntegral(def.DataType) || def.DataType == ftDate || def.DataType == ftTime)
    PutFieldInt(def, rec, v);
  else
    stored = false;
  if (!stored) throw EngineError(err::kInvalidValue, {std::to_string(v), def.FieldName});
  owner_->FieldChanged();
}

void TField::SetAsFloat(double v) {
  CheckWritable();
  const auto& def = Definition();
  uint8_t* rec = owner_->Buffer().data();
  if (def.DataType == ftString) {
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double, so 0.1 becomes "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    PutFieldText(def, rec, std::string(buf, r.ptr));
  } else if (def.IsBlob() || def.DataType == ftBytes || def.DataType == ftVarBytes) {
    throw EngineError(err::kInvalidValue, {std::to_string(v), def.FieldName});
  } else if (!PutFieldFloat(def, rec, v)) {
    throw EngineError(err::kInvalidValue, {std::to_string(v), def.FieldName});
  }
  owner_->FieldChanged();
}

void TField::SetAsDateTime(double ms) {
  CheckWritable();
  const auto& def = Definition();
  uint8_t* rec = owner_->Buffer().data();
  switch (def.DataType) {
    // floor sends a negative value to the earlier day (-1 ms gives day -1); fmod keeps only the
    // time of day (90000000 ms gives 3600000).
    case ftDate: PutFieldInt(def, rec, int64_t(std::floor(ms / double(kMsPerDay)))); break;
    case ftTime: PutFieldInt(def, rec, int64_t(std::fmod(ms, double(kMsPerDay)))); break;
    case ftTimestamp: PutFieldFloat(def, rec, ms); break;
    case ftString: PutFieldText(def, rec, FormatTimestamp(ms)); break;
    default: throw EngineError(err::kInvalidValue, {FormatTimestamp(ms), def.FieldName});
  }
  owner_->FieldChanged();
}

// A field that is neither a BLOB nor a byte field stores the bytes as its text.
void TField::SetAsBytes(std::vector<uint8_t> v) {
  CheckWritable();
  const auto& def = Definition();
  if (def.IsBlob()) owner_->SetBlob(index_, std::move(v));
  else if (def.DataType == ftBytes || def.DataType == ftVarBytes)
    PutFieldBytes(def, owner_->Buffer().data(), std::string(v.begin(), v.end()));
  else
    PutFieldText(def, owner_->Buffer().data(), std::string(v.begin(), v.end()));
  owner_->FieldChanged();
}

}  // namespace kv
