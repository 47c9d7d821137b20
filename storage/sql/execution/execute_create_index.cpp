// CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table (columns)
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/ast/create_index_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteCreateIndex(Database& db, const CreateIndexStatement& s) {
  StatementResult out;
  out.type = StatementType::kCreateIndex;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (!TableExists(target)) throw EngineError(err::kTableNotFound, {s.table.text});
  auto table = target.db->OpenTable(target.name);
  if (table->Index().FindSlot(s.index.text) >= 0) {
    if (s.ifNotExists) return out;
    throw EngineError(err::kIndexExists, {s.index.text, s.table.text});
  }
  IndexSpec spec;
  spec.name = s.index.text;
  for (const auto& c : s.columns) {
    spec.fields.push_back(c.name.text);
    spec.descendingFields.push_back(c.descending);
  }
  spec.unique = s.unique;
  spec.caseInsensitive = s.nocase;
  if (s.compression) spec.compression = *s.compression;
  spec.noKeyStatistics = s.noKeyStats;
  table->AddIndex(spec);
  return out;
}

}  // namespace kv::sql
