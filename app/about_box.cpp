/*
 * Builds the about dialog: a bold 13-point title, a label with the current program version's text
 * and an OK button that accepts the dialog, stacked top to bottom with fixed margins and a gap
 * above the button.
 */
#include "app/about_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/program_version.h"

namespace kv::app {

TAboutWOZBox::TAboutWOZBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About WOZ");
  auto* title = new QLabel("Karvelin! Database Viewer", this);
  QFont f = title->font();
  f.setPointSize(13);
  f.setBold(true);
  title->setFont(f);
  auto* version = new QLabel(
      "Version: " + QString::fromStdString(platform::ProgramVersion::Current().Text()), this);
  // The object name lets the version label be found by name, for instance with findChild.
  version->setObjectName("versionLabel");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  // OK is both the default and the cancel button: Enter and Escape close.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 12);
  layout->addWidget(title);
  layout->addWidget(version);
  layout->addSpacing(10);
  layout->addWidget(buttons);
}

}  // namespace kv::app
