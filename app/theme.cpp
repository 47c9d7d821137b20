/*
 * Gives the whole application one look: the Fusion style, three palette colours, a 9-point font
 * and a single style sheet. The sheet picks many widgets by object name, such as ribbon, appButton
 * or filterPanel, and by dynamic properties such as ribbonLarge, ribbonGroup and heading. A widget
 * gets those rules only while it carries that name, or that property set to true. ApplySkin is the
 * entry for a named skin and ends in the same call whatever the name.
 */
#include "app/theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyleFactory>

namespace kv::app {

namespace {

// Colours of the blue scheme: light frames, a darker blue for headings and
// selections, white work areas.
const char kStyleSheet[] = R"css(
QMainWindow, QDialog { background: #dfe9f5; }
QWidget#ribbon { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f3f7fc, stop:1 #dbe6f4); }
QTabWidget#ribbonTabs::pane { border: 1px solid #8db2e3; border-radius: 3px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff, stop:0.8 #e3ecf7, stop:1 #d6e3f3);
  top: -1px; }
QTabWidget#ribbonTabs QTabBar::tab { background: transparent; color: #15428b; padding: 4px 14px;
  margin-right: 2px; border: 1px solid transparent; border-bottom: none;
  border-top-left-radius: 3px; border-top-right-radius: 3px; }
QTabWidget#ribbonTabs QTabBar::tab:selected { background: #fdfeff; border-color: #8db2e3; }
QTabWidget#ribbonTabs QTabBar::tab:hover:!selected { background: #eaf1fa; border-color: #b8cfee; }
QToolButton#appButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a8ad6, stop:1 #1f5fb3);
  color: white; font-weight: bold; border: 1px solid #184f98; border-radius: 3px; padding: 3px 12px; }
QToolButton#appButton::menu-indicator { image: none; }
QFrame[ribbonGroup="true"] { border-right: 1px solid #b6cbe6; }
QLabel#ribbonGroupCaption { color: #3e6aaa; font-size: 8pt; }
QToolButton[ribbonLarge="true"] { border: 1px solid transparent; border-radius: 3px; color: #1e395b;
  padding: 2px; }
QToolButton[ribbonLarge="true"]:hover { border-color: #f2ca58;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe0, stop:1 #ffe79a); }
QToolButton[ribbonLarge="true"]:pressed { border-color: #c29b29;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdd58c, stop:1 #fbc05f); }
QToolButton[ribbonLarge="true"]:disabled { color: #8d9db3; }
QToolBar#quickAccess { background: transparent; border: none; spacing: 1px; }
QToolBar#quickAccess QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 1px; }
QToolBar#quickAccess QToolButton:hover { border-color: #f2ca58; background: #ffeeb0; }
QFrame#filterPanel, QFrame#searchStrip { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
  stop:0 #f4f8fd, stop:1 #dfe9f5); border: 1px solid #a5bfe1; border-radius: 2px; }
QFrame#filterPanel QLabel { color: #15428b; }
QLabel[heading="true"] { font-weight: bold; }
QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfeff, stop:1 #d9e5f5);
  border: 1px solid #8db2e3; border-radius: 3px; padding: 3px 12px; color: #1e395b; }
QPushButton:hover { border-color: #f2ca58; background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
  stop:0 #fffbe0, stop:1 #ffe79a); }
QPushButton:checked, QPushButton:pressed { border-color: #c29b29;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdd58c, stop:1 #fbc05f); }
QLineEdit, QDateEdit, QComboBox { background: white; border: 1px solid #a5bfe1; border-radius: 2px;
  padding: 1px 3px; selection-background-color: #3d80df; }
QLineEdit:focus, QDateEdit:focus { border-color: #3d80df; }
QLineEdit:disabled { background: #f3f6fa; color: #3a4a60; }
QPushButton:disabled { color: #9aa8bb; border-color: #c3d3e8; background: #eef3f9; }
QGroupBox { border: 1px solid #a5bfe1; border-radius: 3px; margin-top: 8px; color: #15428b; }
QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 3px; }
QDockWidget { color: #15428b; font-weight: bold; }
QDockWidget::title { text-align: left; padding: 3px 6px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e4ecf7, stop:1 #c7d8ee);
  border: 1px solid #8db2e3; }
QFrame#dockTitle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e4ecf7,
  stop:1 #c7d8ee); border: 1px solid #8db2e3; }
QFrame#dockTitle QLabel { color: #15428b; font-weight: bold; }
QFrame#dockTitle QToolButton { border: 1px solid transparent; border-radius: 2px; padding: 0; }
QFrame#dockTitle QToolButton:hover { border-color: #f2ca58; background: #ffeeb0; }
QTableView { background: white; alternate-background-color: #f1f6fd; gridline-color: #d5e1f2;
  selection-background-color: #ffe28a; selection-color: black; border: 1px solid #a5bfe1; }
QHeaderView::section { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfdff,
  stop:1 #dce7f5); color: #1e395b; border: none; border-right: 1px solid #b6cbe6;
  border-bottom: 1px solid #9ebbe2; padding: 3px 4px; }
QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d7e5f6, stop:1 #b9cfea);
  color: #15428b; }
QStatusBar QLabel { border-right: 1px solid #9ebbe2; padding: 0 6px; }
QMenu { background: #fafcfe; border: 1px solid #8db2e3; }
QMenu::item:selected { background: #ffe79a; color: black; }
)css";

}  // namespace

// Each call sets style, palette, font and sheet anew, so calling it twice, as ApplySkin after
// ApplyBlueTheme would, leaves the same result.
void ApplyBlueTheme(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  // The palette is read after the style is set and only three roles are changed, so every other
  // role keeps the value then in force. The Window colour is the same #dfe9f5 the sheet gives
  // QMainWindow and QDialog, so unstyled parts match the frames.
  QPalette p = app.palette();
  p.setColor(QPalette::Window, QColor(0xdf, 0xe9, 0xf5));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x80, 0xdf));
  // ToolTipBase is set here because the sheet has no QToolTip rule, so tool tips take their
  // background from the palette.
  p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
  app.setPalette(p);
  // If that family is not installed, Qt's font matching substitutes another family at the same
  // 9-point size.
  QFont font("DejaVu Sans", 9);
  app.setFont(font);
  // The sheet goes last: its rules override the palette and font for each widget they match, such
  // as the 8pt size of the ribbon group captions.
  app.setStyleSheet(QString::fromUtf8(kStyleSheet));
}

// The parameter is unnamed because no branch reads it.
QString ApplySkin(QApplication& app, const QString& /*skinName*/) {
  // Every skin name, the blue ones ("Blue", "Office2010Blue", ...) and any
  // other, comes down to the one theme there is.
  ApplyBlueTheme(app);
  // The returned name is fixed, so a caller cannot tell from it whether the name it passed was
  // known.
  return QStringLiteral("Blue");
}

}  // namespace kv::app
