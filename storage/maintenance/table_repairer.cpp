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
                 "Indexes do not match record data and are invalid, starting to fix indexes", true);
  report.EndStep();
  if (!matches || forceIndexRebuild) {
    indexes.Rebuild();
    if (!matches) report.Log("Invalid indexes fixed");
  }

  t.Flush();
  report.Completed();
  return report.Unfixed() == 0;
}

}  // namespace kv
