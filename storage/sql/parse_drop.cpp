// DROP TABLE [IF EXISTS] table
// DROP INDEX [IF EXISTS] table.index  |  DROP INDEX [IF EXISTS] index ON table
#include "storage/sql/parser.h"

namespace kv::sql {

StatementPtr Parser::ParseDrop() {
  SourcePos pos = Take().pos;
  if (TakeKeyword("TABLE")) {
    SetKind(StatementType::kDropTable);
    auto s = std::make_unique<DropTableStatement>(pos);
    if (TakeKeyword("IF")) {
      ExpectKeyword("EXISTS");
      s->ifExists = true;
    }
    s->table = ExpectName("table name");
    return s;
  }
  if (!TakeKeyword("INDEX")) Fail("TABLE or INDEX");
  SetKind(StatementType::kDropIndex);
  auto s = std::make_unique<DropIndexStatement>(pos);
  if (TakeKeyword("IF")) {
    ExpectKeyword("EXISTS");
    s->ifExists = true;
  }
  Name first = ExpectName("table name");
  if (TakeOperator(".")) {
    s->table = first;
    s->index = ExpectName("index name");
  } else {
    s->index = first;
    if (!TakeKeyword("ON")) Fail(". or ON");
    s->table = ExpectName("table name");
  }
  return s;
}

}  // namespace kv::sql
