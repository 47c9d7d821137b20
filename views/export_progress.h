// The window an export shows while it runs: how many objects of the list
// are done, and "Annuleer" to stop it. It keeps the program painting, and
// appears only when the export takes a while, so a small one runs without
// a flash.
#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv::views {

class TfrmExportProgress : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmExportProgress(QWidget* parent = nullptr);

  // Shows the progress (the window itself once the export has run half a
  // second), handles the waiting events and says whether to go on.
  bool Progress(int done, int total);
  bool Cancelled() const { return cancelled_; }

  QLabel* lblCount;
  QProgressBar* bar;
  QPushButton* btnCancel;

 protected:
  void reject() override;  // Escape and closing the window cancel too

 private:
  QElapsedTimer running_;
  bool cancelled_ = false;
};

}  // namespace kv::views
