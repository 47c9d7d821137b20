/*
 * Prints a maintenance statement as its kind name, then the comma-separated table names, then each
 * option token's raw text after a space.
 */
#include "storage/sql/ast/table_statement.h"

namespace kv::sql {

std::string MaintenanceStatement::ToSql() const {
  std::string out = StatementTypeName(type);
  for (size_t i = 0; i < tables.size(); ++i) out += (i ? ", " : " ") + QuoteName(tables[i].text);
  for (const Token& t : options) out += " " + t.raw;
  return out;
}

}  // namespace kv::sql
