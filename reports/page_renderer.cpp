/*
 * Draws prepared objects with QPainter in units of a hundredth of a millimetre, and measures memo
 * text in the same units and font. Laid-out heights and drawn text therefore share one set of font
 * metrics. RenderPage scales the painter from these units to device pixels, and DrawObject
 * converts each object's millimetre rect before drawing its kind and its frame lines. Memo text is
 * inset by the gap constants on every side, both when measured and when drawn.
 */
#include "reports/page_renderer.h"

#include <QFontMetricsF>
#include <QPen>
#include <cmath>

namespace kv::reports {
namespace {

// A 10 x 5 mm rect becomes 1000 x 500 units. RenderPage maps this back by scaling by pxPerMm /
// 100.
constexpr double kUnit = 100;  // drawing units per mm

QRectF Units(const QRectF& mm) {
  return QRectF(mm.x() * kUnit, mm.y() * kUnit, mm.width() * kUnit, mm.height() * kUnit);
}

int TextFlags(const ReportObject& o) {
  int f = o.wordWrap ? Qt::TextWordWrap : 0;
  f |= o.hAlign == HAlign::kCenter  ? Qt::AlignHCenter
       : o.hAlign == HAlign::kRight ? Qt::AlignRight
                                    : Qt::AlignLeft;
  f |= o.vAlign == VAlign::kCenter   ? Qt::AlignVCenter
       : o.vAlign == VAlign::kBottom ? Qt::AlignBottom
                                     : Qt::AlignTop;
  return f;
}

QPen LinePen(const ReportObject& o) {
  QPen pen(o.color);
  // Widths under 0.01 mm are raised to 1 unit, so the pen width is never zero.
  pen.setWidthF(std::max(0.01, o.frameWidth) * kUnit);
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void DrawFrame(QPainter& p, const ReportObject& o, const QRectF& r) {
  if (!o.frame || o.frameWidth <= 0) return;
  p.setPen(LinePen(o));
  if (o.frame & kFrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
  if (o.frame & kFrameTop) p.drawLine(r.topLeft(), r.topRight());
  if (o.frame & kFrameRight) p.drawLine(r.topRight(), r.bottomRight());
  if (o.frame & kFrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
}

void DrawObject(QPainter& p, const PreparedObject& po) {
  const ReportObject& o = po.object;
  const QRectF r = Units(po.rect);
  switch (o.kind) {
    case ObjectKind::kMemo: {
      if (o.fill.isValid()) p.fillRect(r, o.fill);
      if (!o.text.isEmpty()) {
        p.save();
        // Clipping keeps text that overflows the memo's rect, such as extra lines of a memo that
        // does not stretch, inside it.
        p.setClipRect(r);
        p.setFont(ReportFont(o));
        p.setPen(o.color);
        p.drawText(r.adjusted(kMemoGapX * kUnit, kMemoGapY * kUnit, -kMemoGapX * kUnit,
                              -kMemoGapY * kUnit),
                   TextFlags(o), o.text);
        p.restore();
      }
      DrawFrame(p, o, r);
      break;
    }
    case ObjectKind::kLine:
      if (o.frameWidth > 0) {
        p.setPen(LinePen(o));
        p.drawLine(r.topLeft(), r.bottomRight());
      }
      break;
    case ObjectKind::kRect:
      if (o.fill.isValid()) p.fillRect(r, o.fill);
      if (o.frameWidth > 0) {
        p.setPen(LinePen(o));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
      }
      break;
    case ObjectKind::kPicture: {
      if (!po.picture.isNull() && r.width() > 0 && r.height() > 0) {
        QRectF target = r;
        if (o.keepAspect) {
          // Fits the picture inside r at its own ratio, then centres it. For example, a 200 x 100
          // image in a 1000 x 1000 rect becomes 1000 x 500, placed 250 units down.
          const QSizeF s = QSizeF(po.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
          target = QRectF(r.x() + (r.width() - s.width()) / 2,
                          r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
        }
        p.drawImage(target, po.picture);
      }
      DrawFrame(p, o, r);
      break;
    }
  }
}

}  // namespace

QFont ReportFont(const ReportObject& o) {
  QFont f(o.fontFamily);
  // Points to units: 10 pt is 10 x 25.4 / 72 ≈ 3.528 mm, giving a pixel size of 353. The result is
  // at least 1.
  f.setPixelSize(std::max(1, int(std::lround(o.fontSize * 25.4 / 72.0 * kUnit))));
  f.setBold(o.bold);
  f.setItalic(o.italic);
  f.setUnderline(o.underline);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

double MemoTextHeight(const ReportObject& o, const QString& text, double widthMm) {
  const double inner = std::max(0.0, widthMm - 2 * kMemoGapX) * kUnit;
  const QFontMetricsF fm(ReportFont(o));
  const QRectF r =
      fm.boundingRect(QRectF(0, 0, inner, 1e9), TextFlags(o), text.isEmpty() ? " " : text);
  return r.height() / kUnit + 2 * kMemoGapY;
}

void RenderPage(QPainter& painter, const PreparedPage& page, double pxPerMm) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // After this scale, 1 mm (100 units) covers pxPerMm device pixels.
  painter.scale(pxPerMm / kUnit, pxPerMm / kUnit);
  for (const PreparedObject& po : page.objects) DrawObject(painter, po);
  painter.restore();
}

}  // namespace kv::reports
