// The exports of prepared pages to files. Each writes the whole file under
// a temporary name and renames it over the target when complete (an
// existing file is replaced without asking), so a failed or cancelled
// export leaves no half-written file. A target that cannot be written is a
// ReportError naming it.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "reports/prepared_page.h"

namespace kv::reports {

// The program's export entries, numbered by their tags.
enum class ExportFilter { kHtml = 1, kPdf = 2, kText = 3, kRtf = 4, kExcelXml = 5, kExcelXlsx = 6 };

struct ExportOptions {
  // The document's title (the PDF's Title).
  QString title;
  // Called before each page with the page's number and the number of
  // pages; false cancels the export.
  std::function<bool(int page, int pages)> progress;
};

// "pdf", "txt", ...: the file suffix; and the save dialog's filter text.
QString ExportSuffix(ExportFilter filter);
QString ExportDialogFilter(ExportFilter filter);

// Writes `pages` as `filter` says; false when the progress callback
// cancelled it (no file then).
bool ExportReport(ExportFilter filter, const std::vector<PreparedPage>& pages, const QString& path,
                  const ExportOptions& options = {});

// PDF: one page per prepared page at its size, the text as text (so it can
// be searched and copied), the title set, no outline.
bool ExportPdf(const std::vector<PreparedPage>& pages, const QString& path,
               const ExportOptions& options);
// Plain text, UTF-8: each page's memos laid out in columns by their place
// on the page, empty lines and runs of empty columns left out, pages
// separated by a form feed.
bool ExportText(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options);
// HTML: one XHTML file, every page a box of its size with each object at
// its place, pictures inline as PNG.
bool ExportHtml(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options);
// "Excel (XML)": an XML Spreadsheet 2003 workbook, one sheet, the pages'
// rows one after the other, a column for every left edge of a memo.
bool ExportSpreadsheetXml(const std::vector<PreparedPage>& pages, const QString& path,
                          const ExportOptions& options);
// "Word": RTF, each page's lines as table rows in the report's columns,
// its pictures as PNG, a page break between pages.
bool ExportRtf(const std::vector<PreparedPage>& pages, const QString& path,
               const ExportOptions& options);
// "Excel (XLS)": an .xlsx workbook (not the old binary format), the same
// rows and columns as the XML workbook.
bool ExportXlsx(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options);
// The text export's lines of one page.
QStringList PageTextLines(const PreparedPage& page);

}  // namespace kv::reports
