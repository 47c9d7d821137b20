/*
 * Converts SQL values and statement parameters to and from packed values, with the layout
 * described in remote_values.h. PackSqlValue and UnpackSqlValue mirror each other and must change
 * together. The parameter functions call them once per parameter, after its name and data type.
 * Unpacking checks each kind's range and throws ProtocolError on anything it cannot represent, so
 * a reader never builds a value from a malformed message.
 */
#include "storage/remote/remote_values.h"

#include <cmath>

#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"

namespace kv::remote {

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr uint32_t kMaxParameters = 1024;
}  // namespace

void PackSqlValue(PackWriter& w, const sql::SqlValue& v) {
  using K = sql::ValueKind;
  w.PackU8(uint8_t(v.Kind()));
  w.PackBool(v.IsNull());
  // A NULL carries only its kind and the flag, so a typed NULL keeps its kind across the wire.
  if (v.IsNull()) return;
  switch (v.Kind()) {
    case K::kNull:
      break;
    case K::kBoolean:
      w.PackI64(v.AsBool() ? 1 : 0);
      break;
    case K::kInteger:
      w.PackI64(v.AsInteger());
      break;
    case K::kFloat:
      w.PackF64(v.AsFloat());
      break;
    case K::kString:
    case K::kBlob:
      w.PackString(v.RawText());
      break;
    case K::kDate:
      // Dates travel as whole days. The floor rounds toward minus infinity, so -1 ms becomes day
      // -1 and 86400001 ms becomes day 1.
      w.PackI64(int64_t(std::floor(v.AsMilliseconds() / kMsPerDay)));
      break;
    case K::kTime:
      w.PackI64(int64_t(v.AsMilliseconds()));
      break;
    case K::kTimestamp:
      w.PackF64(v.AsMilliseconds());
      break;
  }
}

sql::SqlValue UnpackSqlValue(PackReader& r) {
  using K = sql::ValueKind;
  uint8_t kind = r.UnpackU8();
  // The check relies on kTimestamp being the highest kind value. For a bad kind, the null flag is
  // not read.
  if (kind > uint8_t(K::kTimestamp)) throw ProtocolError("unknown value kind");
  bool null = r.UnpackBool();
  if (null)
    return kind == uint8_t(K::kNull) ? sql::SqlValue::Null() : sql::SqlValue::TypedNull(K(kind));
  switch (K(kind)) {
    case K::kNull:
      return sql::SqlValue::Null();
    case K::kBoolean:
      return sql::SqlValue::Boolean(r.UnpackI64() != 0);
    case K::kInteger:
      return sql::SqlValue::Integer(r.UnpackI64());
    case K::kFloat:
      return sql::SqlValue::Float(r.UnpackF64());
    case K::kString:
      return sql::SqlValue::String(r.UnpackString());
    case K::kBlob:
      return sql::SqlValue::Blob(r.UnpackString());
    case K::kDate: {
      int64_t day = r.UnpackI64();
      if (day < INT32_MIN || day > INT32_MAX) throw ProtocolError("date out of range");
      return sql::SqlValue::Date(int32_t(day));
    }
    case K::kTime: {
      int64_t ms = r.UnpackI64();
      // Times are milliseconds since midnight, so only 0 to 86399999 are accepted.
      if (ms < 0 || ms >= int64_t(kMsPerDay)) throw ProtocolError("time out of range");
      return sql::SqlValue::Time(int32_t(ms));
    }
    case K::kTimestamp: {
      double ms = r.UnpackF64();
      if (!std::isfinite(ms)) throw ProtocolError("timestamp out of range");
      return sql::SqlValue::Timestamp(ms);
    }
  }
  throw ProtocolError("unknown value kind");
}

void PackParameters(PackWriter& w, const sql::ParameterList& params) {
  w.PackU32(uint32_t(params.size()));
  for (const sql::Parameter& p : params) {
    w.PackString(p.name);
    w.PackU8(p.dataType);
    PackSqlValue(w, p.value);
  }
}

sql::ParameterList UnpackParameters(PackReader& r) {
  uint32_t n = r.UnpackU32();
  // The count is checked before the loop, so a claimed count cannot drive more than 1024 rounds of
  // reads.
  if (n > kMaxParameters) throw ProtocolError("too many parameters");
  sql::ParameterList out;
  for (uint32_t i = 0; i < n; ++i) {
    sql::Parameter p;
    p.name = r.UnpackString();
    p.dataType = r.UnpackU8();
    p.value = UnpackSqlValue(r);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace kv::remote
