/*
 * Prints a transaction statement as its kind name plus the clauses it keeps: the WITH table list
 * only for START TRANSACTION with tables, and NO FLUSH only for COMMIT.
 */
#include "storage/sql/ast/transaction_statement.h"

namespace kv::sql {

std::string TransactionStatement::ToSql() const {
  std::string out = StatementTypeName(type);
  if (type == StatementType::kStartTransaction && !tables.empty()) {
    out += " WITH (";
    for (size_t i = 0; i < tables.size(); ++i) out += (i ? ", " : "") + QuoteName(tables[i].text);
    out += ")";
  }
  if (type == StatementType::kCommit && noFlush) out += " NO FLUSH";
  return out;
}

}  // namespace kv::sql
