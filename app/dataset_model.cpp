/*
 * Serves an open dataset to Qt views. Row and column counts, cell texts and header captions come
 * from the column list and from a row cache filled through a row source over the dataset. Edits
 * are handed to the owner's onEdit callback. Reload and RefreshRow are the two ways cached rows
 * change. Sort and filter state only change the header, and sorting also raises sortingChanged so
 * the owner can re-query.
 */
#include "app/dataset_model.h"

#include <QDate>
#include <QFont>
#include <algorithm>

#include "app/qt_text.h"
#include "storage/dataset/dataset.h"
#include "storage/format/date_time.h"

namespace kv::app {

namespace {

// Field names in column order, so the row source's values line up with the grid's column indexes;
// data() relies on this when it indexes a row by index.column().
std::vector<std::string> FieldNames(const std::vector<GridColumn>& columns) {
  std::vector<std::string> names;
  for (const GridColumn& c : columns) names.push_back(c.field);
  return names;
}

}  // namespace

// The int32_t cast keeps whole days and drops the time of day, so 1.5 × kMsPerDay gives day 1;
// FromDayNumber then gives the civil date.
QDate CellDate(double ms) {
  CivilDate c = FromDayNumber(int32_t(ms / double(kMsPerDay)));
  return QDate(c.year, c.month, c.day);
}

QString DateCellText(double ms) {
  return CellDate(ms).toString("dd-MM-yyyy");
}

// Member order matters: source_ is built from columns_, which already holds the moved columns, and
// cache_ is built from source_.
DataSetModel::DataSetModel(TDataSet& ds, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent),
      ds_(ds),
      columns_(std::move(columns)),
      source_(ds, FieldNames(columns_)),
      cache_(source_) {}

// The cache is emptied between beginResetModel and endResetModel, so views do not read rows while
// they vanish; afterwards they ask again.
void DataSetModel::Reload() {
  beginResetModel();
  cache_.Reset();
  endResetModel();
}

// Takes its values from the source's current record, so the dataset must stand on the record shown
// at row; every column of that row is reported changed.
void DataSetModel::RefreshRow(int row) {
  cache_.Update(row, source_.CurrentRow());
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// A flat table: only the invalid root parent has rows or columns.
int DataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : cache_.RowCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  // A missing row, or a column past the row's values, shows as an empty cell.
  const Row* row = cache_.Get(index.row());
  if (!row || size_t(index.column()) >= row->size()) return {};
  const CellValue& v = (*row)[size_t(index.column())];
  if (v.isNull) {
    // An empty cell is edited from an empty text: a date editor would
    // propose a date that a mere click then stores, and could not clear one.
    return role == Qt::EditRole ? QVariant(QString()) : QVariant();
  }
  if (columns_[size_t(index.column())].isDate) {
    // Dates are edited as text in the shown form; an empty text clears.
    return role == Qt::EditRole ? QVariant(CellDate(v.number).toString("dd-MM-yyyy"))
                                : QVariant(DateCellText(v.number));
  }
  // Other cells give their text for every accepted role, tooltip included.
  return ToQt(v.text);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) {
    QString caption = columns_[size_t(section)].caption;
    // Each sort column gets ▼ when descending and ▲ when ascending. When more than one column
    // sorts, it also gets its 1-based place: with sort_ {(2,false),(0,true)}, column 0 reads
    // "caption ▼2".
    for (size_t i = 0; i < sort_.size(); ++i) {
      if (sort_[i].first != section) continue;
      caption += sort_[i].second ? QString::fromUtf8(" \u25BC") : QString::fromUtf8(" \u25B2");
      if (sort_.size() > 1) caption += QString::number(i + 1);
    }
    return caption;
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  // Only columns listed in filtered_ get the bold font and the tooltip.
  if (ColumnFiltered(section)) {
    if (role == Qt::FontRole) {
      QFont font;
      font.setBold(true);
      return font;
    }
    if (role == Qt::ToolTipRole) return QString("Deze kolom is gefilterd");
  }
  return {};
}

void DataSetModel::SetFilteredColumns(std::vector<int> columns) {
  filtered_ = std::move(columns);
  // Bold captions can change on any column, so the whole header range is reported.
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

bool DataSetModel::ColumnFiltered(int column) const {
  return std::find(filtered_.begin(), filtered_.end(), column) != filtered_.end();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Cells are editable only while an onEdit handler is set.
  if (index.isValid() && columns_[size_t(index.column())].editable && onEdit)
    f |= Qt::ItemIsEditable;
  return f;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !onEdit || !index.isValid()) return false;
  if (!onEdit(index.row(), index.column(), value)) return false;
  // The whole row is reported changed, not just the edited cell.
  emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
  return true;
}

void DataSetModel::SetSortColumns(std::vector<std::pair<int, bool>> columns) {
  sort_ = std::move(columns);
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
  emit sortingChanged();
}

std::vector<SortColumn> DataSetModel::SortFields() const {
  std::vector<SortColumn> fields;
  // Each column index in sort_ must lie within columns_.
  for (auto [column, descending] : sort_)
    fields.push_back({columns_[size_t(column)].field, descending});
  return fields;
}

}  // namespace kv::app
