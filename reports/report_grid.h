// The prepared pages as a table, for the exports to spreadsheets: every
// distinct left edge of a memo in the report is a column, every distinct
// top of a memo on a page a row, pages one after the other.
#pragma once

#include <QString>
#include <vector>

#include "reports/prepared_page.h"

namespace kv::reports {

struct GridCell {
  int column = 0;
  QString text;
  const ReportObject* style = nullptr;
};

struct ReportGrid {
  std::vector<double> columnLeft;           // mm, ascending
  std::vector<double> columnWidth;          // mm, up to the next column (or the memo's width)
  std::vector<std::vector<GridCell>> rows;  // cells in column order
};

ReportGrid BuildGrid(const std::vector<PreparedPage>& pages);

}  // namespace kv::reports
