/*
 * Shows the newest crash report at start-up. ShowCrashReportOfLastRun takes the report from the
 * report folder, trims the folder to ten reports and opens CrashReportDialog, whose buttons copy
 * the full report text or open the folder.
 */
#include "app/crash_report_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kv::app {

CrashReportDialog::CrashReportDialog(const platform::CrashReport& report, int skipped,
                                     std::string folder, QWidget* parent)
    : QDialog(parent), report_(report), folder_(std::move(folder)) {
  setObjectName("CrashReportDialog");
  setWindowTitle("Karvelin! Database Viewer");
  auto* layout = new QVBoxLayout(this);

  QString intro = "Karvelin! is de vorige keer onverwacht afgesloten.";
  // Older crashes are mentioned only when TakeNewest counted some that it passed over.
  if (skipped > 0)
    intro += QString("\nDaarvoor is het programma nog %1 keer onverwacht afgesloten.").arg(skipped);
  intro += "\nStuur het rapport hieronder mee als u het probleem meldt.";
  auto* label = new QLabel(intro, this);
  label->setObjectName("lblCrashIntro");
  label->setWordWrap(true);
  layout->addWidget(label);

  // The summary is shown in a fixed-width font without wrapping so its columns line up; the copy
  // button takes the full text instead.
  summary_ = new QPlainTextEdit(QString::fromStdString(report_.Summary()), this);
  summary_->setObjectName("memCrashSummary");
  summary_->setReadOnly(true);
  summary_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
  summary_->setMinimumSize(560, 220);
  layout->addWidget(summary_);

  auto* where = new QLabel(
      QString("Het volledige rapport: %1").arg(QString::fromStdString(report_.path)), this);
  where->setWordWrap(true);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(where);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* copy = buttons->addButton("Rapport kopiëren", QDialogButtonBox::ActionRole);
  QPushButton* open = buttons->addButton("Map openen", QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton("Sluiten", QDialogButtonBox::RejectRole);
  close->setDefault(true);
  layout->addWidget(buttons);

  connect(copy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(QString::fromStdString(report_.text)); });
  connect(open, &QPushButton::clicked, this, [this] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder_)));
  });
  // Close rejects the dialog. The result of exec is not used, so the way the dialog ends makes no
  // difference.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

bool ShowCrashReportOfLastRun(const std::string& folder, QWidget* parent) {
  platform::CrashReports reports(folder);
  int skipped = 0;
  std::optional<platform::CrashReport> report = reports.TakeNewest(&skipped);
  // Pruning runs before the check for a report, so old reports are trimmed even when none is
  // shown.
  reports.Prune(10);
  if (!report) return false;
  CrashReportDialog dialog(*report, skipped, reports.Folder(), parent);
  dialog.exec();
  return true;
}

}  // namespace kv::app
