// A small window that shows the progress texts of a long operation while
// it runs, and keeps the program painting.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace kv::app {

class TfrmProgress : public QDialog {
  Q_OBJECT
 public:
  TfrmProgress(const QString& title, QWidget* parent = nullptr);
  // Shows the text as the current step and adds it to the log.
  void AddText(const QString& text);

 private:
  QLabel* current_;
  QPlainTextEdit* log_;
};

}  // namespace kv::app
