// UPDATE table SET column = value, ... [WHERE condition]
#pragma once

#include <vector>

#include "storage/sql/ast/expression.h"

namespace kv::sql {

struct SetClause {
  Name column;
  ExpressionPtr value;
};

class UpdateStatement : public Statement {
 public:
  explicit UpdateStatement(SourcePos pos) : Statement(StatementType::kUpdate, pos) {}
  std::string ToSql() const override;

  Name table;
  std::vector<SetClause> sets;
  ExpressionPtr where;  // null: every row
};

}  // namespace kv::sql
