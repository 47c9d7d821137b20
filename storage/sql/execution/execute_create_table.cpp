// CREATE TABLE [IF NOT EXISTS] table (columns, [NOCASE] PRIMARY KEY (...)
// table options), mapped onto a TableSpec.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/sql/ast/create_table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/column_field.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

StatementResult ExecuteCreateTable(Database& db, const CreateTableStatement& s) {
  StatementResult out;
  out.type = StatementType::kCreateTable;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (TableExists(target)) {
    if (s.ifNotExists) return out;
    throw EngineError(err::kTableExists, {s.table.text});
  }
  TableSpec definition;
  // Columns are converted in order, so the first bad constraint throws before any table is made.
  for (const auto& c : s.columns) {
    definition.fields.push_back(FieldFromColumn(c, s.table.text));
  }
  const TableOptions& o = s.options;
  // A primary key is always unique; NOCASE only makes it case-insensitive.
  if (s.primaryKey) {
    for (const auto& n : s.primaryKey->columns) definition.primary.fields.push_back(n.text);
    definition.primary.caseInsensitive = s.primaryKey->nocase;
    definition.primary.unique = true;
  }
  // Compression and the key statistics option apply to the primary index even without a PRIMARY
  // KEY clause.
  if (o.compression) definition.primary.compression = *o.compression;
  definition.primary.noKeyStatistics = o.noKeyStats;
  if (o.description) definition.description = *o.description;
  if (o.indexPageSize) {
    // Allowed page sizes run from 512 to 65536 bytes.
    if (*o.indexPageSize < 512 || *o.indexPageSize > 65536)
      ThrowExecution("Invalid INDEX PAGE SIZE");
    definition.indexPageSize = uint32_t(*o.indexPageSize);
  }
  if (o.blobBlockSize) {
    // Allowed blob block sizes run from 1 to 1 << 20 (1048576) bytes.
    if (*o.blobBlockSize < 1 || *o.blobBlockSize > 1 << 20)
      throw EngineError(err::kBlobFieldsOrBlockSize, {s.table.text});
    definition.blobBlockSize = uint32_t(*o.blobBlockSize);
  }
  // Only locale 0 (byte order, Windows-1252 case mapping) is available.
  if (o.localeCode && *o.localeCode != 0) throw EngineError(err::kLocaleMissing, {s.table.text});
  // The only accepted locale name, compared upper-cased, so any letter case matches.
  if (o.localeName && UpperText(*o.localeName) != "ANSI STANDARD")
    throw EngineError(err::kLocaleMissing, {s.table.text});
  if (o.userMajorVersion) definition.userMajorVersion = uint16_t(*o.userMajorVersion);
  if (o.userMinorVersion) definition.userMinorVersion = uint16_t(*o.userMinorVersion);
  if (o.lastAutoInc) definition.lastAutoInc = uint32_t(*o.lastAutoInc);
  // All options are checked before CreateTable, so a rejected one leaves no table behind.
  if (o.textIndex) ThrowExecution("TEXT INDEX is not supported");
  if (o.encryptedWith) {
    // An empty password would leave nothing to encrypt with, so it is refused.
    if (o.encryptedWith->empty()) ThrowExecution("ENCRYPTED WITH needs a password");
    definition.password = *o.encryptedWith;
  }
  target.db->CreateTable(target.name, definition);
  // The session may open what it just created.
  if (o.encryptedWith) db.GetSession().AddPassword(*o.encryptedWith);
  return out;
}

}  // namespace kv::sql
