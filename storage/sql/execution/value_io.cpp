/*
 * Converts between the field bytes of a record buffer and SqlValue in both directions. ReadValue
 * maps each field type to a value kind and returns a typed NULL (from KindOf) for a null field and
 * for an empty BLOB or MEMO. PutValue casts a value to the field's type and writes it into the
 * buffer, except BLOB contents, which go to a separate change map keyed by field. FieldIndexOf
 * turns a column name into a field index. KindOf and ReadValue share one type-to-kind mapping, so
 * a change to one must be mirrored in the other.
 */
#include "storage/sql/execution/value_io.h"

#include <cmath>
#include <string>

#include "storage/format/date_time.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/sql/binder/binder.h"

namespace kv::sql {

// Any type not named below maps to kInteger, matching the default branches of ReadValue and
// PutValue, which read and write such fields as integers.
ValueKind KindOf(const TFieldDefinition& def) {
  switch (def.DataType) {
    case ftString:
      return ValueKind::kString;
    case ftBlob:
      // A MEMO is a BLOB subtype that holds text, so it reads as a string; every other BLOB
      // subtype stays binary.
      return def.SubType == fstMemo ? ValueKind::kString : ValueKind::kBlob;
    case ftBytes:
    case ftVarBytes:
      return ValueKind::kBlob;
    case ftBoolean:
      return ValueKind::kBoolean;
    case ftFloat:
    case ftDecimal:
      return ValueKind::kFloat;
    case ftDate:
      return ValueKind::kDate;
    case ftTime:
      return ValueKind::kTime;
    case ftTimestamp:
      return ValueKind::kTimestamp;
    default:
      return ValueKind::kInteger;
  }
}

SqlValue ReadValue(SharedTable& table, uint32_t field, std::vector<uint8_t>& rec,
                   uint32_t recordNo) {
  const TFieldDefinition& def = table.Data().Fields()[field];
  const uint8_t* r = rec.data();
  // Null is checked before the switch, so every null field comes back as a NULL that still carries
  // its field's kind.
  if (FieldIsNull(def, r)) return SqlValue::TypedNull(KindOf(def));
  switch (def.DataType) {
    case ftString:
      return SqlValue::String(GetFieldText(def, r));
    case ftBlob: {
      auto bytes = table.ReadBlob(int(field), recordNo, rec);
      std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // An empty BLOB or MEMO reads as NULL, the same as a null one, so a zero-length value and
      // NULL cannot be told apart after a round trip.
      if (s.empty()) return SqlValue::TypedNull(KindOf(def));
      return def.SubType == fstMemo ? SqlValue::String(std::move(s)) : SqlValue::Blob(std::move(s));
    }
    case ftBytes:
    case ftVarBytes:
      return SqlValue::Blob(GetFieldBytes(def, r));
    case ftBoolean:
      // Any nonzero stored integer reads as true.
      return SqlValue::Boolean(GetFieldInt(def, r) != 0);
    case ftFloat:
      return SqlValue::Float(GetFieldFloat(def, r));
    case ftDecimal:
      return SqlValue::Float(GetFieldFloat(def, r));
    case ftDate:
      // A date is stored as a whole day count (PutValue floors milliseconds by kMsPerDay), so it
      // fits an int32.
      return SqlValue::Date(int32_t(GetFieldInt(def, r)));
    case ftTime:
      return SqlValue::Time(int32_t(GetFieldInt(def, r)));
    case ftTimestamp:
      return SqlValue::Timestamp(GetFieldFloat(def, r));
    default:
      return SqlValue::Integer(GetFieldInt(def, r));
  }
}

void PutValue(const TFieldDefinition& def, uint32_t field, std::vector<uint8_t>& rec,
              const SqlValue& v, BlobChanges& blobs) {
  if (def.DataType == ftBlob) {
    // BLOB fields never touch the record buffer; a NULL is written as empty contents, which
    // ReadValue then reads back as NULL.
    std::string s = v.IsNull() ? std::string() : CastTo(v, def.DataType, def.SubType).RawText();
    blobs[int(field)] = std::vector<uint8_t>(s.begin(), s.end());
    return;
  }
  uint8_t* r = rec.data();
  if (v.IsNull()) {
    SetFieldNull(def, r);
    return;
  }
  // When the cast itself yields NULL, the field is set null rather than given any stored value.
  SqlValue c = CastTo(v, def.DataType, def.SubType);
  if (c.IsNull()) {
    SetFieldNull(def, r);
    return;
  }
  switch (def.DataType) {
    case ftString:
      PutFieldText(def, r, c.AsText());
      break;
    case ftBytes:
    case ftVarBytes:
      PutFieldBytes(def, r, c.RawText());
      break;
    case ftFloat:
      PutFieldFloat(def, r, c.AsFloat());
      break;
    case ftDecimal: {
      // Straight from the value: whole numbers keep every digit, and a
      // float goes by its shortest decimal form.
      bool stored = v.Kind() == ValueKind::kInteger ? PutFieldDecimal(def, r, v.AsInteger())
                    : v.IsText()                    ? PutFieldDecimal(def, r, v.RawText())
                                                    : PutFieldDecimal(def, r, c.AsFloat());
      // PutFieldDecimal reports failure by returning false; the message quotes the original value
      // v, not the cast one.
      if (!stored) ThrowExecution("Cannot convert '" + v.AsText() + "' to " + SqlTypeName(def));
      break;
    }
    case ftDate:
      // Flooring rather than truncating keeps negative times on the earlier day: -1 ms gives day
      // -1, where a plain cast would give day 0.
      PutFieldInt(def, r, int64_t(std::floor(c.AsMilliseconds() / double(kMsPerDay))));
      break;
    case ftTime:
      // A time keeps whole milliseconds only; any fraction is cut off by the cast.
      PutFieldInt(def, r, int64_t(c.AsMilliseconds()));
      break;
    case ftTimestamp:
      // A timestamp keeps its milliseconds as a float, fraction included.
      PutFieldFloat(def, r, c.AsMilliseconds());
      break;
    default:
      PutFieldInt(def, r, c.AsInteger());
      break;
  }
}

// A linear scan that compares upper-cased names, so the first field matching in any case wins;
// when nothing matches it throws instead of returning an index.
uint32_t FieldIndexOf(SharedTable& table, const Name& column) {
  const auto& fields = table.Data().Fields();
  for (uint32_t f = 0; f < fields.size(); ++f)
    if (UpperText(fields[f].FieldName) == UpperText(column.text)) return f;
  ThrowExecution("Column '" + column.text + "' not found " + PlaceText(column.pos));
}

}  // namespace kv::sql
