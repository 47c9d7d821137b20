// START TRANSACTION, COMMIT [NO FLUSH], ROLLBACK on the statement's database.
#include "storage/engine/database.h"
#include "storage/sql/ast/transaction_statement.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteTransaction(Database& db, const TransactionStatement& s) {
  StatementResult out;
  out.type = s.type;
  switch (s.type) {
    case StatementType::kStartTransaction:
      db.StartTransaction();
      break;
    case StatementType::kCommit:
      db.Commit(!s.noFlush);
      break;
    default:
      db.Rollback();
      break;
  }
  return out;
}

}  // namespace kv::sql
