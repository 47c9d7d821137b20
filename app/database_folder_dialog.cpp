#include "app/database_folder_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kv::app {

DatabaseFolderDialog::DatabaseFolderDialog(QWidget* parent, const QString& startFolder)
    : QFileDialog(parent, "Selecteer Karvelin! lokale database folder", startFolder) {
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog, so that OK and the status text are ours to control.
  setOption(QFileDialog::DontUseNativeDialog);
  status_ = new QLabel(this);
  status_->setObjectName("folderStatus");
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(status_, grid->rowCount(), 0, 1, grid->columnCount());
  connect(this, &QFileDialog::currentChanged, this, &DatabaseFolderDialog::UpdateOkButton);
  connect(this, &QFileDialog::directoryEntered, this, &DatabaseFolderDialog::UpdateOkButton);
  // A typed path makes Qt enable OK again; check it after Qt has.
  if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
    connect(edit, &QLineEdit::textChanged, this,
            [this] { QTimer::singleShot(0, this, &DatabaseFolderDialog::UpdateOkButton); });
  QTimer::singleShot(0, this, &DatabaseFolderDialog::UpdateOkButton);
}

bool DatabaseFolderDialog::HoldsTables(const QString& folder) {
  return !folder.isEmpty() && !QDir(folder).entryList({"*.dat", "*.DAT"}, QDir::Files).isEmpty();
}

QString DatabaseFolderDialog::CandidateFolder() const {
  // What Qt itself would accept: a typed path as Qt reads it (~ expanded),
  // else the folder selected or shown.
  const QStringList selected = selectedFiles();
  return selected.isEmpty() ? directory().absolutePath() : selected.first();
}

void DatabaseFolderDialog::UpdateOkButton() {
  QString folder = CandidateFolder();
  bool ok = HoldsTables(folder);
  if (auto* box = findChild<QDialogButtonBox*>())
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) b->setEnabled(ok);
  status_->setText(ok ? QString("Deze folder bevat Karvelin! tabellen.")
                      : QString("Deze folder bevat geen tabellen (*.dat)."));
}

void DatabaseFolderDialog::accept() {
  // Enter in the path box reaches here even with OK disabled.
  if (!HoldsTables(CandidateFolder())) {
    UpdateOkButton();
    return;
  }
  QFileDialog::accept();
}

QString DatabaseFolderDialog::ChosenFolder() const {
  if (result() != QDialog::Accepted) return {};
  QStringList selected = selectedFiles();
  if (selected.isEmpty() || !HoldsTables(selected.first())) return {};
  return selected.first();
}

}  // namespace kv::app
