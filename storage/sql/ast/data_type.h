// A column or CAST type as written in SQL, already mapped to the storage
// type codes a field definition takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/format/field_definition.h"

namespace kv::sql {

struct DataType {
  FieldType type = ftString;
  FieldSubType subType = fstNone;
  // Characters or bytes for the sized types (CHAR, VARCHAR, WIDECHAR, BYTES,
  // VARBYTES; 38 for GUID's text); 0 for the others.
  uint16_t length = 0;
  // DECIMAL / NUMERIC only, as written (0 when left out).
  uint8_t precision = 0;
  uint8_t scale = 0;

  std::string ToSql() const;
};

// How the words of one type name are followed in the text.
enum class TypeArgs : uint8_t { kNone, kLength, kPrecisionScale };

struct DataTypeName {
  const char* name;
  FieldType type;
  FieldSubType subType;
  TypeArgs args;
};

// The dialect's type names, looked up without regard to case; nullptr for a
// word that names no type.
const DataTypeName* FindDataTypeName(std::string_view word);

// Length a GUID column gets: the braced text form of a GUID.
constexpr uint16_t kGuidTextLength = 38;

}  // namespace kv::sql
