/*
 * Serves a detail data set to Qt grids as text, one cell per RecordColumn, from a cache that
 * Reload fills. Reload walks every record while the data set browses, but during a pending edit or
 * insert it re-reads only the current record, since moving would post it. setData writes into the
 * data set's current record, first posting a pending record on another row. Dates pass through day
 * numbers, and text is converted between the engine's code page and UTF-8.
 */
#include "views/record_list_model.h"

#include <QDate>

#include "storage/dataset/dataset.h"
#include "storage/format/date_time.h"
#include "storage/format/field_definition.h"
#include "storage/format/win1252_text.h"

namespace kv::views {

QString EngineText(const std::string& text) {
  return QString::fromStdString(Win1252ToUtf8(text));
}

std::string EngineBytes(const QString& text) {
  return Utf8ToWin1252(text.toStdString());
}

QString FieldText(const TField& field) {
  if (field.IsNull()) return {};
  const uint8_t type = field.DataType();
  if (type == ftDate || type == ftTimestamp) {
    // AsDateTime counts milliseconds, so dividing by kMsPerDay and truncating keeps the day and
    // drops a timestamp's time of day.
    CivilDate c = FromDayNumber(int32_t(field.AsDateTime() / double(kMsPerDay)));
    return QDate(c.year, c.month, c.day).toString("dd-MM-yyyy");
  }
  return EngineText(field.AsString());
}

RecordListModel::RecordListModel(TDataSet& ds, std::vector<RecordColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), ds_(ds), columns_(std::move(columns)) {}

QStringList RecordListModel::ReadCurrent() {
  QStringList row;
  for (const RecordColumn& c : columns_) {
    TField* field = ds_.FindField(c.field);
    row << (field ? FieldText(*field) : QString());
  }
  return row;
}

void RecordListModel::Reload() {
  beginResetModel();
  if (!ds_.Active()) {
    rows_.clear();
    insertRow_ = false;
  } else if (ds_.State() == DataSetState::kInsert) {
    // Only the first Reload of an insert appends a row; later ones overwrite that same last row,
    // so the grid never shows more than one pending insert.
    if (!insertRow_) rows_.push_back({});
    insertRow_ = true;
    rows_.back() = ReadCurrent();
  } else if (ds_.State() == DataSetState::kEdit) {
    // RecNo is 1-based, and a record number outside the cached rows leaves the cache unchanged.
    const int row = int(ds_.RecNo()) - 1;
    if (row >= 0 && row < int(rows_.size())) rows_[size_t(row)] = ReadCurrent();
  } else {
    rows_.clear();
    insertRow_ = false;
    // The walk moves the cursor, so the record number is kept and restored afterwards; zero means
    // there was no current record to return to.
    const uint32_t at = ds_.RecNo();
    ds_.DisableControls();
    try {
      for (ds_.First(); !ds_.Eof(); ds_.Next()) rows_.push_back(ReadCurrent());
      if (at > 0) ds_.SetRecNo(at);
    } catch (...) {
      ds_.EnableControls();
      endResetModel();
      throw;
    }
    ds_.EnableControls();
  }
  endResetModel();
}

int RecordListModel::CurrentRow() {
  if (!ds_.Active()) return -1;
  // A pending insert is the cache's last row, wherever RecNo points.
  if (insertRow_) return int(rows_.size()) - 1;
  return int(ds_.RecNo()) - 1;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  const QStringList& row = rows_[size_t(index.row())];
  return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return columns_[size_t(section)].caption;
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && columns_[size_t(index.column())].editable) f |= Qt::ItemIsEditable;
  return f;
}

bool RecordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !columns_[size_t(index.column())].editable)
    return false;
  const int row = index.row();
  // The pending insert is edited in place; moving off it would post it.
  const bool onInsert = insertRow_ && row == int(rows_.size()) - 1;
  if (!onInsert) {
    // Another row than the pending one: the grid moves there, which posts
    // the pending row first, as a data-bound grid does.
    if (ds_.State() != DataSetState::kBrowse && int(ds_.RecNo()) - 1 != row) {
      ds_.Post();
      Reload();
    }
    // If the data set cannot move to the row, the edit is refused and nothing is written.
    if (int(ds_.RecNo()) - 1 != row && !ds_.SetRecNo(uint32_t(row) + 1)) return false;
    if (ds_.State() == DataSetState::kBrowse) ds_.Edit();
  }
  TField& field = ds_.FieldByName(columns_[size_t(index.column())].field);
  const QString text = value.toString();
  const uint8_t type = field.DataType();
  // Empty text makes the field null rather than an empty value.
  if (text.isEmpty()) {
    field.Clear();
  } else if (type == ftDate || type == ftTimestamp) {
    // Day and month may have one or two digits; text that does not parse refuses the edit and
    // leaves the field unchanged.
    const QDate date = QDate::fromString(text.trimmed(), "d-M-yyyy");
    if (!date.isValid()) return false;
    field.SetAsDateTime(double(DayNumber(date.year(), date.month(), date.day())) *
                        double(kMsPerDay));
  } else {
    field.SetAsString(EngineBytes(text));
  }
  // The row is re-read, so the cell shows the field's stored form, such as a date reformatted as
  // dd-MM-yyyy.
  rows_[size_t(row)] = ReadCurrent();
  emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
  return true;
}

}  // namespace kv::views
