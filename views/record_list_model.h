// A table model over the few rows of a detail data set (the adverts of one
// object, its extra numbers, its sale rows): every row is read when the data
// set changes. Editable columns edit the data set's current record and leave
// it in edit state, as a data-bound grid does; the post is the owner's.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

namespace kv {
class TDataSet;
class TField;
}  // namespace kv

namespace kv::views {

// Engine text (Windows-1252) to Qt and back.
QString EngineText(const std::string& text);
std::string EngineBytes(const QString& text);
// A field as the windows show it: dates dd-MM-yyyy, text as it is.
QString FieldText(const TField& field);

struct RecordColumn {
  QString caption;
  std::string field;
  int width = 80;
  bool editable = false;
};

class RecordListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  RecordListModel(TDataSet& ds, std::vector<RecordColumn> columns, QObject* parent = nullptr);

  const std::vector<RecordColumn>& Columns() const { return columns_; }
  // Reads the rows again. While the data set holds a pending edit or insert
  // only that row is read, since moving would post it.
  void Reload();
  // The row of the data set's current record; -1 when there is none.
  int CurrentRow();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  QStringList ReadCurrent();

  TDataSet& ds_;
  std::vector<RecordColumn> columns_;
  std::vector<QStringList> rows_;
  bool insertRow_ = false;  // the last row is the data set's pending insert
};

}  // namespace kv::views
