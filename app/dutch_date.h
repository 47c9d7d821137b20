// Dates as a person types them here: dd-MM-yyyy, also with one-digit day or
// month and two-digit years (read as 20yy).
#pragma once

#include <QDate>
#include <QString>

namespace kv::app {

inline QDate ParseDutchDate(const QString& text) {
  const QString t = text.trimmed();
  for (const char* format : {"dd-MM-yyyy", "d-M-yyyy"}) {
    QDate d = QDate::fromString(t, format);
    if (d.isValid()) return d;
  }
  for (const char* format : {"dd-MM-yy", "d-M-yy"}) {
    QDate d = QDate::fromString(t, format);
    if (d.isValid()) return d.year() < 2000 ? d.addYears(100) : d;
  }
  return {};
}

inline QString DutchDateText(const QDate& date) {
  return date.isValid() ? date.toString("dd-MM-yyyy") : QString();
}

}  // namespace kv::app
