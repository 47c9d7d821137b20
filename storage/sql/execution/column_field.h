// A column as CREATE TABLE and ALTER TABLE write it, made into the field
// definition the table stores: type, NOT NULL, DEFAULT/MINIMUM/MAXIMUM as
// stored text, CHARCASE, COMPRESS and DESCRIPTION.
#pragma once

#include <string>

#include "storage/format/field_definition.h"
#include "storage/sql/ast/create_table_statement.h"

namespace kv::sql {

// A DEFAULT, MINIMUM or MAXIMUM the field cannot store raises
// kInvalidConstraint naming `table`.
TFieldDefinition FieldFromColumn(const ColumnDefinition& c, const std::string& table);

}  // namespace kv::sql
