/*
 * Prints a range of prepared pages through one QPainter, scaling each page to the printer's paper
 * while keeping its aspect.
 */
#include "reports/report_printer.h"

#include <QPainter>
#include <QPrinter>

#include "reports/page_renderer.h"
#include "reports/report_error.h"

namespace kv::reports {

void PrintPages(const std::vector<PreparedPage>& pages, QPrinter& printer) {
  if (pages.empty()) return;
  // With full page on, device coordinates start at the paper's edge rather than inside the printer
  // margins.
  printer.setFullPage(true);
  // The orientation is chosen once, from the first page, for the whole job.
  printer.setPageOrientation(pages.front().width > pages.front().height ? QPageLayout::Landscape
                                                                        : QPageLayout::Portrait);
  QPainter painter;
  if (!painter.begin(&printer)) throw ReportError("De printer kan niet worden gestart");
  // A from or to of 0 means no range was chosen; a range of 3 to 99 over 5 pages prints pages 3 to
  // 5.
  const int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
  const int to =
      printer.toPage() > 0 ? std::min<int>(printer.toPage(), int(pages.size())) : int(pages.size());
  for (int i = from; i <= to; ++i) {
    // begin() already opened the first sheet, so a new one is needed only between pages.
    if (i > from) printer.newPage();
    const PreparedPage& page = pages[size_t(i - 1)];
    const QRectF paper = printer.pageRect(QPrinter::DevicePixel);
    // Paper 2000 by 3000 px and a page of 200 by 250 mm give min(10, 12) = 10 px per mm.
    const double pxPerMm = std::min(paper.width() / page.width, paper.height() / page.height);
    RenderPage(painter, page, pxPerMm);
  }
  if (!painter.end()) throw ReportError("Het afdrukken is mislukt");
}

}  // namespace kv::reports
