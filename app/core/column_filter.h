// The object grid's own column filter as a condition in the engine's
// dialect: per column a set of choices joined by OR, the columns joined by
// AND. Every value is written as a quoted literal (dates "yyyy-mm-dd"), so
// no value can change the statement.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kv::app {

struct ColumnFilterChoice {
  enum class Kind {
    kEquals,     // text equal to value, without regard to case
    kContains,   // text holding value, without regard to case
    kIsEmpty,    // no value (null)
    kDateRange,  // fromDay <= date < tillDay + 1 (day numbers; 0 = open end)
  };
  Kind kind = Kind::kEquals;
  std::string value;
  int32_t fromDay = 0, tillDay = 0;
};

class ColumnFilter {
 public:
  // Replaces the choices of one column (field name as in the query); no
  // choices removes the column from the filter.
  void Set(const std::string& fieldName, std::vector<ColumnFilterChoice> choices);
  void Clear() { columns_.clear(); }
  bool Empty() const { return columns_.empty(); }
  const std::vector<ColumnFilterChoice>* Find(const std::string& fieldName) const;

  // "(UPPER(Place) = UPPER('Almere') OR ...) AND (...)", empty without
  // choices.
  std::string Text() const;

 private:
  // Ordered by field name, so the same choices always give the same text.
  std::map<std::string, std::vector<ColumnFilterChoice>> columns_;
};

}  // namespace kv::app
