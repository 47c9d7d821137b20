// INSERT INTO table [(columns)] VALUES (...) | SELECT ...
#pragma once

#include <vector>

#include "storage/sql/ast/select_statement.h"

namespace kv::sql {

class InsertStatement : public Statement {
 public:
  explicit InsertStatement(SourcePos pos) : Statement(StatementType::kInsert, pos) {}
  std::string ToSql() const override;

  Name table;
  std::vector<Name> columns;          // empty: every column in table order
  std::vector<ExpressionPtr> values;  // one row; empty when `select` is set
  QueryNodePtr select;
};

}  // namespace kv::sql
