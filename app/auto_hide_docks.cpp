/*
 * Wraps a dock site in a container grid with a tab bar on each edge, and moves docks between the
 * docked and the auto-hidden state. Pin moves a dock's content widget into one stacked layout
 * inside a single overlay frame, leaves a placeholder in the hidden dock and adds a tab to the bar
 * of its side; Unpin undoes each of these steps. A tab click calls SlideOut, which animates the
 * frame out from the site's edge. The event filter calls SlideIn on a press outside the frame and
 * the tab, or on a resize of the container. hidden_ records the pinned docks, slidOut_ the one
 * shown, and SaveState writes hidden_ ahead of the site's state.
 */
#include "app/auto_hide_docks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QDataStream>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QIODevice>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

namespace kv::app {

namespace {

// Marks a layout value that holds the auto-hide state before the dock
// site's own state.
constexpr quint32 kLayoutMagic = 0x4B564148;  // "KVAH"
// RestoreState returns false for a tagged state with any other version, so a change to the format
// must raise this number.
constexpr quint16 kLayoutVersion = 1;

// True for the sides whose extent is a width; top, bottom and every other value count as
// horizontal.
bool Vertical(int side) {
  return side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea;
}

// Maps a dock area to its slot in bars_ (left, right, top, bottom). Anything that is not left, top
// or bottom goes to the right bar, including NoDockWidgetArea.
int BarIndex(int side) {
  switch (side) {
    case Qt::LeftDockWidgetArea:
      return 0;
    case Qt::TopDockWidgetArea:
      return 2;
    case Qt::BottomDockWidgetArea:
      return 3;
    default:
      return 1;
  }
}

// A pin: upright while the panel is docked, lying down while it is
// auto-hidden (it can be pinned back).
QIcon PinIcon(bool lying) {
  // For the lying pin the painter is moved 12 to the right and then turned 90 degrees, so the same
  // strokes land rotated inside the same 12 by 12 square.
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(0x15, 0x42, 0x8b));
  if (lying) {
    p.translate(12, 0);
    p.rotate(90);
  }
  p.drawRect(3, 0, 5, 6);
  p.drawLine(2, 6, 9, 6);
  p.drawLine(5, 7, 5, 11);
  return QIcon(pixmap);
}

// A tab on a side bar: the panel's title, written upwards on the left and
// right bars.
class SideTab : public QAbstractButton {
 public:
  // WA_Hover makes the tab repaint when the mouse enters and leaves, so the highlight colour in
  // paintEvent follows the mouse.
  SideTab(const QString& title, bool vertical, QWidget* parent)
      : QAbstractButton(parent), vertical_(vertical) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  // The size is the text width plus 16 by the line height plus 8, swapped on a vertical bar: 80 by
  // 22 becomes 22 wide and 80 high.
  QSize sizeHint() const override {
    QSize s(fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 8);
    return vertical_ ? s.transposed() : s;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool hot = underMouse() || isDown();
    p.setPen(QColor(0x8d, 0xb2, 0xe3));
    p.setBrush(hot ? QColor(0xff, 0xe7, 0x9a) : QColor(0xe4, 0xec, 0xf7));
    // Shrinking the rectangle by one pixel keeps the right and bottom border lines inside the
    // widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor(0x15, 0x42, 0x8b));
    // Turning -90 degrees about the bottom-left corner makes the text run upwards. In the turned
    // coordinates the tab's height is the text's width, so the text rectangle is transposed.
    if (vertical_) {
      p.translate(0, height());
      p.rotate(-90);
    }
    const QRect text = vertical_ ? QRect(0, 0, height(), width()) : rect();
    p.drawText(text, Qt::AlignCenter, this->text());
  }

 private:
  bool vertical_;
};

}  // namespace

