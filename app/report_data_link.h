// The report engine's view of one of the main window's data sets: its rows
// and field values under the link name that templates use. The link keeps
// the window's position: it holds the data set's listeners off while a
// report walks it and puts the data set back on its row afterwards, so
// the grids and panes the user sees do not follow the report.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "reports/data_link.h"

namespace kv {
class TDataSet;
}

namespace kv::app {

class DataSetLink : public reports::DataLink {
 public:
  // `dataSet` gives the data set at the time of use (the window renews its
  // data sets with the database); `currentRowOnly` links show the one row
  // the data set stands on (the object of the detail window) instead of
  // walking it.
  DataSetLink(QString name, std::function<TDataSet*()> dataSet, bool currentRowOnly = false);

  // Makes the data set hold the rows that belong to its master's current
  // row, before it is walked (a detail whose master the report moved).
  std::function<void()> beforeFirst;
  // After a run: puts what beforeFirst changed back for the window.
  std::function<void()> afterReport;

  QString Name() const override { return name_; }
  QStringList FieldNames() const override;
  void First() override;
  void Next() override;
  bool Eof() const override;
  QVariant Value(const QString& field) const override;
  void BeginReport() override;
  void EndReport() override;

 private:
  TDataSet* Open() const;

  QString name_;
  std::function<TDataSet*()> dataSet_;
  bool currentRowOnly_;
  bool pastCurrent_ = false;
  TDataSet* held_ = nullptr;  // the data set whose listeners wait, during a run
  uint32_t savedRecNo_ = 0;
};

}  // namespace kv::app
