// A date edit of the filter panel: a date without time, or empty. Shown and
// typed as dd-MM-yyyy, with a calendar to pick from.
#pragma once

#include <QDateEdit>

namespace kv::app {

class FilterDateEdit : public QDateEdit {
  Q_OBJECT
 public:
  explicit FilterDateEdit(QWidget* parent = nullptr);

  bool IsEmpty() const;
  void Clear();
  void SetDate(const QDate& date);
  // The date, or a null QDate when empty.
  QDate Value() const;
  // The date as shown ("" when empty), and back; a text that is no date
  // leaves the edit empty. Two-digit years read as 20yy.
  QString DisplayText() const;
  void SetDisplayText(const QString& text);

 signals:
  // The person changed the date (not SetDate/Clear).
  void dateEdited(const QDate& date);
  // The person started to change the edit.
  void editStarted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool settingValue_ = false;
};

}  // namespace kv::app
