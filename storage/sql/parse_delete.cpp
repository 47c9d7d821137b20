// DELETE FROM table [WHERE condition]
#include "storage/sql/parser.h"

namespace kv::sql {

StatementPtr Parser::ParseDelete() {
  SetKind(StatementType::kDelete);
  auto s = std::make_unique<DeleteStatement>(Take().pos);
  ExpectKeyword("FROM");
  s->table = ExpectName("table name");
  if (TakeKeyword("WHERE")) s->where = ParseExpression();
  return s;
}

}  // namespace kv::sql
