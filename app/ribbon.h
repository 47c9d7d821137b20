// A ribbon made of plain Qt widgets: an application button with its menu
// and a quick access toolbar above tabs of captioned groups of large
// buttons. The buttons show QActions, so a command has one handler
// whether it is started from a tab, the toolbar, the menu or its shortcut.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QWidget>

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QHBoxLayout;
class QGridLayout;

namespace kv::app {

class RibbonGroup : public QFrame {
  Q_OBJECT
 public:
  RibbonGroup(const QString& caption, QWidget* parent);
  QToolButton* AddLargeButton(QAction* action);
  // Small buttons stack three to a column.
  QToolButton* AddSmallButton(QAction* action);

 private:
  QHBoxLayout* buttons_;
  QGridLayout* smallColumn_ = nullptr;
  int smallCount_ = 0;
};

class Ribbon : public QWidget {
  Q_OBJECT
 public:
  explicit Ribbon(QWidget* parent = nullptr);

  // Adds a tab and returns its index.
  int AddTab(const QString& caption);
  RibbonGroup* AddGroup(int tab, const QString& caption, const QString& objectName);
  QToolBar* QuickAccess() const { return quickAccess_; }
  QMenu* ApplicationMenu() const { return appMenu_; }
  QTabWidget* Tabs() const { return tabs_; }

 private:
  QTabWidget* tabs_;
  QToolBar* quickAccess_;
  QMenu* appMenu_;
};

// A ribbon icon: a rounded tile in `colour` with `glyph` on it.
QIcon RibbonIcon(const QString& glyph, const QColor& colour);

}  // namespace kv::app
