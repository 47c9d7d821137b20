/*
 * Keeps a date in value_ and its dd-MM-yyyy text in the line edit. It turns what a person does
 * (typing, Enter, leaving, keys, wheel, calendar) into editStarted and dateEdited. SetDate changes
 * the date without emitting. Changes by the person go through EditTo or TextEdited, which do emit.
 * Half-typed text leaves value_ at the last whole date until CommitTypedText either takes the text
 * or shows the date's text again.
 */
#include "app/filter_date_edit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QWheelEvent>
#include <QWidgetAction>

#include "app/dutch_date.h"

namespace kv::app {

namespace {

// A small calendar sheet, drawn so that it matches the theme's blue.
QIcon CalendarIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(0x3d, 0x6f, 0xb4));
  p.setBrush(Qt::white);
  p.drawRect(1, 2, 13, 12);
  p.fillRect(2, 3, 12, 3, QColor(0x3d, 0x80, 0xdf));
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      p.fillRect(3 + column * 3, 7 + row * 2 + row / 2, 2, 1, QColor(0x5a, 0x5a, 0x5a));
  return QIcon(pixmap);
}

}  // namespace

FilterDateEdit::FilterDateEdit(QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText("dd-mm-jjjj");
  // Partial dates are allowed while typing; a whole one is read when valid.
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(\d{0,2}(-\d{0,2}(-\d{0,4})?)?)"), this));
  setClearButtonEnabled(true);
  QAction* calendar = addAction(CalendarIcon(), QLineEdit::TrailingPosition);
  calendar->setToolTip("Kies een datum");
  connect(calendar, &QAction::triggered, this, &FilterDateEdit::ShowCalendar);
  connect(this, &QLineEdit::textEdited, this, &FilterDateEdit::TextEdited);
  connect(this, &QLineEdit::returnPressed, this, &FilterDateEdit::CommitTypedText);
}

void FilterDateEdit::Clear() {
  SetDate(QDate());
}

void FilterDateEdit::SetDate(const QDate& date) {
  // Any invalid date becomes a null QDate, so IsEmpty and DisplayText see one empty state.
  value_ = date.isValid() ? date : QDate();
  setText(DutchDateText(value_));
}

QString FilterDateEdit::DisplayText() const {
  return DutchDateText(value_);
}

void FilterDateEdit::SetDisplayText(const QString& text) {
  SetDate(ParseDutchDate(text));
}

void FilterDateEdit::EditTo(const QDate& date) {
  SetDate(date);
  // editStarted comes before dateEdited, so listeners see the start of an edit before its new
  // date.
  emit editStarted();
  emit dateEdited(value_);
}

void FilterDateEdit::TextEdited(const QString& text) {
  // Text typed or cleared by the person (never by setText).
  emit editStarted();
  // Empty text empties the date at once.
  if (text.trimmed().isEmpty()) {
    value_ = QDate();
    emit dateEdited(value_);
    return;
  }
  QDate d = ParseDutchDate(text);
  // Only a whole date with a four-digit year counts while typing, so that
  // "01-02-20" is not taken for 2020 on the way to "01-02-2024".
  if (d.isValid() && text.trimmed().size() == 10 && d != value_) {
    value_ = d;
    emit dateEdited(value_);
  }
}

void FilterDateEdit::CommitTypedText() {
  // A short form is taken here too: "1-2-24" on Enter becomes 01-02-2024. Text that is no date, or
  // the same date, only shows value_'s form again.
  QDate d = text().trimmed().isEmpty() ? QDate() : ParseDutchDate(text());
  if (d.isValid() && d != value_)
    EditTo(d);
  else if (text() != DutchDateText(value_))
    setText(DutchDateText(value_));
}

void FilterDateEdit::focusOutEvent(QFocusEvent* event) {
  // Switching to another window or opening a menu is no end of typing.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
    CommitTypedText();
  QLineEdit::focusOutEvent(event);
}

void FilterDateEdit::keyPressEvent(QKeyEvent* event) {
  // An empty edit first steps to today: Up on an empty edit gives today, and a second Up gives
  // tomorrow.
  const QDate from = value_.isValid() ? value_ : QDate::currentDate();
  switch (event->key()) {
    case Qt::Key_Up:
      EditTo(value_.isValid() ? from.addDays(1) : from);
      return;
    case Qt::Key_Down:
      // Alt+Down opens the calendar instead of stepping back a day.
      if (event->modifiers() & Qt::AltModifier) {
        ShowCalendar();
        return;
      }
      EditTo(value_.isValid() ? from.addDays(-1) : from);
      return;
    case Qt::Key_PageUp:
      EditTo(value_.isValid() ? from.addMonths(1) : from);
      return;
    case Qt::Key_PageDown:
      EditTo(value_.isValid() ? from.addMonths(-1) : from);
      return;
    case Qt::Key_F4:
      ShowCalendar();
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void FilterDateEdit::wheelEvent(QWheelEvent* event) {
  // Without focus the event is ignored and passes on to the parent, so scrolling past the edit
  // does not change its date.
  if (!hasFocus()) {
    event->ignore();
    return;
  }
  // Fine-grained wheels and touchpads send parts of a step.
  wheelDelta_ += event->angleDelta().y();
  // One notch is 120 units, and the remainder waits for later events: three events of 40 make one
  // day's step. On an empty edit any step gives today.
  const int steps = wheelDelta_ / 120;
  wheelDelta_ %= 120;
  if (steps != 0) EditTo(value_.isValid() ? value_.addDays(steps) : QDate::currentDate());
  event->accept();
}

void FilterDateEdit::ShowCalendar() {
  // Half-typed text is committed first, so the calendar opens at the typed date.
  CommitTypedText();
  QMenu popup(this);
  auto* calendar = new QCalendarWidget(&popup);
  calendar->setGridVisible(true);
  calendar->setFirstDayOfWeek(Qt::Monday);
  calendar->setSelectedDate(value_.isValid() ? value_ : QDate::currentDate());
  auto* holder = new QWidgetAction(&popup);
  holder->setDefaultWidget(calendar);
  popup.addAction(holder);
  // The popup lives on the stack only for the exec call. Both handlers close it and report the
  // date only when it differs from value_.
  connect(calendar, &QCalendarWidget::clicked, &popup, [this, &popup](const QDate& d) {
    popup.close();
    if (d != value_) EditTo(d);
  });
  connect(calendar, &QCalendarWidget::activated, &popup, [this, &popup](const QDate& d) {
    popup.close();
    if (d != value_) EditTo(d);
  });
  popup.exec(mapToGlobal(QPoint(0, height())));
}

}  // namespace kv::app
