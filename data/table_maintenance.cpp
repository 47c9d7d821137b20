#include "data/table_maintenance.h"

#include "data/sql_text.h"
#include "storage/engine/database.h"
#include "storage/dataset/query.h"
#include "storage/engine/engine_error.h"

namespace kv::data {
namespace {

// The SQL type of a field definition, for the types a model addition uses.
std::string TypeText(const TFieldDefinition& f) {
  switch (f.DataType) {
    case ftString: return "VARCHAR(" + std::to_string(f.Length) + ")";
    case ftDate: return "DATE";
    case ftTime: return "TIME";
    case ftTimestamp: return "TIMESTAMP";
    case ftBoolean: return "BOOLEAN";
    case ftSmallInt: return "SMALLINT";
    case ftInteger: return f.SubType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case ftLargeInt: return "LARGEINT";
    case ftFloat: return "FLOAT";
    case ftBlob: return f.SubType == fstMemo ? "MEMO" : "BLOB";
    default: break;
  }
  throw EngineError(err::kInvalidFieldDefinition, {f.FieldName});
}

void Run(Database& db, const std::string& statement) {
  TQuery q(db, "qryMaintenance");
  q.SetSQL(statement);
  q.ExecSQL();
}

}  // namespace

void EngineTableMaintenance::Upgrade(Database&, const std::string&, const StepProgress&) {}

void EngineTableMaintenance::Restructure(Database& db, const std::string& table,
                                         const TableAdditions& additions,
                                         const PercentProgress& progress) {
  if (progress) progress(0);
  if (!additions.fields.empty()) {
    std::string s = "ALTER TABLE " + QuoteName(table);
    for (size_t i = 0; i < additions.fields.size(); ++i) {
      const auto& f = additions.fields[i];
      s += std::string(i ? ", " : " ") + "ADD " + QuoteName(f.FieldName) + " " + TypeText(f);
    }
    Run(db, s);
  }
  for (const auto& ix : additions.indexes) {
    std::string s = "CREATE ";
    if (ix.unique) s += "UNIQUE ";
    if (ix.caseInsensitive) s += "NOCASE ";
    s += "INDEX " + QuoteName(ix.name) + " ON " + QuoteName(table) + " (";
    for (size_t i = 0; i < ix.fields.size(); ++i) s += (i ? "," : "") + QuoteName(ix.fields[i]);
    Run(db, s + ")");
  }
  if (progress) progress(100);
}

void EngineTableMaintenance::Backup(Database& db, const std::vector<std::string>& tables,
                                    const std::string& backupName, const std::string& description,
                                    bool compress) {
  std::string s = "BACKUP DATABASE " + QuoteName(db.Name()) + " AS " + QuoteName(backupName) +
                  " DESCRIPTION " + QuoteLiteral(description) + " COMPRESSION " +
                  (compress ? "6" : "0") + " TABLES ";
  for (size_t i = 0; i < tables.size(); ++i) s += (i ? ", " : "") + QuoteName(tables[i]);
  Run(db, s);
}

}  // namespace kv::data
