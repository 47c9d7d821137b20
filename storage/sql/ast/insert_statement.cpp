/*
 * Prints an INSERT back to SQL: the table, then an optional column list, then either the
 * sub-select or a single VALUES row.
 */
#include "storage/sql/ast/insert_statement.h"

namespace kv::sql {

std::string InsertStatement::ToSql() const {
  std::string out = "INSERT INTO " + QuoteName(table.text);
  if (!columns.empty()) {
    out += " (";
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + QuoteName(columns[i].text);
    out += ")";
  }
  // When a sub-select is present, it replaces VALUES and values is not printed.
  if (select) return out + " " + select->ToSql();
  out += " VALUES (";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i]->ToSql();
  return out + ")";
}

}  // namespace kv::sql
