// ALTER TABLE table {ADD | DROP | REDEFINE} [COLUMN] ..., ...
#include "storage/sql/parser.h"

namespace kv::sql {

// Take consumes the ALTER word; the loop then reads comma-separated clauses, each opened by ADD,
// DROP or REDEFINE, with COLUMN optional.
StatementPtr Parser::ParseAlterTable() {
  SourcePos pos = Take().pos;
  SetKind(StatementType::kAlterTable);
  ExpectKeyword("TABLE");
  auto s = std::make_unique<AlterTableStatement>(pos);
  s->table = ExpectName("table name");
  do {
    AlterClause c;
    c.pos = Peek().pos;
    if (TakeKeyword("ADD")) {
      c.action = AlterAction::kAdd;
      TakeKeyword("COLUMN");
      c.definition = ParseColumnDefinition();
    } else if (TakeKeyword("DROP")) {
      c.action = AlterAction::kDrop;
      TakeKeyword("COLUMN");
      c.column = ExpectName("column name");
    } else if (TakeKeyword("REDEFINE")) {
      c.action = AlterAction::kRedefine;
      TakeKeyword("COLUMN");
      c.column = ExpectName("column name");
      c.definition = ParseColumnDefinition();
    } else {
      // Any other word at the start of a clause is reported as expecting one of the three actions.
      Fail("ADD, DROP or REDEFINE");
    }
    // AT only follows ADD and REDEFINE; after DROP it is left unread.
    if (c.action != AlterAction::kDrop && TakeKeyword("AT")) c.position = ExpectInteger("position");
    s->clauses.push_back(std::move(c));
  } while (TakeOperator(","));
  return s;
}

}  // namespace kv::sql
