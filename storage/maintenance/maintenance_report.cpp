/*
 * Carries the progress and log events of a verify or repair run to the two optional callbacks, and
 * counts the faults found. Progress goes through Report, which drops a repeated figure; Advance
 * scales done/total to at most 99, so only EndStep sends 100. Each Fault overload counts the
 * finding, counts it as unfixed unless it was mended, and logs the repair text when mended and the
 * verify text otherwise. The per-record helpers build their texts and pass them to Fault.
 */
#include "storage/maintenance/maintenance_report.h"

#include <cstdio>
#include <ctime>

namespace kv {

MaintenanceReport::MaintenanceReport(MaintenanceMode mode, std::string table,
                                     MaintenanceProgress progress, MaintenanceLog log)
    : mode_(mode), table_(std::move(table)), progress_(std::move(progress)), log_(std::move(log)) {}

void MaintenanceReport::Report(int percent) {
  // A caller redrawing a progress bar gains nothing from the same figure twice.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (progress_) progress_(step_, percent);
}

void MaintenanceReport::BeginStep(const std::string& text) {
  step_ = text;
  // Reset so the 0 of the new step is still sent when the step before never moved past 0;
  // otherwise Report would drop it as a repeat.
  lastPercent_ = -1;
  Report(0);
}

void MaintenanceReport::Advance(uint64_t done, uint64_t total) {
  if (total == 0) return;
  // 100 is kept for the end of the step, so "100" always means done.
  int percent = int(done >= total ? 99 : done * 100 / total);
  if (percent > 99) percent = 99;
  // Only a rise is sent: in a step of 300 items, items 1 and 2 both give 0 and send nothing, and
  // item 3 sends 1.
  if (percent > lastPercent_) Report(percent);
}

void MaintenanceReport::EndStep() { Report(100); }

void MaintenanceReport::Log(const std::string& line) {
  if (log_) log_(line);
}

std::string MaintenanceReport::RunText() const {
  return (Repairing() ? "Repair of table " : "Verification of table ") + table_ + " ";
}

void MaintenanceReport::Started() { Log(RunText() + "started at " + LocalDateTimeText()); }
void MaintenanceReport::Completed() { Log(RunText() + "completed at " + LocalDateTimeText()); }

void MaintenanceReport::Fault(const std::string& line, bool fixed) {
  // The repair text is the verify text with ", error fixed" added; a fault that was not mended
  // logs the plain text.
  Fault(line, line + ", error fixed", fixed);
}

void MaintenanceReport::Fault(const std::string& verifyLine, const std::string& repairLine,
                              bool fixed) {
  ++faults_;
  if (!fixed) ++unfixed_;
  // The text follows whether the fault was mended, not which mode the run is in.
  Log(fixed ? repairLine : verifyLine);
}

void MaintenanceReport::InvalidRecordId(uint32_t recordNo, int32_t id, bool fixed) {
  Fault("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(recordNo) +
            " is invalid",
        fixed);
}

void MaintenanceReport::InvalidBlobOffset(uint32_t recordNo, int32_t id, bool fixed) {
  std::string n = std::to_string(recordNo), i = std::to_string(id);
  Fault("Invalid BLOB offset into BLOB file for physical record # " + n + " (logical record ID of " +
            i + ")",
        "Invalid BLOB offset into BLOB file for physical record # " + n + "(logical record ID of " +
            i + "), error fixed",
        fixed);
}

void MaintenanceReport::InvalidChecksum(uint32_t recordNo, int32_t id, bool fixed) {
  Fault("Checksum for physical record # " + std::to_string(recordNo) + " (logical record ID of " +
            std::to_string(id) + ") is invalid and the data is most likely corrupted",
        fixed);
}

void MaintenanceReport::UnexpectedError(const std::string& what, uint32_t recordNo, int32_t id) {
  // Counted as a fault that stays unfixed, whatever the mode.
  ++faults_;
  ++unfixed_;
  Log("Unexpected error '" + what + "'" +
      (Repairing() ? " during repair for physical record # " : " during verification for physical record # ") +
      std::to_string(recordNo) + " (logical record ID of " + std::to_string(id) + "), " +
      (Repairing() ? "continuing with repair" : "continuing with verification"));
}

void MaintenanceReport::UnexpectedRebuildError(const std::string& what, uint32_t recordNo, int32_t id,
                                               const std::string& outcome, bool fixed) {
  ++faults_;
  // Unlike UnexpectedError, the caller says whether the outcome mended the record.
  if (!fixed) ++unfixed_;
  Log("Unexpected error '" + what + "' during rebuild of index keys for physical record # " +
      std::to_string(recordNo) + " (logical record ID of " + std::to_string(id) + "), " + outcome +
      ", continuing with repair");
}

std::string LocalDateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this local struct, so no static buffer is shared with other callers.
  localtime_r(&now, &local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

}  // namespace kv
