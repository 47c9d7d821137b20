// INSERT INTO table [(column, ...)] VALUES (value, ...) | SELECT ...
#include "storage/sql/parser.h"

namespace kv::sql {

// The column list is optional. The SELECT form stores the query and returns without VALUES. VALUES
// takes exactly one parenthesized row of at least one expression.
StatementPtr Parser::ParseInsert() {
  SetKind(StatementType::kInsert);
  auto s = std::make_unique<InsertStatement>(Take().pos);
  ExpectKeyword("INTO");
  s->table = ExpectName("table name");
  if (PeekOperator("(")) s->columns = ExpectNameList("column name");
  if (PeekKeyword("SELECT")) {
    s->select = ParseQuery();
    return s;
  }
  ExpectKeyword("VALUES");
  ExpectOperator("(");
  do {
    s->values.push_back(ParseExpression());
  } while (TakeOperator(","));
  ExpectOperator(")");
  return s;
}

}  // namespace kv::sql
