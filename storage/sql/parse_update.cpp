// UPDATE table SET column = value, ... [WHERE condition]
#include "storage/sql/parser.h"

namespace kv::sql {

// There is at least one SET pair. Each target is a single name and each value a full expression.
// WHERE is optional.
StatementPtr Parser::ParseUpdate() {
  SetKind(StatementType::kUpdate);
  auto s = std::make_unique<UpdateStatement>(Take().pos);
  s->table = ExpectName("table name");
  ExpectKeyword("SET");
  do {
    SetClause set;
    set.column = ExpectName("column name");
    ExpectOperator("=");
    set.value = ParseExpression();
    s->sets.push_back(std::move(set));
  } while (TakeOperator(","));
  if (TakeKeyword("WHERE")) s->where = ParseExpression();
  return s;
}

}  // namespace kv::sql
