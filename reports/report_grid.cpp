/*
 * Turns the prepared pages into a table in two passes. The first pass gathers the columns across
 * all pages. The second groups each page's memos into rows by their snapped top and puts the rows
 * of all pages in one list. Only memos whose text is not blank count; lines, rectangles, pictures
 * and blank memos are left out of both passes.
 */
#include "reports/report_grid.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kv::reports {
namespace {

// Positions closer than this are one column or one row.
double Snap(double mm) {
  // Rounds to the nearest half millimetre: 20.3 gives round(40.6) / 2 = 20.5, and so does 20.6.
  return std::round(mm * 2) / 2;
}

}  // namespace

ReportGrid BuildGrid(const std::vector<PreparedPage>& pages) {
  ReportGrid g;
  std::map<double, double> columns;  // left -> widest memo there
  for (const PreparedPage& page : pages)
    for (const PreparedObject& po : page.objects)
      if (po.object.kind == ObjectKind::kMemo && !po.object.text.trimmed().isEmpty()) {
        // The map starts a new left at width 0, so the max keeps the widest memo seen at that
        // snapped left on any page.
        double& w = columns[Snap(po.rect.left())];
        w = std::max(w, po.rect.width());
      }
  for (auto it = columns.begin(); it != columns.end(); ++it) {
    g.columnLeft.push_back(it->first);
    auto next = std::next(it);
    // A column runs up to the next left; lefts 10 and 40 give the first column 30 mm, and the last
    // column takes its widest memo.
    g.columnWidth.push_back(next == columns.end() ? it->second : next->first - it->first);
  }
  for (const PreparedPage& page : pages) {
    // A fresh map per page keeps rows in top order within the page, and never joins rows of
    // different pages that share a top.
    std::map<double, std::vector<GridCell>> rows;
    for (const PreparedObject& po : page.objects) {
      if (po.object.kind != ObjectKind::kMemo || po.object.text.trimmed().isEmpty()) continue;
      // Every snapped left was made a column in the first pass, so lower_bound lands on the exact
      // match and the difference is its index.
      const auto col =
          std::lower_bound(g.columnLeft.begin(), g.columnLeft.end(), Snap(po.rect.left())) -
          g.columnLeft.begin();
      rows[Snap(po.rect.top())].push_back({int(col), po.object.text, &po.object});
    }
    for (auto& [top, cells] : rows) {
      // stable_sort keeps the page's object order among memos of one column, which fixes the order
      // their texts are joined in below.
      std::stable_sort(cells.begin(), cells.end(),
                       [](const GridCell& a, const GridCell& b) { return a.column < b.column; });
      // Two memos in one cell (a centred one over the width) share it.
      std::vector<GridCell> merged;
      // Texts "A" and "B" in column 2 become one cell "A B", and the cell keeps the first memo's
      // style.
      for (GridCell& c : cells) {
        if (!merged.empty() && merged.back().column == c.column)
          merged.back().text += " " + c.text;
        else
          merged.push_back(std::move(c));
      }
      g.rows.push_back(std::move(merged));
    }
  }
  return g;
}

}  // namespace kv::reports
