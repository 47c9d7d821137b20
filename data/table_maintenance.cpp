/*
 * Carries out the three maintenance operations for the engine. Upgrade and Restructure each work
 * on a TTable opened by name for that one call. Backup builds a single BACKUP DATABASE statement
 * from quoted names and runs it through a short-lived query. Nothing is kept between calls.
 */
#include "data/table_maintenance.h"

#include "data/sql_text.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/maintenance/table_restructurer.h"

namespace kv::data {
namespace {

// The query lives only for this one statement, so any failure the engine raises reaches the
// caller.
void Run(Database& db, const std::string& statement) {
  TQuery q(db, "qryMaintenance");
  q.SetSQL(statement);
  q.ExecSQL();
}

}  // namespace

void EngineTableMaintenance::Upgrade(Database& db, const std::string& table,
                                     const StepProgress& progress) {
  TTable t(db, table);
  // The callback is attached before UpgradeTable starts, so the caller sees every step it reports.
  t.OnUpgradeProgress = progress;
  t.UpgradeTable();
}

void EngineTableMaintenance::Restructure(Database& db, const std::string& table,
                                         const TableAdditions& additions,
                                         const PercentProgress& progress) {
  TTable t(db, table);
  TableSpec definition = t.ReadDefinition();
  for (TFieldDefinition f : additions.fields) {
    // Added fields are numbered on from the current definition: with 5 existing fields, the first
    // addition gets 6 and the next 7.
    f.FieldNum = uint16_t(definition.fields.size() + 1);
    definition.fields.push_back(std::move(f));
  }
  for (const auto& ix : additions.indexes) definition.indexes.push_back(ix);
  // The model's table properties. No password in the definition keeps the
  // table's own encryption: a restructure must not store the advert tables
  // in the clear.
  definition.localeId = 0;
  definition.userMajorVersion = 1;
  definition.userMinorVersion = 0;
  definition.description.clear();
  definition.indexPageSize = 4096;
  definition.blobBlockSize = 512;
  // The table's last auto-increment value is kept, so new records do not reuse keys already handed
  // out.
  definition.lastAutoInc = kKeepLastAutoInc;
  definition.password.clear();
  t.OnAlterProgress = progress;
  AlterOptions options;
  options.password = AlterOptions::Password::kKeepUnlessGiven;
  t.AlterTable(definition, options);
}

void EngineTableMaintenance::Backup(Database& db, const std::vector<std::string>& tables,
                                    const std::string& backupName, const std::string& description,
                                    bool compress) {
  // Names go through QuoteName and the description through QuoteLiteral; compression level 6 when
  // compressing, otherwise 0.
  std::string s = "BACKUP DATABASE " + QuoteName(db.Name()) + " AS " + QuoteName(backupName) +
                  " DESCRIPTION " + QuoteLiteral(description) + " COMPRESSION " +
                  (compress ? "6" : "0") + " TABLES ";
  // The table names are joined with ", ": {"a","b"} gives "a", "b".
  for (size_t i = 0; i < tables.size(); ++i) s += (i ? ", " : "") + QuoteName(tables[i]);
  Run(db, s);
}

}  // namespace kv::data
