/*
 * Turns a memo's values into text under a display format. CheckDisplayFormat accepts the empty
 * format, "datetime:" with a pattern, and "number:" or "currency:" with 0 to 10 decimals.
 * FormatValue chooses its branch from both the format's prefix and the value's type, and falls
 * back to PlainText when the value does not fit. Decimals is shared by both, so a format that
 * passes the check is formatted with the count it names.
 */
#include "reports/display_format.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "reports/report_error.h"

namespace kv::reports {
namespace {

bool IsNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

bool IsDate(const QVariant& v) {
  return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate;
}

// "number:2" -> 2; -1 when the part after the colon is no small count.
int Decimals(const QString& format) {
  bool ok = false;
  // Without a colon indexOf gives -1, so mid(0) keeps the whole text, toInt fails and the result
  // is -1; "number:12" is also -1 because it is above 10.
  const int n = format.mid(format.indexOf(':') + 1).toInt(&ok);
  return ok && n >= 0 && n <= 10 ? n : -1;
}

QString DutchNumber(double value, int decimals) {
  static const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
  return dutch.toString(value, 'f', decimals);
}

QString PlainText(const QVariant& v) {
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDateTime) {
    const QDateTime dt = v.toDateTime();
    // A time of exactly midnight counts as a date only, so date-only values stored as QDateTime
    // drop the "00:00:00".
    return dt.time() == QTime(0, 0) ? dt.toString("dd-MM-yyyy")
                                    : dt.toString("dd-MM-yyyy HH:mm:ss");
  }
  if (v.typeId() == QMetaType::QDate) return v.toDate().toString("dd-MM-yyyy");
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? "Ja" : "Nee";
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    // Fifteen significant digits keep 0.1 as "0,1" without binary noise; 1234.5 becomes "1234,5",
    // with no thousands separator here.
    QString s = QString::number(v.toDouble(), 'g', 15);
    return s.replace('.', ',');
  }
  // Pictures and other bytes have no text.
  if (v.typeId() == QMetaType::QByteArray) return {};
  return v.toString();
}

}  // namespace

void CheckDisplayFormat(const QString& format) {
  if (format.isEmpty()) return;
  // "datetime:" is 9 characters, so this needs a pattern after it.
  if (format.startsWith("datetime:") && format.size() > 9) return;
  if ((format.startsWith("number:") || format.startsWith("currency:")) && Decimals(format) >= 0)
    return;
  throw ReportError(QString("Onbekend weergaveformaat \"%1\"").arg(format));
}

QString FormatValue(const QVariant& value, const QString& format) {
  // A null value gives the empty text whatever the format.
  if (value.isNull() || format.isEmpty()) return PlainText(value);
  if (format.startsWith("datetime:") && IsDate(value)) {
    const QString pattern = format.mid(9);
    return value.typeId() == QMetaType::QDate ? value.toDate().toString(pattern)
                                              : value.toDateTime().toString(pattern);
  }
  const bool currency = format.startsWith("currency:");
  if ((currency || format.startsWith("number:")) && IsNumber(value)) {
    const double d = value.toDouble();
    // Infinity and NaN are not given Dutch grouping; they fall back to plain text.
    if (!std::isfinite(d)) return PlainText(value);
    // An unchecked format such as "number:x" gives -1, which is clamped to 0 decimals, so 3.7
    // shows as "4".
    const QString n = DutchNumber(d, std::max(0, Decimals(format)));
    return currency ? QString::fromUtf8("\u20AC ") + n : n;
  }
  return PlainText(value);
}

}  // namespace kv::reports