// The site goes into the centre cell (1,1) of a 3 by 3 grid. Only row 1 and column 1 stretch, so
// the bars in the edge cells keep their size hints.
AutoHideDocks::AutoHideDocks(QMainWindow* site, QWidget* parent)
    : QObject(parent), site_(site), container_(new QWidget(parent)) {
  container_->setObjectName("dockContainer");
  auto* grid = new QGridLayout(container_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(2);
  site_->setParent(container_);
  grid->addWidget(site_, 1, 1);
  // Bars 0 and 1 (left, right) run top to bottom; bars 2 and 3 (top, bottom) run left to right.
  const QPoint places[] = {{1, 0}, {1, 2}, {0, 1}, {2, 1}};  // row, column of each bar
  for (int i = 0; i < 4; ++i) {
    bars_[i] = new QWidget(container_);
    bars_[i]->setObjectName(QString("autoHideBar%1").arg(i));
    auto* layout =
        new QBoxLayout(i < 2 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, bars_[i]);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The stretch stays the last item of each bar: Pin inserts tabs before it, and UpdateBars
    // treats more than one item as having tabs.
    layout->addStretch();
    grid->addWidget(bars_[i], places[i].x(), places[i].y());
    bars_[i]->hide();
  }
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(1, 1);

  // The slid-out panel lies over the dock site, at the side of its tab.
  panel_ = new QFrame(container_);
  panel_->setObjectName("autoHidePanel");
  panel_->setFrameShape(QFrame::Box);
  panel_->setStyleSheet("QFrame#autoHidePanel { background: #dfe9f5; border: 1px solid #6f93c8; }");
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(1, 1, 1, 1);
  panelLayout->setSpacing(0);
  auto* title = new QFrame(panel_);
  title->setObjectName("dockTitle");
  auto* titleLayout = new QHBoxLayout(title);
  titleLayout->setContentsMargins(6, 2, 2, 2);
  panelTitle_ = new QLabel(title);
  titleLayout->addWidget(panelTitle_, 1);
  auto* pin = new QToolButton(title);
  pin->setObjectName("btnDockPin");
  pin->setIcon(PinIcon(true));
  pin->setToolTip("Vastzetten");
  pin->setAutoRaise(true);
  titleLayout->addWidget(pin);
  // This pin unpins whichever dock is slid out at the time of the click; with none slid out, the
  // click does nothing.
  connect(pin, &QToolButton::clicked, this, [this] {
    if (slidOut_) SetAutoHide(slidOut_, false);
  });
  panelLayout->addWidget(title);
  auto* stackHolder = new QWidget(panel_);
  // One stack holds the content of every hidden dock, and SlideOut only changes its current page.
  panelStack_ = new QStackedLayout(stackHolder);
  panelLayout->addWidget(stackHolder, 1);
  panel_->hide();

  // A click outside the slid-out panel and its tab slides it back in; so
  // does a change of the room it lies in.
  qApp->installEventFilter(this);
  // The container filter catches its own resize, after which PanelRect would give a different
  // rectangle; the application filter sees presses in every widget.
  container_->installEventFilter(this);
}

// Records the dock in docks_, the list that RestoreState searches by object name, and replaces its
// title bar with a caption and three buttons. The caption copies the window title as it is at this
// call.
void AutoHideDocks::AddDock(QDockWidget* dock) {
  docks_.push_back(dock);
  auto* title = new QFrame(dock);
  title->setObjectName("dockTitle");
  auto* layout = new QHBoxLayout(title);
  layout->setContentsMargins(6, 2, 2, 2);
  layout->setSpacing(1);
  auto* caption = new QLabel(dock->windowTitle(), title);
  layout->addWidget(caption, 1);
  // The lambda captures title and layout by reference and is only called within this function.
  auto button = [&](const QString& name, const QIcon& icon, const QString& tip) {
    auto* b = new QToolButton(title);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(12, 12));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    layout->addWidget(b);
    return b;
  };
  QToolButton* pin = button("btnDockPin", PinIcon(false), "Automatisch verbergen");
  QToolButton* floating = button(
      "btnDockFloat", dock->style()->standardIcon(QStyle::SP_TitleBarNormalButton), "Zwevend");
  QToolButton* close = button(
      "btnDockClose", dock->style()->standardIcon(QStyle::SP_TitleBarCloseButton), "Sluiten");
  // This pin goes through SetAutoHide, so the dock hides at the side it is on at the time of the
  // click.
  connect(pin, &QToolButton::clicked, this, [this, dock] { SetAutoHide(dock, true); });
  connect(floating, &QToolButton::clicked, dock,
          [dock] { dock->setFloating(!dock->isFloating()); });
  connect(close, &QToolButton::clicked, dock, &QDockWidget::close);
  // A floating panel has no side to hide at.
  connect(dock, &QDockWidget::topLevelChanged, pin, [pin](bool floats) { pin->setHidden(floats); });
  dock->setTitleBarWidget(title);
}

// Linear search of hidden_. The returned pointer is valid only until hidden_ next grows or
// shrinks.
AutoHideDocks::Hidden* AutoHideDocks::Find(const QDockWidget* dock) {
  for (Hidden& h : hidden_)
    if (h.dock == dock) return &h;
  return nullptr;
}

const AutoHideDocks::Hidden* AutoHideDocks::Find(const QDockWidget* dock) const {
  for (const Hidden& h : hidden_)
    if (h.dock == dock) return &h;
  return nullptr;
}

bool AutoHideDocks::IsAutoHidden(const QDockWidget* dock) const {
  return Find(dock) != nullptr;
}

