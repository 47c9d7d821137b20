// The object grid: several rows can be selected, Delete asks to delete
// them, and an empty list says so in the grid's own text.
#pragma once

#include <QTableView>

namespace kv::app {

class ObjectGridView : public QTableView {
  Q_OBJECT
 public:
  explicit ObjectGridView(QWidget* parent = nullptr);
  // Stores the value of an open cell editor, as leaving the cell would.
  void CommitPendingEdit();

 signals:
  void deleteRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv::app
