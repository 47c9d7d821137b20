/*
 * Runs one verification pass inside a report that frames it: MaintainedTable opens the table,
 * RecordCheck walks the records, and IndexCheck is handed the finished RecordCheck, so the record
 * step must run before the index step.
 */
#include "storage/maintenance/table_verifier.h"

#include "storage/maintenance/index_check.h"
#include "storage/maintenance/maintained_table.h"
#include "storage/maintenance/record_check.h"

namespace kv {

bool VerifyTable(Database& db, const std::string& table, const MaintenanceProgress& progress,
                 const MaintenanceLog& log) {
  MaintenanceReport report(MaintenanceMode::kVerify, table, progress, log);
  report.Started();
  MaintainedTable t(db, table, report);
  t.Open();

  report.BeginRecords();
  RecordCheck records(t, report);
  records.Run();
  report.EndStep();

  report.BeginIndexes();
  if (!IndexCheck(t, report, records).Matches())
    report.Fault("Indexes do not match record data and are invalid", false);
  report.EndStep();

  report.Completed();
  // True only when the report counted no faults over both steps.
  return report.Faults() == 0;
}

}  // namespace kv
