// The PDF export (declared in report_export.h).
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "reports/page_renderer.h"
#include "reports/report_error.h"
#include "reports/report_export.h"

namespace kv::reports {
namespace {

// 600 dpi: fine enough for lines and pictures; text stays text anyway.
constexpr int kPdfResolution = 600;

// No margins are set because prepared objects already carry the template's margins in their
// positions. A 297 x 210 page becomes an upright 210 x 297 page size, turned to landscape.
QPageLayout LayoutOf(const PreparedPage& page) {
  // A page size is given upright; a wide page is that size turned.
  const bool landscape = page.width > page.height;
  const QSizeF upright(std::min(page.width, page.height), std::max(page.width, page.height));
  return QPageLayout(QPageSize(upright, QPageSize::Millimeter),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

bool ExportPdf(const std::vector<PreparedPage>& pages, const QString& path,
               const ExportOptions& options) {
  // QSaveFile writes to a temporary file and replaces path only on commit, so a cancelled or
  // failed export leaves an existing file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  {
    QPdfWriter writer(&file);
    writer.setResolution(kPdfResolution);
    writer.setTitle(options.title);
    writer.setCreator("Karvelin!");
    // The first page's layout is set before painting starts. Later pages set theirs just before
    // newPage.
    if (!pages.empty()) writer.setPageLayout(LayoutOf(pages.front()));
    QPainter painter;
    if (!painter.begin(&writer)) throw ReportError("Kan " + path + " niet schrijven");
    // At 600 dpi this is about 23.62 pixels per mm.
    const double pxPerMm = kPdfResolution / 25.4;
    for (size_t i = 0; i < pages.size(); ++i) {
      // progress receives the 1-based page number and the page count. Returning false ends the
      // painter, discards the temporary file and returns false.
      if (options.progress && !options.progress(int(i) + 1, int(pages.size()))) {
        painter.end();
        file.cancelWriting();
        return false;
      }
      if (i > 0) {
        writer.setPageLayout(LayoutOf(pages[i]));
        writer.newPage();
      }
      RenderPage(painter, pages[i], pxPerMm);
    }
    painter.end();
  }
  if (!file.commit()) throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  return true;
}

}  // namespace kv::reports
