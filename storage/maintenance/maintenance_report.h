// What verify and repair tell the caller while they run: the stepped
// progress (a step text and a whole percentage) and the log lines. The
// texts are the ones the program shows its user and compares against, so
// they are built here, in one place, for both runs.
//
// Findings the fixed texts have no words for (a free chain that loops, a
// record number that does not match its slot, a damaged file header) are
// logged with where they were found first ("Physical record # 12: ...",
// "BLOB file: ...", "Index 'ByPrice': ..."), so a log of a large table can
// be followed back to the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

enum class MaintenanceMode { kVerify, kRepair };

using MaintenanceProgress = std::function<void(const std::string& step, int percent)>;
using MaintenanceLog = std::function<void(const std::string& line)>;

class MaintenanceReport {
 public:
  MaintenanceReport(MaintenanceMode mode, std::string table, MaintenanceProgress progress,
                    MaintenanceLog log);

  bool Repairing() const { return mode_ == MaintenanceMode::kRepair; }
  const std::string& Table() const { return table_; }

  // ---- progress: each step reports 0 first, 100 last, the share between ----
  void BeginStep(const std::string& text);
  void Advance(uint64_t done, uint64_t total);
  void EndStep();
  // The phase texts of verify and repair.
  void BeginHeaders() { BeginStep(Repairing() ? "Repairing headers" : "Verifying headers"); }
  void BeginRecords() {
    BeginStep(Repairing() ? "Repairing record, index, and BLOB data"
                          : "Verifying record, index, and BLOB data");
  }
  void BeginIndexes() { BeginStep(Repairing() ? "Repairing index data" : "Verifying index data"); }

  // ---- log ----
  void Log(const std::string& line);
  void Started();
  void Completed();
  // A fault: counted, and logged with ", error fixed" when repair mended it.
  void Fault(const std::string& line, bool fixed);
  // A fault whose repair text differs from its verify text in more than
  // the ending.
  void Fault(const std::string& verifyLine, const std::string& repairLine, bool fixed);
  void InvalidRecordId(uint32_t recordNo, int32_t id, bool fixed);
  void InvalidBlobOffset(uint32_t recordNo, int32_t id, bool fixed);
  void InvalidChecksum(uint32_t recordNo, int32_t id, bool fixed);
  // A record whose handling failed; the run goes on with the next one.
  void UnexpectedError(const std::string& what, uint32_t recordNo, int32_t id);
  void UnexpectedRebuildError(const std::string& what, uint32_t recordNo, int32_t id,
                              const std::string& outcome, bool fixed);

  // Faults found so far, and those of them not mended.
  uint32_t Faults() const { return faults_; }
  uint32_t Unfixed() const { return unfixed_; }

 private:
  std::string RunText() const;
  void Report(int percent);

  MaintenanceMode mode_;
  std::string table_;
  MaintenanceProgress progress_;
  MaintenanceLog log_;
  std::string step_;
  int lastPercent_ = -1;
  uint32_t faults_ = 0;
  uint32_t unfixed_ = 0;
};

// The local date and time as the program shows it ("dd-mm-yyyy hh:mm:ss").
std::string LocalDateTimeText();

}  // namespace kv
