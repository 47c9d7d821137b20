// START TRANSACTION [WITH (table, ...)], COMMIT [WORK] [FLUSH | NO FLUSH],
// ROLLBACK [WORK]
#include "storage/sql/parser.h"

namespace kv::sql {

// ParseStatement routes only START, COMMIT and ROLLBACK here, so any first word that is neither
// START nor COMMIT is ROLLBACK. WORK is optional for both. NO must be followed by FLUSH, and a
// plain FLUSH is the same as giving neither.
StatementPtr Parser::ParseTransaction() {
  Token first = Take();
  if (IsKeyword(first, "START")) {
    SetKind(StatementType::kStartTransaction);
    ExpectKeyword("TRANSACTION");
    auto s = std::make_unique<TransactionStatement>(StatementType::kStartTransaction, first.pos);
    if (TakeKeyword("WITH")) s->tables = ExpectNameList("table name");
    return s;
  }
  bool commit = IsKeyword(first, "COMMIT");
  StatementType type = commit ? StatementType::kCommit : StatementType::kRollback;
  SetKind(type);
  auto s = std::make_unique<TransactionStatement>(type, first.pos);
  TakeKeyword("WORK");
  if (commit) {
    if (TakeKeyword("NO")) {
      ExpectKeyword("FLUSH");
      s->noFlush = true;
    } else {
      TakeKeyword("FLUSH");
    }
  }
  return s;
}

}  // namespace kv::sql
