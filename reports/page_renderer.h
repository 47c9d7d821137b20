// Draws prepared pages with QPainter on any paint device (a widget, an
// image, a printer, a PDF writer), and measures memo text the same way, so
// what the engine lays out is what gets drawn.
#pragma once

#include <QFont>
#include <QPainter>

#include "reports/prepared_page.h"

namespace kv::reports {

// The room between a memo's frame and its text, mm.
inline constexpr double kMemoGapX = 0.5;
inline constexpr double kMemoGapY = 0.3;

// The memo's font, sized in hundredths of a millimetre: the unit the
// renderer draws in, so a font measures the same on every device.
QFont ReportFont(const ReportObject& o);
// The height (mm) the memo needs to show `text` in `widthMm`, gaps
// included.
double MemoTextHeight(const ReportObject& o, const QString& text, double widthMm);
// Draws `page` with its top left corner at the painter's origin, at
// `pxPerMm` device pixels per millimetre.
void RenderPage(QPainter& painter, const PreparedPage& page, double pxPerMm);

}  // namespace kv::reports
