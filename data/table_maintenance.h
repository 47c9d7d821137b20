// The table operations the data module needs beyond opening, verifying and
// repairing: converting a table of an older format, restructuring a table
// to add fields and indexes, and backing tables up. They sit behind this
// interface so the module's rules (which tables, when, with which progress
// texts) can be tested on their own and the engine's implementation can be
// swapped in as it grows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "storage/engine/table_spec.h"

namespace kv {
class Database;
}

namespace kv::data {

// What a restructure adds to a table.
struct TableAdditions {
  std::vector<TFieldDefinition> fields;
  std::vector<IndexSpec> indexes;
  bool Empty() const { return fields.empty() && indexes.empty(); }
};

class TableMaintenance {
 public:
  using StepProgress = std::function<void(const std::string& step, int percent)>;
  using PercentProgress = std::function<void(int percent)>;

  virtual ~TableMaintenance() = default;

  // Converts a table of an older format to the current one; a current
  // table is left alone.
  virtual void Upgrade(Database& db, const std::string& table, const StepProgress& progress) = 0;
  // Adds the fields (at the end, in order) and the indexes in one
  // restructure. The table keeps its records, its encryption and its last
  // auto-increment value; locale 0, user version 1.0, index pages of 4096
  // bytes and blob blocks of 512 bytes.
  virtual void Restructure(Database& db, const std::string& table, const TableAdditions& additions,
                           const PercentProgress& progress) = 0;
  // Backs the tables up into one backup file named `backupName`.
  virtual void Backup(Database& db, const std::vector<std::string>& tables,
                      const std::string& backupName, const std::string& description,
                      bool compress) = 0;
};

// The engine's own maintenance:
// - Upgrade leaves a current table alone and refuses an older one (12035),
//   whose layout the engine does not know.
// - Restructure rewrites the table through TTable::AlterTable.
// - Backup runs the SQL engine's BACKUP DATABASE; a file name without a
//   folder is placed in the database's folder.
class EngineTableMaintenance : public TableMaintenance {
 public:
  void Upgrade(Database& db, const std::string& table, const StepProgress& progress) override;
  void Restructure(Database& db, const std::string& table, const TableAdditions& additions,
                   const PercentProgress& progress) override;
  void Backup(Database& db, const std::vector<std::string>& tables, const std::string& backupName,
              const std::string& description, bool compress) override;
};

}  // namespace kv::data
