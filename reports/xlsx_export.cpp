// The export to "Excel (XLS)" (declared in report_export.h): an Office
// Open XML workbook (.xlsx) written by libxlsxwriter. The old binary .xls
// format is not written: every spreadsheet program of today opens .xlsx.
#include <xlsxwriter.h>

#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

#include "reports/report_error.h"
#include "reports/report_export.h"
#include "reports/report_grid.h"

namespace kv::reports {

bool ExportXlsx(const std::vector<PreparedPage>& pages, const QString& path,
                const ExportOptions& options) {
  for (size_t i = 0; options.progress && i < pages.size(); ++i)
    if (!options.progress(int(i) + 1, int(pages.size()))) return false;
  const ReportGrid grid = BuildGrid(pages);
  // Written beside the target and renamed over it when complete.
  QTemporaryFile temp(QFileInfo(path).absolutePath() + "/.xlsx-XXXXXX");
  if (!temp.open()) throw ReportError("Kan " + path + " niet schrijven: " + temp.errorString());
  temp.close();
  const QByteArray tempName = QFile::encodeName(temp.fileName());
  lxw_workbook* book = workbook_new(tempName.constData());
  if (!book) throw ReportError("Kan " + path + " niet schrijven");
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Rapport");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  for (size_t c = 0; c < grid.columnWidth.size(); ++c)
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, grid.columnWidth[c] / 2),
                         nullptr);
  for (size_t r = 0; r < grid.rows.size() && r < LXW_ROW_MAX; ++r)
    for (const GridCell& cell : grid.rows[r])
      worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(cell.column),
                             cell.text.toUtf8().constData(),
                             cell.style && cell.style->bold ? bold : nullptr);
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR)
    throw ReportError("Kan " + path + " niet schrijven: " + QString::fromUtf8(lxw_strerror(error)));
  if (std::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
    throw ReportError("Kan " + path + " niet schrijven");
  temp.setAutoRemove(false);
  return true;
}

}  // namespace kv::reports
