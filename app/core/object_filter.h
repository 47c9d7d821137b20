// The object list's statement, built from three independent parts: the
// WHERE part from the filter panel, the grid's column filter and the ORDER
// BY part from the grid's sort columns. Text in, text out, so every rule of
// the statement is testable without a window.
//
// Texts are the engine's single-byte text (Windows-1252), as they go into
// the statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::app {

// The object list's statement without any condition (ends in a blank).
extern const char kObjectBaseStatement[];

// What the filter panel holds. Dates are day numbers, 0 for an empty date
// edit.
struct FilterPanelValues {
  std::string placeFrom, placeTill;
  std::string streetFrom, streetTill;
  std::string zipFrom, zipTill;
  int32_t firstFrom = 0, firstTill = 0;      // "Eerste Datum"
  int32_t lastFrom = 0, lastTill = 0;        // "Laatste Datum"
  int32_t changedFrom = 0, changedTill = 0;  // "Gewijzigd op"
  // 0: a row must match one of the date ranges; 1: all of them.
  int dateMode = 0;
};

// The WHERE part of the filter panel (" where ..."). The typed texts go in
// as typed (case changed, not trimmed) but with their quotes doubled, so a
// quote in an edit cannot end the literal.
std::string BuildWhereText(const FilterPanelValues& values);

// Gives each date range whose from date is set but till date is empty the
// day `today` as its till date ("Filter aan" does this first).
void FillMissingTillDates(FilterPanelValues& values, int32_t today);

struct SortColumn {
  std::string fieldName;
  bool descending = false;
};

// " ORDER BY a, b DESC NOCASE" for the sort columns in sort order; empty
// without sort columns.
std::string BuildOrderText(const std::vector<SortColumn>& columns);

// The three parts of the object list's statement and the statements made of
// them.
struct ObjectQueryParts {
  std::string where;   // from the filter panel, may be empty
  std::string filter;  // the grid's column filter, may be empty
  std::string order;   // " ORDER BY ...", may be empty

  // The WHERE and filter texts joined as the list statement needs them.
  std::string ConditionText() const;
  // The object list's statement.
  std::string ListStatement() const;
  // The search box's statement: the matches of `findText` (untrimmed,
  // quoted) in the keys of the current list, in the list's order.
  std::string SearchStatement(const std::string& findText) const;
};

// True when the statement counts as filtered for the status bar: its
// upper-cased text holds " WHERE ".
bool StatementIsFiltered(const std::string& statement);

}  // namespace kv::app
