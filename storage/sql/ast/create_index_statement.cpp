/*
 * Writes a CREATE INDEX statement back as SQL text, with the optional keywords in the order the
 * grammar lists them.
 */
#include "storage/sql/ast/create_index_statement.h"

namespace kv::sql {

std::string CreateIndexStatement::ToSql() const {
  std::string out = "CREATE ";
  if (unique) out += "UNIQUE ";
  if (nocase) out += "NOCASE ";
  out += "INDEX ";
  if (ifNotExists) out += "IF NOT EXISTS ";
  out += QuoteName(index.text) + " ON " + QuoteName(table.text) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    out +=
        (i ? ", " : "") + QuoteName(columns[i].name.text) + (columns[i].descending ? " DESC" : "");
  }
  out += ")";
  // The stored byte is turned back into its keyword through KeyCompressionName.
  if (compression) out += std::string(" COMPRESS ") + KeyCompressionName(*compression);
  if (noKeyStats) out += " NOKEYSTATS";
  return out;
}

}  // namespace kv::sql
