// ALTER TABLE table action, ... with the actions
//   ADD [COLUMN] column-definition [AT position]
//   DROP [COLUMN] column
//   REDEFINE [COLUMN] column column-definition [AT position]
// REDEFINE names the column to change, then gives its whole new definition
// (which may rename it).
#pragma once

#include <optional>
#include <vector>

#include "storage/sql/ast/create_table_statement.h"

namespace kv::sql {

enum class AlterAction : uint8_t { kAdd, kDrop, kRedefine };

struct AlterClause {
  AlterAction action = AlterAction::kAdd;
  SourcePos pos;
  Name column;                      // DROP and REDEFINE: the column as it is now
  ColumnDefinition definition;      // ADD and REDEFINE
  std::optional<int64_t> position;  // AT n, counted from 1
};

class AlterTableStatement : public Statement {
 public:
  explicit AlterTableStatement(SourcePos pos) : Statement(StatementType::kAlterTable, pos) {}
  std::string ToSql() const override;

  Name table;
  std::vector<AlterClause> clauses;
};

}  // namespace kv::sql
