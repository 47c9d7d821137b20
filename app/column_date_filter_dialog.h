// The column filter of a date column of the object grid: a range of days,
// either end open. Both ends empty removes the column's filter.
#pragma once

#include <QDialog>

#include "app/core/column_filter.h"

namespace kv::app {

class FilterDateEdit;

class ColumnDateFilterDialog : public QDialog {
  Q_OBJECT
 public:
  // `current`: the column's choice so far, shown in the edits (may be null).
  ColumnDateFilterDialog(const QString& caption, const ColumnFilterChoice* current,
                         QWidget* parent = nullptr);

  // The choices the edits give: one date range, or none when both are empty.
  std::vector<ColumnFilterChoice> Choices() const;

  FilterDateEdit* FromEdit() const { return from_; }
  FilterDateEdit* TillEdit() const { return till_; }

 private:
  FilterDateEdit* from_;
  FilterDateEdit* till_;
};

}  // namespace kv::app
