// The main window opened by a host program through the object panel.
#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include "app/main_window.h"
#include "app/ribbon.h"

namespace kv::app {

void TfrmIOZ::ConfigureHosted(const QString& caption) {
  setWindowTitle(caption);
  // The host decides which database is open: no way to another one here.
  if (auto* tbDatabase = ribbon_->findChild<QWidget*>("tbDatabase")) tbDatabase->hide();
  bOpenServer_->setEnabled(false);
  bOpenLocal_->setEnabled(false);
  QTabWidget* tabs = ribbon_->Tabs();
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == "Help") tabs->setTabVisible(i, false);
  if (auto* appButton = ribbon_->findChild<QToolButton*>("appButton")) appButton->setMenu(nullptr);
}

}  // namespace kv::app
