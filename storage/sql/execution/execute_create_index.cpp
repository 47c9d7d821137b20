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
  // With IF NOT EXISTS, an existing index name returns an empty result and leaves the table as it
  // was.
  if (table->Index().FindSlot(s.index.text) >= 0) {
    if (s.ifNotExists) return out;
    throw EngineError(err::kIndexExists, {s.index.text, s.table.text});
  }
  IndexSpec definition;
  definition.name = s.index.text;
  // Names and directions are pushed in step, so entry i of descendingFields belongs to entry i of
  // fields.
  for (const auto& c : s.columns) {
    definition.fields.push_back(c.name.text);
    definition.descendingFields.push_back(c.descending);
  }
  definition.unique = s.unique;
  definition.caseInsensitive = s.nocase;
  // Without COMPRESS the IndexSpec keeps its own default.
  if (s.compression) definition.compression = *s.compression;
  definition.noKeyStatistics = s.noKeyStats;
  // The table checks the columns and builds the index itself.
  table->AddIndex(definition);
  return out;
}

}  // namespace kv::sql
