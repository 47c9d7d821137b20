// The text of a memo: literal text with expressions in square brackets.
//   [link."Field"]   the field of the link's current row
//   [DATE] [TIME]    the date and time the report was prepared
//   [Page#]          the number of the page the memo is printed on
//   [TotalPages#]    the number of pages of the prepared report
// Any other "[" is an error, found when the template is read, so a typing
// error in a template is told at once rather than printed.
#pragma once

#include <QString>
#include <vector>

namespace kv::reports {

struct MemoSegment {
  enum Kind { kText, kField, kDate, kTime, kPage, kTotalPages };
  Kind kind = kText;
  QString text;  // kText: the literal text; kField: the link's name
  QString field;
};

// Throws ReportError naming the expression when the text is not well
// formed.
std::vector<MemoSegment> ParseMemoText(const QString& text);

}  // namespace kv::reports
