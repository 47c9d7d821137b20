/*
 * Writes an ALTER TABLE statement back as SQL text, with one clause per action, separated by
 * commas.
 */
#include "storage/sql/ast/alter_table_statement.h"

namespace kv::sql {

std::string AlterTableStatement::ToSql() const {
  std::string out = "ALTER TABLE " + QuoteName(table.text) + " ";
  for (size_t i = 0; i < clauses.size(); ++i) {
    const AlterClause& c = clauses[i];
    if (i) out += ", ";
    switch (c.action) {
      case AlterAction::kAdd:
        // The optional COLUMN keyword is always written.
        out += "ADD COLUMN " + c.definition.ToSql();
        break;
      case AlterAction::kDrop:
        out += "DROP COLUMN " + QuoteName(c.column.text);
        break;
      case AlterAction::kRedefine:
        out += "REDEFINE COLUMN " + QuoteName(c.column.text) + " " + c.definition.ToSql();
        break;
    }
    // Any clause with a position gets AT n, whatever its action, with n counted from 1.
    if (c.position) out += " AT " + std::to_string(*c.position);
  }
  return out;
}

}  // namespace kv::sql
