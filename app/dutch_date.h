// Dates as a person types them here: dd-MM-yyyy, also with one-digit day or
// month and two-digit years.
#pragma once

#include <QDate>
#include <QRegularExpression>
#include <QString>

namespace kv::app {

// A null date for text that is no date. A two-digit year is of this century
// up to twenty years ahead of today, else of the last (99 is 1999).
inline QDate ParseDutchDate(const QString& text) {
  static const QRegularExpression form(R"(^(\d{1,2})-(\d{1,2})-(\d{2}|\d{4})$)");
  const QRegularExpressionMatch m = form.match(text.trimmed());
  if (!m.hasMatch()) return {};
  int year = m.captured(3).toInt();
  if (m.captured(3).size() == 2) {
    year += 2000;
    if (year > QDate::currentDate().year() + 20) year -= 100;
  }
  // QDate is null for a day the month does not have.
  return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

inline QString DutchDateText(const QDate& date) {
  return date.isValid() ? date.toString("dd-MM-yyyy") : QString();
}

}  // namespace kv::app