QAbstractButton* AutoHideDocks::Tab(const QDockWidget* dock) const {
  const Hidden* h = Find(dock);
  return h ? h->tab : nullptr;
}

// Each bar's layout is the QBoxLayout made in the constructor, which is why the static cast holds.
QBoxLayout* AutoHideDocks::Bar(int side) const {
  return static_cast<QBoxLayout*>(bars_[BarIndex(side)]->layout());
}

// Does nothing when the dock is already in the asked state. A floating dock is docked first so
// that dockWidgetArea gives its side, and a dock with no area goes right. The extent is the dock's
// width for left and right and its height for top and bottom.
void AutoHideDocks::SetAutoHide(QDockWidget* dock, bool on) {
  if (on == IsAutoHidden(dock)) return;
  if (!on) {
    Unpin(dock);
    return;
  }
  if (dock->isFloating()) dock->setFloating(false);
  int side = site_->dockWidgetArea(dock);
  if (side == Qt::NoDockWidgetArea) side = Qt::RightDockWidgetArea;
  Pin(dock, side, Vertical(side) ? dock->width() : dock->height());
}

// Pinning a dock while another one is slid out slides that one in first.
void AutoHideDocks::Pin(QDockWidget* dock, int side, int extent) {
  if (IsAutoHidden(dock)) return;
  SlideIn();
  // The panel's content moves to the slide-out panel; the dock keeps its
  // place in the site, hidden, for when it is pinned back.
  QWidget* content = dock->widget();
  // The placeholder fills the dock's widget slot while the content is away; Unpin deletes it when
  // the content comes back.
  auto* placeholder = new QWidget;
  dock->setWidget(placeholder);
  panelStack_->addWidget(content);
  content->show();
  dock->hide();
  auto* tab = new SideTab(dock->windowTitle(), Vertical(side), bars_[BarIndex(side)]);
  tab->setObjectName("autoHideTab");
  QBoxLayout* bar = Bar(side);
  // count() - 1 is the index of the trailing stretch, so each new tab goes after the earlier tabs.
  bar->insertWidget(bar->count() - 1, tab);
  // Each tab toggles: the tab of the panel that is shown slides it in, and any other tab slides
  // its own panel out.
  connect(tab, &QAbstractButton::clicked, this, [this, dock] {
    if (slidOut_ == dock)
      SlideIn();
    else
      SlideOut(dock);
  });
  // The extent is kept at 60 pixels or more, so a stored 40 becomes 60.
  hidden_.push_back({dock, side, std::max(60, extent), content, tab});
  UpdateBars();
}

// Undoes Pin: slides the panel in if it is this one, hands the content back to the dock, deletes
// the placeholder and the tab, drops the record and shows the dock. h points into hidden_, so the
// erase comes after every use of h.
void AutoHideDocks::Unpin(QDockWidget* dock) {
  Hidden* h = Find(dock);
  if (!h) return;
  if (slidOut_ == dock) SlideIn();
  panelStack_->removeWidget(h->content);
  QWidget* placeholder = dock->widget();
  dock->setWidget(h->content);
  delete placeholder;
  h->content->show();
  delete h->tab;
  // Subtracting hidden_.data() from h turns the pointer back into an index for erase.
  hidden_.erase(hidden_.begin() + (h - hidden_.data()));
  dock->show();
  UpdateBars();
}

void AutoHideDocks::UpdateBars() {
  for (QWidget* bar : bars_) bar->setVisible(bar->layout()->count() > 1);
}

// Lays the panel along its side of the site's geometry, its depth capped at the site's size. For
// example, a right panel of extent 300 on a site 800 wide at x 0 spans x 500 to 799.
QRect AutoHideDocks::PanelRect(const Hidden& h) const {
  const QRect site = site_->geometry();
  const int extent = std::min(h.extent, Vertical(h.side) ? site.width() : site.height());
  switch (h.side) {
    case Qt::LeftDockWidgetArea:
      return QRect(site.left(), site.top(), extent, site.height());
    case Qt::TopDockWidgetArea:
      return QRect(site.left(), site.top(), site.width(), extent);
    case Qt::BottomDockWidgetArea:
      // The +1 is needed because QRect's bottom() and right() are the last pixel inside the
      // rectangle.
      return QRect(site.left(), site.bottom() - extent + 1, site.width(), extent);
    default:
      return QRect(site.right() - extent + 1, site.top(), extent, site.height());
  }
}

