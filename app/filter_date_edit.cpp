#include "app/filter_date_edit.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace kv::app {

namespace {

// The lowest date stands for "no date": it shows as a blank.
const QDate kEmptyDate(1752, 9, 14);

}  // namespace

FilterDateEdit::FilterDateEdit(QWidget* parent) : QDateEdit(parent) {
  setDisplayFormat("dd-MM-yyyy");
  setMinimumDate(kEmptyDate);
  setSpecialValueText(" ");
  setCalendarPopup(true);
  calendarWidget()->setGridVisible(true);
  setDate(kEmptyDate);
  connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    if (!settingValue_) emit dateEdited(d == kEmptyDate ? QDate() : d);
  });
}

bool FilterDateEdit::IsEmpty() const {
  return date() == kEmptyDate;
}

void FilterDateEdit::Clear() {
  SetDate(QDate());
}

void FilterDateEdit::SetDate(const QDate& d) {
  settingValue_ = true;
  setDate(d.isValid() ? d : kEmptyDate);
  settingValue_ = false;
}

QDate FilterDateEdit::Value() const {
  return IsEmpty() ? QDate() : date();
}

QString FilterDateEdit::DisplayText() const {
  return IsEmpty() ? QString() : date().toString("dd-MM-yyyy");
}

void FilterDateEdit::SetDisplayText(const QString& text) {
  QString t = text.trimmed();
  QDate d = QDate::fromString(t, "dd-MM-yyyy");
  if (!d.isValid()) {
    d = QDate::fromString(t, "dd-MM-yy");
    if (d.isValid() && d.year() < 2000) d = d.addYears(100);
  }
  SetDate(d);
}

void FilterDateEdit::keyPressEvent(QKeyEvent* event) {
  // Delete or Backspace on a whole selection empties the edit, as the
  // filter needs empty dates.
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
      (lineEdit()->selectedText() == lineEdit()->text())) {
    emit editStarted();
    setDate(kEmptyDate);
    return;
  }
  if (!event->text().isEmpty() || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
    emit editStarted();
  QDateEdit::keyPressEvent(event);
}

void FilterDateEdit::mousePressEvent(QMouseEvent* event) {
  emit editStarted();
  QDateEdit::mousePressEvent(event);
}

}  // namespace kv::app
