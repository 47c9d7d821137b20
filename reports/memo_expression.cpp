/*
 * Splits a memo's text into segments: runs of literal text, and one segment for each bracketed
 * expression, which ParseExpression reads as the date, time, page number, page count or a link
 * field. Each "[" must have a later "]", and the first "]" after it closes it, so an expression
 * cannot itself hold "]". A literal segment is only added when it is not empty.
 */
#include "reports/memo_expression.h"

#include "reports/report_error.h"

namespace kv::reports {
namespace {

bool IsNameChar(QChar c) {
  return c.isLetterOrNumber() || c == '_';
}

MemoSegment ParseExpression(const QString& inner) {
  if (inner == "DATE") return {MemoSegment::kDate, {}, {}};
  if (inner == "TIME") return {MemoSegment::kTime, {}, {}};
  if (inner == "Page#") return {MemoSegment::kPage, {}, {}};
  if (inner == "TotalPages#") return {MemoSegment::kTotalPages, {}, {}};
  // link."Field": a name, a dot, and the field in double quotes.
  int i = 0;
  while (i < inner.size() && IsNameChar(inner[i])) ++i;
  // dot is the length of the leading name. For Orders."Total" it is 6: inner[6] is the dot,
  // inner[7] the opening quote, and the field is taken from index 8 for size - 9 = 5 characters.
  const int dot = i;
  if (dot == 0 || dot + 2 >= inner.size() || inner[dot] != '.' || inner[dot + 1] != '"' ||
      !inner.endsWith('"'))
    throw ReportError(QString("Ongeldige expressie [%1]").arg(inner));
  const QString field = inner.mid(dot + 2, inner.size() - dot - 3);
  // A field holding a quote would mean the closing quote sits somewhere other than at the end.
  if (field.isEmpty() || field.contains('"'))
    throw ReportError(QString("Ongeldige expressie [%1]").arg(inner));
  return {MemoSegment::kField, inner.left(dot), field};
}

}  // namespace

std::vector<MemoSegment> ParseMemoText(const QString& text) {
  std::vector<MemoSegment> out;
  QString literal;
  int i = 0;
  while (i < text.size()) {
    if (text[i] != '[') {
      literal += text[i++];
      continue;
    }
    const int close = text.indexOf(']', i + 1);
    if (close < 0) throw ReportError(QString("Expressie zonder \"]\": %1").arg(text.mid(i, 40)));
    if (!literal.isEmpty()) out.push_back({MemoSegment::kText, literal, {}});
    literal.clear();
    out.push_back(ParseExpression(text.mid(i + 1, close - i - 1)));
    i = close + 1;
  }
  if (!literal.isEmpty()) out.push_back({MemoSegment::kText, literal, {}});
  return out;
}

}  // namespace kv::reports
