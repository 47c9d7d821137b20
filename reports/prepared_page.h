// The pages a report engine prepared: every object with its place on the
// page (millimetres from the page's top left corner), its text evaluated
// and its picture loaded, so rendering, printing and exporting need neither
// the template's bands nor the data any more.
#pragma once

#include <QImage>
#include <QRectF>
#include <vector>

#include "reports/report_template.h"

namespace kv::reports {

struct PreparedObject {
  // The template's object for its kind and style; its text is the
  // evaluated text.
  ReportObject object;
  QRectF rect;  // mm on the page
  QImage picture;
};

struct PreparedPage {
  double width = 210, height = 297;  // mm, as printed (landscape turned)
  std::vector<PreparedObject> objects;
};

}  // namespace kv::reports
