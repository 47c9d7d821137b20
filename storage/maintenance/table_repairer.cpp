#include "storage/maintenance/table_repairer.h"

#include "storage/maintenance/index_check.h"
#include "storage/maintenance/maintained_table.h"
#include "storage/maintenance/record_check.h"

namespace kv {

bool RepairTable(Database& db, const std::string& table, bool forceIndexRebuild,
                 const MaintenanceProgress& progress, const MaintenanceLog& log) {
  MaintenanceReport report(MaintenanceMode::kRepair, table, progress, log);
  report.Started();
  MaintainedTable t(db, table, report);
  try {
    t.Open();

    report.BeginRecords();
    RecordCheck records(t, report);
    records.Run();
    report.EndStep();

    report.BeginIndexes();
    IndexCheck indexes(t, report, records);
    const bool matches = indexes.Matches();
    if (!matches)
      report.Fault("Indexes do not match record data and are invalid",
                   "Indexes do not match record data and are invalid, starting to fix indexes",
                   true);
    report.EndStep();
    if (!matches || forceIndexRebuild) {
      indexes.Rebuild();
      if (!matches) report.Log("Invalid indexes fixed");
    }

    t.Flush();
  } catch (const std::exception&) {
    // A run that fails half-way (a full disk) must not leave a table that is
    // half repaired: it goes back to what the backups hold. Should that fail
    // too, the backups are still there, and the first error is the one to see.
    try {
      t.PutBackBackups();
    } catch (const std::exception&) {
    }
    throw;
  }
  report.Completed();
  return report.Unfixed() == 0;
}

}  // namespace kv
