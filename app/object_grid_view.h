// The object grid: several rows can be selected, Delete asks to delete
// them, typing in a column searches it, and an empty list says so in the
// grid's own text.
#pragma once

#include <QElapsedTimer>
#include <QTableView>

namespace kv::app {

class ObjectGridView : public QTableView {
  Q_OBJECT
 public:
  explicit ObjectGridView(QWidget* parent = nullptr);
  // Stores the value of an open cell editor, as leaving the cell would.
  void CommitPendingEdit();
  // Typing in a column that is not edited: the keys typed in quick
  // succession make one text to search the column for.
  void keyboardSearch(const QString& search) override;

 signals:
  void deleteRequested();
  void incrementalSearch(int column, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString typed_;
  QElapsedTimer lastKey_;
};

}  // namespace kv::app
