// The column filter of one column of the object grid: a list of
// conditions (operator and value), any of which a row may meet. A text
// column offers its value list in the value boxes (Plaats, Sectie); a date
// column takes days. A button adds a condition, each condition can be
// removed; no conditions left removes the column's filter.
#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

#include "app/core/column_filter.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace kv::app {

class FilterDateEdit;

class ColumnFilterDialog : public QDialog {
  Q_OBJECT
 public:
  // `current`: the column's conditions so far (an empty list for none);
  // `values`: the column's value list, offered in the value boxes.
  ColumnFilterDialog(const QString& caption, bool dateColumn,
                     const std::vector<ColumnFilterChoice>& current, const QStringList& values,
                     QWidget* parent = nullptr);

  // The conditions as the rows give them; a row whose operator needs a
  // value and has none is left out.
  std::vector<ColumnFilterChoice> Choices() const;

  // One condition row, for tests and the screenshots.
  struct ConditionRow {
    QWidget* row = nullptr;
    QComboBox* op = nullptr;
    QComboBox* value = nullptr;      // text columns
    FilterDateEdit* day = nullptr;   // date columns
    FilterDateEdit* till = nullptr;  // date columns, second day of a range
  };
  int RowCount() const { return int(rows_.size()); }
  const ConditionRow& Row(int i) const { return rows_[size_t(i)]; }
  // What the add button does; the new row.
  const ConditionRow& AddCondition(const ColumnFilterChoice& choice);
  void RemoveCondition(int i);
  QPushButton* AddButton() const { return add_; }

 private:
  void ShowValueEditors(ConditionRow& r);

  bool dateColumn_;
  QStringList values_;
  std::vector<ConditionRow> rows_;
  QVBoxLayout* rowsLayout_ = nullptr;
  QPushButton* add_ = nullptr;
};

}  // namespace kv::app
