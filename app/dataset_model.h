// A table model over an open dataset, for the grids. Rows are read through
// a RowCache in chunks as the view asks for them, never the whole result
// (the object list may hold a million rows). Sorting is not done here: the
// model keeps the grid's sort columns and tells its owner, who re-queries
// with an ORDER BY part.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/dataset_row_source.h"
#include "app/core/object_filter.h"
#include "app/core/row_cache.h"

namespace kv {
class TDataSet;
}

namespace kv::app {

struct GridColumn {
  QString caption;
  std::string field;  // the dataset's field name
  int width = 60;
  bool editable = false;
  bool isDate = false;
};

class DataSetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  DataSetModel(TDataSet& ds, std::vector<GridColumn> columns, QObject* parent = nullptr);

  const std::vector<GridColumn>& Columns() const { return columns_; }
  TDataSet& DataSet() { return ds_; }
  DataSetRowSource& Source() { return source_; }
  RowCache& Cache() { return cache_; }

  // The dataset was reopened or changed: forget every row.
  void Reload();
  // The current record's values changed (an edit was posted): refresh its
  // row from the dataset.
  void RefreshRow(int row);

  // Sort columns in sort order, as the grid shows them.
  const std::vector<std::pair<int, bool>>& SortColumns() const { return sort_; }
  // Columns with a column filter of their own: their captions are shown in
  // bold, so a person sees why rows are missing.
  void SetFilteredColumns(std::vector<int> columns);
  bool ColumnFiltered(int column) const;
  // Replaces the sort columns (column index, descending) and reports
  // sortingChanged.
  void SetSortColumns(std::vector<std::pair<int, bool>> columns);
  // The sort columns as the ORDER BY part needs them.
  std::vector<SortColumn> SortFields() const;

  // Called for an edit of an editable cell: the owner writes it to the
  // tables and returns true when it was stored.
  std::function<bool(int row, int column, const QVariant& value)> onEdit;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  void sortingChanged();

 private:
  TDataSet& ds_;
  std::vector<GridColumn> columns_;
  mutable DataSetRowSource source_;
  mutable RowCache cache_;
  std::vector<std::pair<int, bool>> sort_;
  std::vector<int> filtered_;
};

// Display text of a date-time cell: dd-MM-yyyy.
QString DateCellText(double msSince0001);
// The QDate of such a cell.
QDate CellDate(double msSince0001);

}  // namespace kv::app
