// A date edit of the filter panel: a date without time, or empty. Typed as
// dd-MM-yyyy; the calendar button picks one, the clear button empties it,
// Up/Down step a day and PageUp/PageDown a month.
#pragma once

#include <QDate>
#include <QLineEdit>

namespace kv::app {

class FilterDateEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FilterDateEdit(QWidget* parent = nullptr);

  bool IsEmpty() const { return !value_.isValid(); }
  void Clear();
  void SetDate(const QDate& date);
  // The date, or a null QDate when empty. While a date is half typed this
  // is the last whole date (the edit shows it again when left).
  QDate Value() const { return value_; }
  // The date as shown ("" when empty), and back; a text that is no date
  // leaves the edit empty. Two-digit years read as 20yy.
  QString DisplayText() const;
  void SetDisplayText(const QString& text);
  // Opens the calendar at the date (today when empty).
  void ShowCalendar();

 signals:
  // The person changed the date (not SetDate/Clear).
  void dateEdited(const QDate& date);
  // The person changed the edit's text or date: typing, stepping, the
  // calendar or the clear button. Selecting or copying is no change.
  void editStarted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The text is the date's form: Clear, SetDate and SetDisplayText keep it
  // and the date together.
  using QLineEdit::clear;
  using QLineEdit::setText;

  // A change by the person: show it, keep it and tell.
  void EditTo(const QDate& date);
  void TextEdited(const QString& text);
  // Takes the typed text as the date (a short form too), or shows the date
  // again when the text is none: on Enter, when the edit is left and before
  // the calendar opens.
  void CommitTypedText();

  QDate value_;
  int wheelDelta_ = 0;
};

}  // namespace kv::app
