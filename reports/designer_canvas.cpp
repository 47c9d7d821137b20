/*
 * Draws a report template as one page in a designer widget, each band below a coloured caption
 * strip, and turns mouse and key input into selection, move, resize and band-height edits. The
 * template is read through a const pointer and never changed here. Drags keep their geometry in
 * dragRect_, dragBand_ and dragHeight_, and report it through onObjectGeometry, onBandHeight and
 * onNudge. Relayout must run after the template, the zoom or a dragged band height changes,
 * because bandTops_ and the widget size come from it and every drawing and hit test reads them.
 * Positions are page millimetres, turned into pixels by PxPerMm past a kPad border.
 */
#include "reports/designer_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "reports/page_renderer.h"

namespace kv::reports {
namespace {

// The strip above each band with its kind and name, mm.
constexpr double kCaptionMm = 5;
// How near the mouse must be to an edge or handle to take it, pixels.
constexpr double kGrip = 5;
// How far the mouse must move before a press becomes a drag, pixels, so a
// click that only selects never moves anything.
constexpr double kDragStart = 3;
// Objects stay within what a template may hold.
constexpr double kMaxMm = 4000;

// Data bands get a blue that lightens as DataLevel rises from 1 to 3; other kinds fall through to
// the second switch.
QColor CaptionColour(BandKind kind) {
  switch (DataLevel(kind)) {
    case 1:
      return QColor(196, 216, 240);
    case 2:
      return QColor(210, 228, 246);
    case 3:
      return QColor(222, 236, 250);
    default:
      break;
  }
  switch (kind) {
    case BandKind::kReportTitle:
    case BandKind::kReportSummary:
      return QColor(236, 222, 200);
    case BandKind::kPageHeader:
    case BandKind::kPageFooter:
      return QColor(214, 232, 210);
    default:
      return QColor(240, 236, 204);
  }
}

}  // namespace

QString BandKindCaption(BandKind kind) {
  switch (kind) {
    case BandKind::kReportTitle:
      return "Rapporttitel";
    case BandKind::kPageHeader:
      return "Paginakop";
    case BandKind::kColumnHeader:
      return "Kolomkop";
    case BandKind::kHeader:
      return "Kop";
    case BandKind::kGroupHeader:
      return "Groepkop";
    case BandKind::kMasterData:
      return "Hoofdgegevens";
    case BandKind::kDetailData:
      return "Detailgegevens";
    case BandKind::kSubdetailData:
      return "Subdetailgegevens";
    case BandKind::kFooter:
      return "Voet";
    case BandKind::kGroupFooter:
      return "Groepvoet";
    case BandKind::kPageFooter:
      return "Paginavoet";
    case BandKind::kReportSummary:
      return "Rapportsamenvatting";
  }
  return {};
}

DesignerCanvas::DesignerCanvas(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAutoFillBackground(false);
}

void DesignerCanvas::SetTemplate(const ReportTemplate* t) {
  t_ = t;
  Relayout();
}

void DesignerCanvas::SetSelection(DesignerSelection s) {
  selection_ = s;
  update();
}

void DesignerCanvas::SetZoom(double zoom) {
  // Keeps the zoom between 0.25 and 6, so PxPerMm never reaches zero or grows without bound.
  zoom_ = std::clamp(zoom, 0.25, 6.0);
  Relayout();
}

void DesignerCanvas::SetGrid(double mm) {
  // A negative grid is taken as 0, which turns off both snapping and the grid dots.
  grid_ = std::max(0.0, mm);
  update();
}

double DesignerCanvas::Snap(double mm) const {
  if (grid_ <= 0) return mm;
  // Rounds to the nearest grid line: with a 2.5 mm grid, 6.1 mm becomes 5 and 6.3 mm becomes 7.5.
  return std::round(mm / grid_) * grid_;
}

double DesignerCanvas::PxPerMm() const {
  // At 96 logical dpi and zoom 1 this is about 3.78 pixels per mm.
  return zoom_ * logicalDpiX() / 25.4;
}

QPointF DesignerCanvas::ToPx(QPointF mm) const {
  return QPointF(kPad + mm.x() * PxPerMm(), kPad + mm.y() * PxPerMm());
}

QPointF DesignerCanvas::ToMm(QPointF px) const {
  return QPointF((px.x() - kPad) / PxPerMm(), (px.y() - kPad) / PxPerMm());
}

double DesignerCanvas::BandHeight(int band) const {
  // A band whose height is being dragged shows its new height before the template changes.
  // Relayout and the painting read that height through here.
  if (drag_ == Drag::kBandHeight && dragging_ && band == selection_.band) return dragHeight_;
  return t_->bands[size_t(band)].height;
}

void DesignerCanvas::Relayout() {
  bandTops_.clear();
  heightMm_ = 0;
  if (t_) {
    double y = t_->marginTop;
    for (int b = 0; b < int(t_->bands.size()); ++b) {
      // bandTops_ holds the top of each band's content, below its caption strip, counted from the
      // top margin.
      bandTops_.push_back(y + kCaptionMm);
      y += kCaptionMm + BandHeight(b);
    }
    // The canvas is at least one page tall and grows when the bands need more room.
    heightMm_ = std::max(t_->PageHeight(), y + t_->marginBottom);
    const QPointF corner = ToPx(QPointF(t_->PageWidth(), heightMm_));
    // Adds kPad on the far side as well, matching the border ToPx puts before the page.
    setFixedSize(int(corner.x() + kPad), int(corner.y() + kPad));
  }
  update();
}

QRectF DesignerCanvas::BandRectPx(int band) const {
  if (!t_ || band < 0 || band >= int(bandTops_.size())) return {};
  return QRectF(ToPx(QPointF(0, bandTops_[size_t(band)])),
                ToPx(QPointF(t_->PageWidth(), bandTops_[size_t(band)] + BandHeight(band))));
}

QRectF DesignerCanvas::ObjectRectMm(int band, int object) const {
  const ReportObject& o = t_->bands[size_t(band)].objects[size_t(object)];
  QRectF r(o.left, o.top, o.width, o.height);
  // The selected object, while being dragged, is drawn at its dragged place and in the band it
  // would drop into.
  if (dragging_ && drag_ != Drag::kNone && drag_ != Drag::kBandHeight &&
      selection_ == DesignerSelection{band, object}) {
    r = dragRect_;
    band = dragBand_;
  }
  // Object positions are relative to the content area, so the left margin and the band's top are
  // added.
  return r.translated(t_->marginLeft, bandTops_[size_t(band)]);
}

bool DesignerCanvas::HasObject(DesignerSelection s) const {
  return t_ && s.band >= 0 && s.band < int(t_->bands.size()) && s.object >= 0 &&
         s.object < int(t_->bands[size_t(s.band)].objects.size());
}

QRectF DesignerCanvas::ObjectRectPx(int band, int object) const {
  if (!HasObject({band, object})) return {};
  const QRectF mm = ObjectRectMm(band, object);
  return QRectF(ToPx(mm.topLeft()), ToPx(mm.bottomRight()));
}

void DesignerCanvas::PaintBand(QPainter& p, int band) const {
  const Band& b = t_->bands[size_t(band)];
  const double top = bandTops_[size_t(band)];
  const QRectF caption(ToPx(QPointF(0, top - kCaptionMm)), ToPx(QPointF(t_->PageWidth(), top)));
  p.fillRect(caption, CaptionColour(b.kind));
  QString text = BandKindCaption(b.kind) + ": " + b.name;
  if (!b.link.isEmpty()) text += "  (" + b.link + ")";
  if (b.keepTogether) text += "  - bij elkaar houden";
  QFont f = font();
  f.setPointSizeF(std::clamp(8.0 * zoom_, 6.0, 14.0));
  p.setFont(f);
  p.setPen(QColor(40, 50, 70));
  p.drawText(caption.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);

  // The grid as dots, thinned out where they would crowd.
  const QRectF area = BandRectPx(band);
  if (grid_ > 0) {
    double step = grid_;
    while (step * PxPerMm() < 8) step *= 2;
    p.setPen(QPen(QColor(190, 196, 206), 1));
    // The 1e-9 keeps the last row and column when the summed steps land a hair past the edge.
    for (double y = 0; y <= BandHeight(band) + 1e-9; y += step)
      for (double x = 0; x <= t_->ContentWidth() + 1e-9; x += step)
        p.drawPoint(ToPx(QPointF(t_->marginLeft + x, top + y)));
  }
  p.setPen(QPen(QColor(150, 160, 175), 1));
  p.drawLine(area.bottomLeft(), area.bottomRight());
}

void DesignerCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Dark));
  if (!t_) return;
  p.fillRect(QRectF(ToPx({0, 0}), ToPx(QPointF(t_->PageWidth(), heightMm_))), Qt::white);
  for (int b = 0; b < int(t_->bands.size()); ++b) PaintBand(p, b);
  // The margins.
  p.setPen(QPen(QColor(170, 170, 170), 1, Qt::DashLine));
  for (double x : {t_->marginLeft, t_->PageWidth() - t_->marginRight})
    p.drawLine(ToPx(QPointF(x, 0)), ToPx(QPointF(x, heightMm_)));

  // The objects as the report draws them, their expressions shown as they
  // are written; pictures as a placeholder.
  PreparedPage page{t_->PageWidth(), heightMm_, {}};
  // Each object goes to RenderPage at its current rectangle, which may be its dragged one.
  for (int b = 0; b < int(t_->bands.size()); ++b)
    for (int i = 0; i < int(t_->bands[size_t(b)].objects.size()); ++i)
      page.objects.push_back({t_->bands[size_t(b)].objects[size_t(i)], ObjectRectMm(b, i), {}});
  p.save();
  // RenderPage draws from the page's own origin, so the painter is shifted by the kPad border and
  // restored before the pixel drawing that follows.
  p.translate(kPad, kPad);
  RenderPage(p, page, PxPerMm());
  p.restore();
  for (const PreparedObject& po : page.objects) {
    const QRectF r(ToPx(po.rect.topLeft()), ToPx(po.rect.bottomRight()));
    if (po.object.kind == ObjectKind::kPicture) {
      p.fillRect(r, QColor(232, 232, 232));
      p.setPen(QColor(110, 110, 110));
      p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap,
                 "Afbeelding\n" + (po.object.pictureField.isEmpty() ? po.object.pictureFile
                                                                    : po.object.pictureField));
    }
    // An object without a frame still shows where it is.
    if (po.object.kind != ObjectKind::kLine && po.object.frame != kFrameAll) {
      p.setPen(QPen(QColor(180, 180, 180), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r);
    }
  }

  // The selection.
  const QColor blue(30, 110, 230);
  if (HasObject(selection_)) {
    const QRectF r = ObjectRectPx(selection_.band, selection_.object);
    {
      p.setPen(QPen(blue, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(r);
      p.setBrush(blue);
      const double h = 3.5;
      // The handles sit at the right middle, the bottom middle and the bottom right, the three
      // places HandleAt accepts.
      for (QPointF c : {QPointF(r.right(), r.center().y()), QPointF(r.center().x(), r.bottom()),
                        r.bottomRight()})
        p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
    }
  } else if (selection_.band >= 0 && selection_.band < int(bandTops_.size())) {
    // When no object is selected but a band is, the band's area is outlined.
    p.setPen(QPen(blue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(BandRectPx(selection_.band).adjusted(1, 1, -1, -1));
  }
}

DesignerCanvas::Drag DesignerCanvas::HandleAt(QPointF px) const {
  if (!HasObject(selection_)) return Drag::kNone;
  const QRectF r = ObjectRectPx(selection_.band, selection_.object);
  const bool nearRight = std::abs(px.x() - r.right()) <= kGrip;
  const bool nearBottom = std::abs(px.y() - r.bottom()) <= kGrip;
  const bool withinX = px.x() >= r.left() - kGrip && px.x() <= r.right() + kGrip;
  const bool withinY = px.y() >= r.top() - kGrip && px.y() <= r.bottom() + kGrip;
  // The corner wins when both edges are near. A lone edge counts only on objects more than two
  // grips long on that side, so the press on a small object falls through to a move.
  if (nearRight && nearBottom) return Drag::kCorner;
  if (nearRight && withinY && r.height() > 2 * kGrip) return Drag::kRight;
  if (nearBottom && withinX && r.width() > 2 * kGrip) return Drag::kBottom;
  return Drag::kNone;
}

void DesignerCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus();
  if (!t_ || e->button() != Qt::LeftButton) return;
  const QPointF px = e->position();
  pressPx_ = px;
  pressMm_ = ToMm(px);
  dragging_ = false;
  DesignerSelection hit;
  drag_ = HandleAt(px);
  if (drag_ != Drag::kNone) {
    // Pressing a handle keeps the current selection and starts a resize.
    hit = selection_;
  } else {
    // The topmost object under the mouse: the last one drawn. A line has
    // no height, so it is taken within a few pixels of it.
    for (int b = int(t_->bands.size()); b-- > 0 && hit.object < 0;) {
      for (int i = int(t_->bands[size_t(b)].objects.size()); i-- > 0;) {
        if (ObjectRectPx(b, i).adjusted(-2, -2, 2, 2).contains(px)) {
          hit = {b, i};
          drag_ = Drag::kMove;
          break;
        }
      }
    }
  }
  // With no object hit, the bands are tried in order. Within kGrip of a band's bottom edge starts
  // a band-height drag, and anywhere in its caption strip or area only selects the band.
  if (hit.object < 0) {
    for (int b = 0; b < int(bandTops_.size()); ++b) {
      const QRectF area = BandRectPx(b);
      if (std::abs(px.y() - area.bottom()) <= kGrip && px.x() >= area.left() &&
          px.x() <= area.right()) {
        hit = {b, -1};
        drag_ = Drag::kBandHeight;
        break;
      }
      if (px.y() >= area.top() - kCaptionMm * PxPerMm() && px.y() <= area.bottom() &&
          px.x() >= area.left() && px.x() <= area.right()) {
        hit = {b, -1};
        break;
      }
    }
  }
  if (hit.object >= 0) {
    const ReportObject& o = t_->bands[size_t(hit.band)].objects[size_t(hit.object)];
    // origin_ keeps the press-time geometry, so each move is computed from the press rather than
    // step by step, and release can tell whether anything changed.
    origin_ = dragRect_ = QRectF(o.left, o.top, o.width, o.height);
    dragBand_ = hit.band;
  }
  if (hit.band >= 0) originHeight_ = dragHeight_ = t_->bands[size_t(hit.band)].height;
  // onSelect fires only when the selection changes, not on every press.
  if (!(hit == selection_)) {
    selection_ = hit;
    if (onSelect) onSelect(hit);
  }
  update();
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (!t_) return;
  const QPointF px = e->position();
  if (!(e->buttons() & Qt::LeftButton) || drag_ == Drag::kNone) {
    // The cursor tells what a press here would do.
    const Drag handle = HandleAt(px);
    setCursor(handle == Drag::kCorner   ? Qt::SizeFDiagCursor
              : handle == Drag::kRight  ? Qt::SizeHorCursor
              : handle == Drag::kBottom ? Qt::SizeVerCursor
                                        : Qt::ArrowCursor);
    return;
  }
  // Nothing changes until the mouse has moved kDragStart pixels in Manhattan distance. After that,
  // dragging_ stays set until release.
  if (!dragging_ && (px - pressPx_).manhattanLength() < kDragStart) return;
  dragging_ = true;
  // d is the movement in mm since the press.
  const QPointF d = ToMm(px) - pressMm_;
  auto clamp = [](double v) { return std::clamp(v, 0.0, kMaxMm); };
  switch (drag_) {
    case Drag::kMove: {
      // Dropped on another band, the object goes over to it, its top then
      // measured from that band's.
      dragBand_ = selection_.band;
      const double y = ToMm(px).y();
      // A later band wins where ranges overlap, and a pointer over no band keeps the object in its
      // own band.
      for (int b = 0; b < int(bandTops_.size()); ++b)
        if (y >= bandTops_[size_t(b)] - kCaptionMm && y < bandTops_[size_t(b)] + BandHeight(b))
          dragBand_ = b;
      // Converts the top from the old band's frame to the target band's. For example, old band top
      // 20, object top 5, moved 12 mm down into a band at 35 gives 20+5+12-35 = 2.
      const double top =
          bandTops_[size_t(selection_.band)] + origin_.top() + d.y() - bandTops_[size_t(dragBand_)];
      dragRect_.moveTo(clamp(Snap(origin_.left() + d.x())), clamp(Snap(top)));
      break;
    }
    case Drag::kRight:
    case Drag::kBottom:
    case Drag::kCorner:
      if (drag_ != Drag::kBottom)
        dragRect_.setWidth(clamp(Snap(origin_.right() + d.x()) - origin_.left()));
      if (drag_ != Drag::kRight)
        dragRect_.setHeight(clamp(Snap(origin_.bottom() + d.y()) - origin_.top()));
      break;
    case Drag::kBandHeight:
      dragHeight_ = clamp(Snap(originHeight_ + d.y()));
      // Relayout shifts the bands below and resizes the widget during the drag, because BandHeight
      // now returns dragHeight_.
      Relayout();
      break;
    case Drag::kNone:
      break;
  }
  update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The drag state is cleared first and its values kept in locals. This way Relayout below goes
  // back to the template's own heights, and the callbacks see no drag in progress.
  const Drag drag = drag_;
  const bool dragged = dragging_;
  drag_ = Drag::kNone;
  dragging_ = false;
  // A press that never passed kDragStart, such as a plain click, reports nothing.
  if (!t_ || !dragged) return;
  if (drag == Drag::kBandHeight) {
    Relayout();
    if (dragHeight_ != originHeight_ && onBandHeight) onBandHeight(selection_.band, dragHeight_);
  } else if (drag != Drag::kNone && (dragRect_ != origin_ || dragBand_ != selection_.band) &&
             onObjectGeometry) {
    // Reports the new rectangle and target band; changing the template is left to the receiver.
    onObjectGeometry(selection_.band, selection_.object, dragRect_, dragBand_);
  }
  update();
}

void DesignerCanvas::keyPressEvent(QKeyEvent* e) {
  // Arrow keys move by one grid step, or 0.5 mm with no grid; other keys go on to QWidget.
  const double step = grid_ > 0 ? grid_ : 0.5;
  double dx = 0, dy = 0;
  switch (e->key()) {
    case Qt::Key_Left:
      dx = -step;
      break;
    case Qt::Key_Right:
      dx = step;
      break;
    case Qt::Key_Up:
      dy = -step;
      break;
    case Qt::Key_Down:
      dy = step;
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  // Only a selected object is nudged. The step goes out through onNudge, and nothing moves here.
  if (selection_.object >= 0 && onNudge) onNudge(dx, dy);
}

}  // namespace kv::reports
