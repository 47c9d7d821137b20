/*
 * Maps each ExportFilter to three things: its file suffix, its save-dialog filter text and the
 * export function that writes it. ExportReport only dispatches and leaves the file work to that
 * function.
 */
#include "reports/report_export.h"

#include "reports/report_error.h"

namespace kv::reports {

QString ExportSuffix(ExportFilter filter) {
  switch (filter) {
    case ExportFilter::kHtml:
      return "html";
    case ExportFilter::kPdf:
      return "pdf";
    case ExportFilter::kText:
      return "txt";
    case ExportFilter::kRtf:
      return "rtf";
    case ExportFilter::kExcelXml:
      return "xml";
    case ExportFilter::kExcelXlsx:
      return "xlsx";
  }
  // Every enumerator returns inside the switch, so this is reached only for a value cast from a
  // number outside the tags 1 to 6, which then gets an empty string.
  return {};
}

QString ExportDialogFilter(ExportFilter filter) {
  switch (filter) {
    case ExportFilter::kHtml:
      return "HTML-bestand (*.html)";
    case ExportFilter::kPdf:
      return "PDF-bestand (*.pdf)";
    case ExportFilter::kText:
      return "Tekstbestand (*.txt)";
    case ExportFilter::kRtf:
      return "RTF-bestand (*.rtf)";
    case ExportFilter::kExcelXml:
      return "Excel XML-bestand (*.xml)";
    case ExportFilter::kExcelXlsx:
      return "Excel-werkmap (*.xlsx)";
  }
  // As with the suffix, a value outside the enumerators gets an empty filter text.
  return {};
}

bool ExportReport(ExportFilter filter, const std::vector<PreparedPage>& pages, const QString& path,
                  const ExportOptions& options) {
  switch (filter) {
    case ExportFilter::kPdf:
      return ExportPdf(pages, path, options);
    case ExportFilter::kText:
      return ExportText(pages, path, options);
    case ExportFilter::kHtml:
      return ExportHtml(pages, path, options);
    case ExportFilter::kExcelXml:
      return ExportSpreadsheetXml(pages, path, options);
    case ExportFilter::kRtf:
      return ExportRtf(pages, path, options);
    case ExportFilter::kExcelXlsx:
      return ExportXlsx(pages, path, options);
  }
  // A filter value outside the enumerators writes nothing and throws instead of returning false,
  // so false keeps meaning only a cancel by the progress callback.
  throw ReportError("Onbekend exportformaat");
}

}  // namespace kv::reports