// A panel that is already out is replaced without sliding in, since one frame serves every dock:
// the title and the stack page change, then the frame animates. A dock that is not auto-hidden is
// ignored.
void AutoHideDocks::SlideOut(QDockWidget* dock) {
  Hidden* h = Find(dock);
  if (!h) return;
  slidOut_ = dock;
  panelTitle_->setText(dock->windowTitle());
  panelStack_->setCurrentWidget(h->content);
  const QRect to = PanelRect(*h);
  // It slides out of its side: from a thin strip at the edge to its size.
  QRect from = to;
  // For bottom and right the far edge stays put and the near edge moves onto it, which leaves a
  // strip one pixel deep at the site's edge.
  switch (h->side) {
    case Qt::LeftDockWidgetArea:
      from.setWidth(1);
      break;
    case Qt::TopDockWidgetArea:
      from.setHeight(1);
      break;
    case Qt::BottomDockWidgetArea:
      from.setTop(to.bottom());
      break;
    default:
      from.setLeft(to.right());
      break;
  }
  panel_->setGeometry(from);
  panel_->show();
  panel_->raise();
  // The animation is parented to the panel and deletes itself when it stops.
  auto* slide = new QPropertyAnimation(panel_, "geometry", panel_);
  slide->setDuration(150);
  slide->setStartValue(from);
  slide->setEndValue(to);
  slide->setEasingCurve(QEasingCurve::OutCubic);
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Hides the frame at once, without animation; the content stays in the stack for the next
// SlideOut.
void AutoHideDocks::SlideIn() {
  if (!slidOut_) return;
  slidOut_ = nullptr;
  panel_->hide();
}

// Only watches and never consumes an event, since every path returns false. It acts only while a
// panel is slid out.
bool AutoHideDocks::eventFilter(QObject* watched, QEvent* event) {
  if (!slidOut_) return false;
  if (watched == container_ && event->type() == QEvent::Resize) {
    SlideIn();
  } else if (event->type() == QEvent::MouseButtonPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // Presses in other top-level windows, such as a floating dock or a dialog, leave the panel
    // out.
    if (!target || target->window() != container_->window()) return false;
    const Hidden* h = Find(slidOut_);
    const bool inside = panel_ == target || panel_->isAncestorOf(target) ||
                        (h && (h->tab == target || h->tab->isAncestorOf(target)));
    if (!inside) SlideIn();
  }
  return false;
}

// Writes the magic, version and count, then the name, side and extent of each hidden dock, then
// the site's own state as one byte array.
QByteArray AutoHideDocks::SaveState() const {
  QByteArray state;
  QDataStream out(&state, QIODevice::WriteOnly);
  out << kLayoutMagic << kLayoutVersion << quint16(hidden_.size());
  for (const Hidden& h : hidden_) out << h.dock->objectName() << qint32(h.side) << qint32(h.extent);
  out << site_->saveState();
  return state;
}

// A value that does not start with the magic is taken as a bare site state: every dock is unpinned
// and the site restores it. Otherwise the whole value is read before anything changes, and a wrong
// version or a short stream returns false.
bool AutoHideDocks::RestoreState(const QByteArray& state) {
  QDataStream in(state);
  quint32 magic = 0;
  in >> magic;
  if (magic != kLayoutMagic) {
    // The dock site's state alone.
    std::vector<QDockWidget*> pinned;
    // The docks are copied first because Unpin erases from hidden_, which the loop would otherwise
    // still be walking.
    for (const Hidden& h : hidden_) pinned.push_back(h.dock);
    for (QDockWidget* d : pinned) Unpin(d);
    return site_->restoreState(state);
  }
  quint16 version = 0, count = 0;
  in >> version >> count;
  if (version != kLayoutVersion) return false;
  struct Entry {
    QString name;
    qint32 side, extent;
  };
  std::vector<Entry> entries;
  // The status test ends the loop early on a short stream, and the check after the site state then
  // returns false.
  for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
    Entry e{};
    in >> e.name >> e.side >> e.extent;
    entries.push_back(e);
  }
  QByteArray siteState;
  in >> siteState;
  if (in.status() != QDataStream::Ok) return false;
  std::vector<QDockWidget*> pinned;
  for (const Hidden& h : hidden_) pinned.push_back(h.dock);
  for (QDockWidget* d : pinned) Unpin(d);
  // Every dock is unpinned before the site restores, so the site's state applies to every dock in
  // its docked place.
  if (!site_->restoreState(siteState)) return false;
  for (const Entry& e : entries) {
    // A side other than left, top or bottom becomes right, matching BarIndex.
    const int side = e.side == Qt::LeftDockWidgetArea || e.side == Qt::TopDockWidgetArea ||
                             e.side == Qt::BottomDockWidgetArea
                         ? e.side
                         : Qt::RightDockWidgetArea;
    // A name that matches no added dock is skipped; every added dock with that name is pinned.
    for (QDockWidget* d : docks_)
      if (d->objectName() == e.name) Pin(d, side, e.extent);
  }
  return true;
}

}  // namespace kv::app
