// How a memo shows the values of its expressions. A display format is one
// of
//   ""                  dates as dd-MM-yyyy (with HH:mm:ss when the time is
//                       not midnight), numbers as they are with a decimal
//                       comma, true/false as Ja/Nee
//   "datetime:PATTERN"  dates and times by a Qt pattern, e.g.
//                       "datetime:dd-MM-yyyy HH:mm"
//   "number:N"          numbers with N decimals, "." between thousands and
//                       a decimal comma (Dutch), e.g. 1.234,50
//   "currency:N"        the same after "€ "
// A value the format does not fit (text under a number format) is shown as
// without one.
#pragma once

#include <QString>
#include <QVariant>

namespace kv::reports {

// Throws ReportError when `format` is none of the above.
void CheckDisplayFormat(const QString& format);
QString FormatValue(const QVariant& value, const QString& format);

}  // namespace kv::reports
