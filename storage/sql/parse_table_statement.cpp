// EMPTY TABLE, RENAME TABLE, and the maintenance statements that are only
// recognised here: kind, table names, and their remaining tokens.
#include "storage/sql/parser.h"

namespace kv::sql {

StatementPtr Parser::ParseEmptyTable() {
  SourcePos pos = Take().pos;
  SetKind(StatementType::kEmptyTable);
  ExpectKeyword("TABLE");
  auto s = std::make_unique<EmptyTableStatement>(pos);
  s->table = ExpectName("table name");
  return s;
}

StatementPtr Parser::ParseRenameTable() {
  SourcePos pos = Take().pos;
  SetKind(StatementType::kRenameTable);
  ExpectKeyword("TABLE");
  auto s = std::make_unique<RenameTableStatement>(pos);
  s->table = ExpectName("table name");
  ExpectKeyword("TO");
  s->newName = ExpectName("table name");
  return s;
}

StatementPtr Parser::ParseMaintenance(StatementType type, bool namesTables) {
  SourcePos pos = Take().pos;
  SetKind(type);
  auto s = std::make_unique<MaintenanceStatement>(type, pos);
  if (namesTables) {
    ExpectKeyword("TABLE");
    do {
      s->tables.push_back(ExpectName("table name"));
    } while (TakeOperator(","));
  }
  while (!AtStatementEnd()) {
    if (Peek().type == TokenType::kError) Fail("");  // reports the lexical fault
    s->options.push_back(Take());
  }
  return s;
}

}  // namespace kv::sql
