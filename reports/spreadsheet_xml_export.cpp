// The export to "Excel (XML)" (declared in report_export.h): an XML
// Spreadsheet 2003 workbook, one sheet with every page's rows one after
// the other, page headers and footers included.
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "reports/report_error.h"
#include "reports/report_export.h"
#include "reports/report_grid.h"

namespace kv::reports {

bool ExportSpreadsheetXml(const std::vector<PreparedPage>& pages, const QString& path,
                          const ExportOptions& options) {
  // The rows come from all pages at once; progress is told per page read.
  for (size_t i = 0; options.progress && i < pages.size(); ++i)
    if (!options.progress(int(i) + 1, int(pages.size()))) return false;
  const ReportGrid grid = BuildGrid(pages);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  const QString ss = "urn:schemas-microsoft-com:office:spreadsheet";
  QXmlStreamWriter w(&file);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeProcessingInstruction("mso-application", "progid=\"Excel.Sheet\"");
  w.writeNamespace(ss, "ss");
  w.writeDefaultNamespace(ss);
  w.writeStartElement(ss, "Workbook");
  w.writeStartElement(ss, "Styles");
  for (const char* id : {"n", "b"}) {
    w.writeStartElement(ss, "Style");
    w.writeAttribute(ss, "ID", id);
    w.writeEmptyElement(ss, "Font");
    if (id[0] == 'b') w.writeAttribute(ss, "Bold", "1");
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeStartElement(ss, "Worksheet");
  w.writeAttribute(ss, "Name", options.title.isEmpty() ? "Rapport" : options.title.left(31));
  w.writeStartElement(ss, "Table");
  for (double width : grid.columnWidth) {
    w.writeEmptyElement(ss, "Column");
    w.writeAttribute(ss, "Width", QString::number(std::max(10.0, width * 72 / 25.4), 'f', 1));
  }
  for (const auto& row : grid.rows) {
    w.writeStartElement(ss, "Row");
    int next = 0;
    for (const GridCell& c : row) {
      w.writeStartElement(ss, "Cell");
      // Cells are 1-based; a gap before a cell is said by its index.
      if (c.column != next) w.writeAttribute(ss, "Index", QString::number(c.column + 1));
      if (c.style && c.style->bold) w.writeAttribute(ss, "StyleID", "b");
      w.writeStartElement(ss, "Data");
      w.writeAttribute(ss, "Type", "String");
      w.writeCharacters(c.text);
      w.writeEndElement();
      w.writeEndElement();
      next = c.column + 1;
    }
    w.writeEndElement();
  }
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  if (w.hasError() || !file.commit())
    throw ReportError("Kan " + path + " niet schrijven: " + file.errorString());
  return true;
}

}  // namespace kv::reports
