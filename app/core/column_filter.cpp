#include "app/core/column_filter.h"

#include "app/core/sql_text.h"

namespace kv::app {

void ColumnFilter::Set(const std::string& fieldName, std::vector<ColumnFilterChoice> choices) {
  if (choices.empty())
    columns_.erase(fieldName);
  else
    columns_[fieldName] = std::move(choices);
}

const std::vector<ColumnFilterChoice>* ColumnFilter::Find(const std::string& fieldName) const {
  auto it = columns_.find(fieldName);
  return it == columns_.end() ? nullptr : &it->second;
}

namespace {

std::string ChoiceText(const std::string& field, const ColumnFilterChoice& c) {
  using Kind = ColumnFilterChoice::Kind;
  switch (c.kind) {
    case Kind::kEquals:
      return "UPPER(" + field + ") = UPPER(" + QuotedText(c.value) + ")";
    case Kind::kContains: {
      // The typed text is matched as it stands: its % and _ are no wildcards.
      std::string literal;
      for (char ch : c.value) {
        if (ch == '%' || ch == '_' || ch == '\\') literal += '\\';
        literal += ch;
      }
      return "UPPER(" + field + ") LIKE UPPER(" + QuotedText("%" + literal + "%") + ") ESCAPE '\\'";
    }
    case Kind::kIsEmpty:
      return field + " IS NULL";
    case Kind::kDateRange: {
      std::string text;
      if (c.fromDay > 0) text = field + " >= '" + SqlDate(c.fromDay) + "'";
      if (c.tillDay > 0) {
        if (!text.empty()) text += " AND ";
        // The column holds date-times: the whole till day is included.
        text += field + " < '" + SqlDate(c.tillDay + 1) + "'";
      }
      return text.empty() ? field + " IS NOT NULL" : "(" + text + ")";
    }
  }
  return {};
}

}  // namespace

std::string ColumnFilter::Text() const {
  std::string text;
  for (const auto& [field, choices] : columns_) {
    std::string column;
    for (const ColumnFilterChoice& c : choices) {
      if (!column.empty()) column += " OR ";
      column += ChoiceText(field, c);
    }
    if (!text.empty()) text += " AND ";
    text += "(" + column + ")";
  }
  return text;
}

}  // namespace kv::app
