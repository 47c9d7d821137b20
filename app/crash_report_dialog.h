// Told at the start after a crash: what the crash report of the last run
// says, with the report to copy for the developers and its folder to open.
#pragma once

#include <QDialog>
#include <string>

#include "platform/crash_reports.h"

class QPlainTextEdit;

namespace kv::app {

class CrashReportDialog : public QDialog {
  Q_OBJECT
 public:
  // `skipped` is how many older reports were not shown on their own.
  CrashReportDialog(const platform::CrashReport& report, int skipped, std::string folder,
                    QWidget* parent = nullptr);

  QPlainTextEdit* SummaryView() const { return summary_; }

 private:
  platform::CrashReport report_;
  std::string folder_;
  QPlainTextEdit* summary_;
};

// At start-up: shows the newest report of a crash no start has told yet
// (once), and keeps only the ten newest reports. True when it showed one.
bool ShowCrashReportOfLastRun(const std::string& folder, QWidget* parent);

}  // namespace kv::app
