// Auto-hide for the dock panels of the main window, as in the Visual
// Studio 2005 docking style: a panel pinned away leaves its place and
// becomes a tab on a bar at its side of the dock site; a click on the tab
// slides the panel out over the other panels, and a click elsewhere slides
// it back in. Each panel's title bar carries the pin (besides float and
// close); the slid-out panel's pin docks it again in its old place.
//
// The state of the dock site together with which panels are auto-hidden
// (their side and size) is one layout value, so a stored layout and the
// designed one both bring the auto-hide state back.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QDockWidget;
class QFrame;
class QLabel;
class QMainWindow;
class QStackedLayout;
class QWidget;

namespace kv::app {

class AutoHideDocks : public QObject {
  Q_OBJECT
 public:
  // `site`: the dock site, which the container takes in, with a bar of
  // tabs at each side.
  AutoHideDocks(QMainWindow* site, QWidget* parent);

  QWidget* Container() const { return container_; }
  // Gives the panel the title bar with the pin, float and close buttons.
  void AddDock(QDockWidget* dock);

  // Pins the panel away to its side (a floating panel is docked first), or
  // puts it back in its place.
  void SetAutoHide(QDockWidget* dock, bool on);
  bool IsAutoHidden(const QDockWidget* dock) const;
  // The tab of an auto-hidden panel (nullptr otherwise).
  QAbstractButton* Tab(const QDockWidget* dock) const;
  // Slides an auto-hidden panel out (and any other one in), or back in.
  void SlideOut(QDockWidget* dock);
  void SlideIn();
  QDockWidget* SlidOut() const { return slidOut_; }
  QFrame* SlidePanel() const { return panel_; }

  // The dock site's state with the auto-hide state; RestoreState also
  // takes a bare state of the dock site (what was stored before panels
  // could auto-hide). False when the state cannot be read (nothing
  // changes then).
  QByteArray SaveState() const;
  bool RestoreState(const QByteArray& state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Hidden {
    QDockWidget* dock;
    int side;    // Qt::DockWidgetArea
    int extent;  // width (left, right) or height (top, bottom) when slid out
    QWidget* content;
    QAbstractButton* tab;
  };
  void Pin(QDockWidget* dock, int side, int extent);
  void Unpin(QDockWidget* dock);
  Hidden* Find(const QDockWidget* dock);
  const Hidden* Find(const QDockWidget* dock) const;
  QBoxLayout* Bar(int side) const;
  QRect PanelRect(const Hidden& h) const;
  void UpdateBars();

  QMainWindow* site_;
  QWidget* container_;
  QWidget* bars_[4] = {};  // left, right, top, bottom
  QFrame* panel_;
  QLabel* panelTitle_;
  QStackedLayout* panelStack_;
  QDockWidget* slidOut_ = nullptr;
  std::vector<QDockWidget*> docks_;
  std::vector<Hidden> hidden_;
};

}  // namespace kv::app
