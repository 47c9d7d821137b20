// CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table
// (column [ASC | DESC | ASCENDING | DESCENDING], ...) [COMPRESS ...] [NOKEYSTATS]
#include "storage/sql/parser.h"

namespace kv::sql {

// ParseCreate has already consumed CREATE, the UNIQUE and NOCASE modifiers and INDEX, and passes
// their results in.
StatementPtr Parser::ParseCreateIndex(SourcePos pos, bool unique, bool nocase) {
  SetKind(StatementType::kCreateIndex);
  auto s = std::make_unique<CreateIndexStatement>(pos);
  s->unique = unique;
  s->nocase = nocase;
  if (TakeKeyword("IF")) {
    ExpectKeyword("NOT");
    ExpectKeyword("EXISTS");
    s->ifNotExists = true;
  }
  s->index = ExpectName("index name");
  ExpectKeyword("ON");
  s->table = ExpectName("table name");
  ExpectOperator("(");
  do {
    IndexColumn column;
    column.name = ExpectName("column name");
    // ASC and ASCENDING are taken and dropped, since a column without DESC is already ascending.
    if (TakeKeyword("DESC") || TakeKeyword("DESCENDING")) {
      column.descending = true;
    } else if (!TakeKeyword("ASC")) {
      TakeKeyword("ASCENDING");
    }
    s->columns.push_back(std::move(column));
  } while (TakeOperator(","));
  ExpectOperator(")");
  for (;;) {
    // COMPRESS and NOKEYSTATS may come in either order, once each; a repeat ends the loop and
    // leaves that word for the caller.
    if (!s->compression && TakeKeyword("COMPRESS")) {
      s->compression = ParseKeyCompression();
    } else if (!s->noKeyStats && TakeKeyword("NOKEYSTATS")) {
      s->noKeyStats = true;
    } else {
      return s;
    }
  }
}

}  // namespace kv::sql
