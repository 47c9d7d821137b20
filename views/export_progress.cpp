/*
 * A modal window that the export calls through Progress after each object. The timer started at
 * construction decides when the window first shows, and each call runs the waiting events.
 * Annuleer, Escape and closing the window only set a flag, which the next Progress call returns as
 * false.
 */
#include "views/export_progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::views {

namespace {

constexpr qint64 kShowAfterMs = 500;

}  // namespace

TfrmExportProgress::TfrmExportProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("frmExportProgress");
  setWindowTitle("Export gegevens");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  lblCount = new QLabel(this);
  lblCount->setObjectName("lblCount");
  lblCount->setMinimumWidth(320);
  bar = new QProgressBar(this);
  btnCancel = new QPushButton("Annuleer", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnCancel, &QPushButton::clicked, this, &TfrmExportProgress::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblCount);
  layout->addWidget(bar);
  layout->addLayout(buttons);
  running_.start();
}

bool TfrmExportProgress::Progress(int done, int total) {
  lblCount->setText(QString("Objecten geëxporteerd: %1 van %2").arg(done).arg(total));
  // The range is at least 0 to 1, because a range of 0 to 0 makes a QProgressBar show a busy bar.
  // With done 0 and total 0 the bar shows 0 of 1.
  bar->setRange(0, std::max(total, 1));
  // A done count past the total is held at the end of the bar.
  bar->setValue(std::min(done, std::max(total, 1)));
  if (!isVisible() && running_.elapsed() >= kShowAfterMs) show();
  // Once this modal window shows, input reaches it alone; before, a click
  // in the main window could move the list the export walks, or close it.
  QApplication::processEvents(isVisible() ? QEventLoop::AllEvents
                                          : QEventLoop::ExcludeUserInputEvents);
  return !cancelled_;
}

void TfrmExportProgress::reject() {
  // Only the flag changes: the window stays open, and the export sees the stop at its next
  // Progress call.
  cancelled_ = true;
}

}  // namespace kv::views
