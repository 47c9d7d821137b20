// DELETE FROM table [WHERE condition]
#pragma once

#include "storage/sql/ast/expression.h"

namespace kv::sql {

class DeleteStatement : public Statement {
 public:
  explicit DeleteStatement(SourcePos pos) : Statement(StatementType::kDelete, pos) {}
  std::string ToSql() const override {
    return "DELETE FROM " + QuoteName(table.text) + (where ? " WHERE " + where->ToSql() : "");
  }

  Name table;
  ExpressionPtr where;  // null: every row
};

}  // namespace kv::sql
