// The folder chooser of "Verbinden met Lokale database...": only a folder
// that holds tables can be chosen.
#pragma once

#include <QFileDialog>

class QLabel;

namespace kv::app {

class DatabaseFolderDialog : public QFileDialog {
  Q_OBJECT
 public:
  DatabaseFolderDialog(QWidget* parent, const QString& startFolder);

  // True when `folder` holds at least one table data file ("*.dat").
  static bool HoldsTables(const QString& folder);

  // The chosen folder; empty when the person cancelled.
  QString ChosenFolder() const;

 public slots:
  void accept() override;

 private:
  // The folder OK would choose now: the typed path when there is one, else
  // the folder the dialog shows.
  QString CandidateFolder() const;
  void UpdateOkButton();

  QLabel* status_ = nullptr;
};

}  // namespace kv::app
