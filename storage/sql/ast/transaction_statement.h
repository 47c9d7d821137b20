// START TRANSACTION [WITH (table, ...)], COMMIT [WORK] [FLUSH | NO FLUSH],
// ROLLBACK [WORK].
#pragma once

#include <vector>

#include "storage/sql/ast/statement.h"

namespace kv::sql {

class TransactionStatement : public Statement {
 public:
  TransactionStatement(StatementType type, SourcePos pos) : Statement(type, pos) {}
  std::string ToSql() const override;

  // START TRANSACTION WITH: the tables the transaction is limited to.
  std::vector<Name> tables;
  // COMMIT: NO FLUSH leaves the operating system's write cache alone.
  bool noFlush = false;
};

}  // namespace kv::sql
