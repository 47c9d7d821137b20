// What a new table is made of: fields, primary key, secondary indexes and
// the table options of CREATE TABLE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/format/field_definition.h"

namespace kv {

struct IndexSpec {
  std::string name;                 // empty for the primary index
  std::vector<std::string> fields;  // field names in key order
  std::vector<bool> descendingFields;
  bool unique = false;
  bool caseInsensitive = false;
  bool descending = false;
  uint8_t compression = 0;  // 0 none, 1 duplicate byte, 2 trailing byte, 3 full
  bool noKeyStatistics = false;
};

struct TableSpec {
  std::vector<TFieldDefinition> fields;
  // Primary key; with no fields it is a unique index on RecordID.
  IndexSpec primary;
  std::vector<IndexSpec> indexes;
  std::string description;
  uint32_t indexPageSize = 4096;
  // The program restructures its tables with 512-byte blocks; new tables
  // use the same size unless told otherwise.
  uint32_t blobBlockSize = 512;
  int32_t localeId = 0;
  uint16_t userMajorVersion = 0;
  uint16_t userMinorVersion = 0;
  std::string password;  // empty = not encrypted
  uint32_t lastAutoInc = 0;
};

// Convenience for building field lists in code and tests.
TFieldDefinition MakeField(std::string name, uint8_t type, uint16_t length = 0,
                           uint8_t subType = fstNone);

}  // namespace kv
