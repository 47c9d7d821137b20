/*
 * A modal dialog with a label for the latest step, an endless busy bar and a read-only log of
 * every text passed to AddText.
 */
#include "app/progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kv::app {

TfrmProgress::TfrmProgress(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setModal(true);
  current_ = new QLabel(this);
  current_->setMinimumWidth(420);
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);  // no end known in advance: a moving bar
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  log_->setMinimumHeight(160);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(current_);
  layout->addWidget(busy);
  layout->addWidget(log_);
}

void TfrmProgress::AddText(const QString& text) {
  current_->setText(text);
  log_->appendPlainText(text);
  // Lets the dialog repaint during the caller's long work, but lets no mouse or key input through.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kv::app
