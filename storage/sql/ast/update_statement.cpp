/*
 * Prints UPDATE as the quoted table, the comma-separated SET assignments and, when present, the
 * WHERE condition.
 */
#include "storage/sql/ast/update_statement.h"

namespace kv::sql {

std::string UpdateStatement::ToSql() const {
  std::string out = "UPDATE " + QuoteName(table.text) + " SET ";
  for (size_t i = 0; i < sets.size(); ++i) {
    out += (i ? ", " : "") + QuoteName(sets[i].column.text) + " = " + sets[i].value->ToSql();
  }
  if (where) out += " WHERE " + where->ToSql();
  return out;
}

}  // namespace kv::sql
