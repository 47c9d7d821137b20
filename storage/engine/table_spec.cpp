/*
 * Builds a field definition from its name, data type, length and subtype, for field lists.
 */
#include "storage/engine/table_spec.h"

namespace kv {

TFieldDefinition MakeField(std::string name, uint8_t type, uint16_t length, uint8_t subType) {
  TFieldDefinition f;
  f.FieldName = std::move(name);
  f.DataType = type;
  f.Length = length;
  f.SubType = subType;
  return f;
}

}  // namespace kv
