/*
 * Turns the grid's per-column choices into SQL condition text and into a readable Dutch sentence.
 * Set and Clear fill the map; Text and DisplayText walk it in field-name order, joining a column's
 * choices with OR ("of") and the columns with AND ("en"). ChoiceText picks, per kind, between the
 * null tests, a day range, a day comparison and a text comparison that ignores case; ChoiceDisplay
 * puts the same kinds into words. Values reach the SQL only through QuotedText and SqlDate.
 */
#include "app/core/column_filter.h"

#include <cstdio>

#include "app/core/sql_text.h"
#include "storage/format/date_time.h"

namespace kv::app {

void ColumnFilter::Set(const std::string& fieldName, std::vector<ColumnFilterChoice> choices,
                       bool dateColumn) {
  // An empty list removes the column, so every column left in the map has at least one choice and
  // Text never writes an empty "()" group.
  if (choices.empty())
    columns_.erase(fieldName);
  else
    columns_[fieldName] = {std::move(choices), dateColumn};
}

const std::vector<ColumnFilterChoice>* ColumnFilter::Find(const std::string& fieldName) const {
  auto it = columns_.find(fieldName);
  // The pointer aims into the map entry and stays valid until that column is removed or the filter
  // is cleared.
  return it == columns_.end() ? nullptr : &it->second.choices;
}

std::vector<std::string> ColumnFilter::Fields() const {
  std::vector<std::string> fields;
  for (const auto& [field, column] : columns_) fields.push_back(field);
  return fields;
}

namespace {

using Kind = ColumnFilterChoice::Kind;

// The typed text as a LIKE pattern that matches it as it stands: its % and
// _ are no wildcards (written with ESCAPE '\').
std::string LiteralPattern(const std::string& text) {
  std::string literal;
  for (char ch : text) {
    // A backslash is doubled too, so "50%" becomes 50\% and every typed character stays literal
    // under ESCAPE '\'.
    if (ch == '%' || ch == '_' || ch == '\\') literal += '\\';
    literal += ch;
  }
  return literal;
}

std::string TextCondition(const std::string& field, const ColumnFilterChoice& c) {
  // Both sides are upper-cased in SQL, so a typed "almere" equals a stored 'Almere'.
  const std::string upper = "UPPER(" + field + ")";
  const std::string value = "UPPER(" + QuotedText(c.value) + ")";
  switch (c.kind) {
    case Kind::kEquals:
      return upper + " = " + value;
    case Kind::kNotEquals:
      return upper + " <> " + value;
    case Kind::kLess:
      return upper + " < " + value;
    case Kind::kGreater:
      return upper + " > " + value;
    case Kind::kContains:
      return upper + " LIKE UPPER(" + QuotedText("%" + LiteralPattern(c.value) + "%") +
             ") ESCAPE '\\'";
    case Kind::kLike:
      // Unlike kContains, the value is not escaped here, so its % and _ act as wildcards.
      return upper + " LIKE " + value;
    default:
      // The null and range kinds never reach here, because ChoiceText handles them before calling
      // this.
      return {};
  }
}

// The columns hold date-times: a day is every moment from its start to the
// start of the next.
std::string DateCondition(const std::string& field, const ColumnFilterChoice& c) {
  const std::string day = "'" + SqlDate(c.fromDay) + "'";
  // For day N, equality runs from N's start (inclusive) to N+1's start (exclusive) and kNotEquals
  // is its complement. kGreater starts at N+1, so all of day N is left out.
  const std::string next = "'" + SqlDate(c.fromDay + 1) + "'";
  switch (c.kind) {
    case Kind::kEquals:
      return "(" + field + " >= " + day + " AND " + field + " < " + next + ")";
    case Kind::kNotEquals:
      return "(" + field + " < " + day + " OR " + field + " >= " + next + ")";
    case Kind::kLess:
      return field + " < " + day;
    case Kind::kGreater:
      return field + " >= " + next;
    default:
      return {};
  }
}

std::string ChoiceText(const std::string& field, bool isDate, const ColumnFilterChoice& c) {
  switch (c.kind) {
    case Kind::kIsEmpty:
      return field + " IS NULL";
    case Kind::kIsNotEmpty:
      return field + " IS NOT NULL";
    case Kind::kDateRange: {
      std::string text;
      // Either end may be 0, meaning open. From alone gives "field >= from", till alone gives
      // "field < till+1", and neither gives IS NOT NULL.
      if (c.fromDay > 0) text = field + " >= '" + SqlDate(c.fromDay) + "'";
      if (c.tillDay > 0) {
        if (!text.empty()) text += " AND ";
        // The whole till day is included.
        text += field + " < '" + SqlDate(c.tillDay + 1) + "'";
      }
      return text.empty() ? field + " IS NOT NULL" : "(" + text + ")";
    }
    default:
      // A date column compares days; without a day there is nothing to
      // compare with, and the text of a date column is no date.
      if (isDate) return c.fromDay > 0 ? DateCondition(field, c) : field + " IS NOT NULL";
      return TextCondition(field, c);
  }
}

std::string DutchDate(int32_t day) {
  // An unset day shows as "?" rather than as a date.
  if (day <= 0) return "?";
  CivilDate d = FromDayNumber(day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.day, d.month, d.year);
  return text;
}

std::string ChoiceDisplay(const std::string& caption, bool isDate, const ColumnFilterChoice& c) {
  const std::string value = isDate ? DutchDate(c.fromDay) : QuotedText(c.value);
  switch (c.kind) {
    case Kind::kEquals:
      return caption + " = " + value;
    case Kind::kNotEquals:
      return caption + " <> " + value;
    case Kind::kLess:
      return caption + " < " + value;
    case Kind::kGreater:
      return caption + " > " + value;
    case Kind::kContains:
      return caption + " bevat " + value;
    case Kind::kLike:
      return caption + " lijkt op " + value;
    case Kind::kIsEmpty:
      return caption + " is leeg";
    case Kind::kIsNotEmpty:
      return caption + " is niet leeg";
    case Kind::kDateRange:
      if (c.fromDay > 0 && c.tillDay > 0)
        return caption + " van " + DutchDate(c.fromDay) + " t/m " + DutchDate(c.tillDay);
      if (c.fromDay > 0) return caption + " vanaf " + DutchDate(c.fromDay);
      if (c.tillDay > 0) return caption + " t/m " + DutchDate(c.tillDay);
      return caption + " is niet leeg";
  }
  // Reached only for a kind not listed in the switch; then the caption alone is shown.
  return caption;
}

}  // namespace

std::string ColumnFilter::Text() const {
  std::string text;
  for (const auto& [field, column] : columns_) {
    std::string conditions;
    for (const ColumnFilterChoice& c : column.choices) {
      if (!conditions.empty()) conditions += " OR ";
      // Example: Place with the choices Almere and Breda gives "(UPPER(Place) = UPPER('Almere') OR
      // UPPER(Place) = UPPER('Breda'))".
      conditions += ChoiceText(field, column.isDate, c);
    }
    if (!text.empty()) text += " AND ";
    text += "(" + conditions + ")";
  }
  return text;
}

std::string ColumnFilter::DisplayText(
    const std::function<std::string(const std::string&)>& caption) const {
  std::string text;
  for (const auto& [field, column] : columns_) {
    std::string conditions;
    for (const ColumnFilterChoice& c : column.choices) {
      if (!conditions.empty()) conditions += " of ";
      conditions += ChoiceDisplay(caption(field), column.isDate, c);
    }
    if (!text.empty()) text += " en ";
    // Parentheses are added only when this column has several choices and other columns are
    // present as well, since only then could "of" and "en" be misread. A single column or a single
    // choice stays bare.
    text += column.choices.size() > 1 && columns_.size() > 1 ? "(" + conditions + ")" : conditions;
  }
  return text;
}

}  // namespace kv::app
