// Field values between record buffers and SQL values: what a column
// reference reads, and what INSERT, UPDATE and the result tables write.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/engine/shared_table.h"
#include "storage/sql/ast/statement.h"
#include "storage/sql/eval/sql_value.h"

namespace kv::sql {

// The kind a NULL of this field type has (so `+` treats a NULL text as "").
ValueKind KindOf(const TFieldDefinition& def);

// Field `field` of record `rec` (number `recordNo` of `table`); BLOB and
// MEMO contents are read from the blob file only when present.
SqlValue ReadValue(SharedTable& table, uint32_t field, std::vector<uint8_t>& rec,
                   uint32_t recordNo);

// Stores `v` converted to the field's type; BLOB contents go to `blobs`.
void PutValue(const TFieldDefinition& def, uint32_t field, std::vector<uint8_t>& rec,
              const SqlValue& v, BlobChanges& blobs);

// The field a statement names (INSERT and UPDATE column lists), matched
// without regard to case.
uint32_t FieldIndexOf(SharedTable& table, const Name& column);

}  // namespace kv::sql
