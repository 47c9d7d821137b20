// The object grid's own column filter as a condition in the engine's
// dialect: per column a list of conditions joined by OR, the columns joined
// by AND. Every value is written as a quoted literal (dates "yyyy-mm-dd"),
// so no value can change the statement.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kv::app {

struct ColumnFilterChoice {
  enum class Kind {
    kEquals,      // equal to value (text without regard to case; a date: that day)
    kNotEquals,   // a value other than value (a row without value does not count)
    kLess,        // before value (a date: before that day)
    kGreater,     // after value (a date: after that day)
    kContains,    // text holding value, without regard to case; % and _ are characters
    kLike,        // text matching the pattern value (% any text, _ one character)
    kIsEmpty,     // no value (null)
    kIsNotEmpty,  // any value
    kDateRange,   // fromDay <= date < tillDay + 1 (day numbers; 0 = open end)
  };
  Kind kind = Kind::kEquals;
  std::string value;  // text columns
  // Date columns: the day of a comparison in fromDay; a range in both.
  int32_t fromDay = 0, tillDay = 0;

  // Whether the kind compares with a value (not blanks or non-blanks).
  bool NeedsValue() const { return kind != Kind::kIsEmpty && kind != Kind::kIsNotEmpty; }
};

class ColumnFilter {
 public:
  // Replaces the conditions of one column (field name as in the query); no
  // conditions removes the column from the filter. `dateColumn`: the
  // column holds date-times and its conditions compare days.
  void Set(const std::string& fieldName, std::vector<ColumnFilterChoice> choices,
           bool dateColumn = false);
  void Clear() { columns_.clear(); }
  bool Empty() const { return columns_.empty(); }
  const std::vector<ColumnFilterChoice>* Find(const std::string& fieldName) const;
  // The fields with conditions, in the order of the text.
  std::vector<std::string> Fields() const;

  // "(UPPER(Place) = UPPER('Almere') OR ...) AND (...)", empty without
  // conditions.
  std::string Text() const;
  // The filter as a person reads it, with the columns' captions (given by
  // `caption` for a field name) and dates as dd-mm-yyyy:
  // "(Plaats = 'Almere' of Plaats = 'Breda') en Eerste > 01-02-2024".
  std::string DisplayText(const std::function<std::string(const std::string&)>& caption) const;

 private:
  struct Column {
    std::vector<ColumnFilterChoice> choices;
    bool isDate = false;
  };
  // Ordered by field name, so the same conditions always give the same
  // text.
  std::map<std::string, Column> columns_;
};

}  // namespace kv::app
