// The page of the report designer: the template's bands stacked from the
// top margin down, each under a caption strip with its kind, name and link,
// their objects drawn where they stand, and the grid that positions snap
// to. The person selects an object, a band or the page with the mouse,
// moves an object by dragging it, resizes it by its right edge, bottom
// edge or bottom right corner, and makes a band higher or lower by its
// lower edge; an object dropped on another band moves over to it. The
// canvas changes nothing itself: it tells the designer
// what was done, and the designer makes it an undoable step.
#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <vector>

#include "reports/report_template.h"

namespace kv::reports {

// What is selected: an object of a band, a band (object -1) or the page
// (band -1).
struct DesignerSelection {
  int band = -1;
  int object = -1;
  bool operator==(const DesignerSelection&) const = default;
};

// The Dutch name of a band kind as the designer shows it.
QString BandKindCaption(BandKind kind);

class DesignerCanvas : public QWidget {
 public:
  // The grey round the page, pixels.
  static constexpr double kPad = 24;

  explicit DesignerCanvas(QWidget* parent = nullptr);

  // The designer's template, drawn until the next call; called again after
  // every change.
  void SetTemplate(const ReportTemplate* t);
  void SetSelection(DesignerSelection s);
  DesignerSelection Selection() const { return selection_; }
  void SetZoom(double zoom);
  double Zoom() const { return zoom_; }
  // The grid positions snap to, mm; 0 for none.
  void SetGrid(double mm);
  double Grid() const { return grid_; }
  double Snap(double mm) const;

  // Where a band's area and an object are drawn, in the canvas's pixels.
  QRectF BandRectPx(int band) const;
  QRectF ObjectRectPx(int band, int object) const;

  std::function<void(DesignerSelection)> onSelect;
  // An object dragged to `rect` (mm, relative to the band `toBand`, which
  // is its own unless it was dropped on another).
  std::function<void(int band, int object, QRectF rect, int toBand)> onObjectGeometry;
  std::function<void(int band, double height)> onBandHeight;
  // The arrow keys: move the selected object by this many mm.
  std::function<void(double dx, double dy)> onNudge;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  enum class Drag { kNone, kMove, kRight, kBottom, kCorner, kBandHeight };

  double PxPerMm() const;
  QPointF ToPx(QPointF mm) const;
  QPointF ToMm(QPointF px) const;
  // An object's rectangle in mm on the page, the one being dragged where
  // the mouse has it.
  QRectF ObjectRectMm(int band, int object) const;
  double BandHeight(int band) const;
  bool HasObject(DesignerSelection s) const;
  void Relayout();
  Drag HandleAt(QPointF px) const;
  void PaintBand(QPainter& p, int band) const;

  const ReportTemplate* t_ = nullptr;
  // The top of each band's area (below its caption), mm from the page's top.
  std::vector<double> bandTops_;
  double heightMm_ = 0;
  DesignerSelection selection_;
  double zoom_ = 1.0;
  double grid_ = 1.0;

  Drag drag_ = Drag::kNone;
  bool dragging_ = false;  // past the few pixels that make a click a drag
  QPointF pressPx_, pressMm_;
  QRectF origin_, dragRect_;  // mm, relative to the band
  int dragBand_ = -1;         // the band the dragged object is over
  double originHeight_ = 0, dragHeight_ = 0;
};

}  // namespace kv::reports
