/*
 * Builds the object list's SQL from three parts: the filter panel, the column filter and the sort
 * columns. BuildWhereText and BuildOrderText make the parts, and ObjectQueryParts joins them into
 * the list statement and the search statement.
 */
#include "app/core/object_filter.h"

#include "app/core/sql_text.h"
#include "storage/format/win1252_case.h"

namespace kv::app {

const char kObjectBaseStatement[] =
    "SELECT Place, Street_nr,ZipCode, Last_Found_on, WOZ_ObjectId,First_Retrieved,Sectie,"
    "Changed_on,Sold_on,concat(Place with Street_nr) AS zp, key FROM IOZ_AddInfo ";

std::string BuildWhereText(const FilterPanelValues& v) {
  // "zz" after each upper bound lets every value that starts with the typed
  // bound pass.
  std::string where =
      " where ifnull(place then '' else place) between " + QuotedText(UpperText(v.placeFrom)) +
      " and " + QuotedText(UpperText(v.placeTill) + "zz") + " and " +
      "ifnull(street_nr then '' else lower(street_nr)) between " +
      QuotedText(LowerText(v.streetFrom)) + " and " + QuotedText(LowerText(v.streetTill) + "zz") +
      " and " + "ifnull(zipcode then '' else zipcode) between " + QuotedText(UpperText(v.zipFrom)) +
      " and " + QuotedText(UpperText(v.zipTill) + "zz");

  // Both connectors are five characters long: cutting four characters off
  // the end removes the last one but its first blank.
  const std::string connector = v.dateMode == 0 ? " or  " : " and ";
  std::string dates;
  struct Range {
    const char* opening;
    int32_t from, till;
  };
  const Range ranges[] = {{"( first_retrieved between '", v.firstFrom, v.firstTill},
                          {"( Last_Found_on between '", v.lastFrom, v.lastTill},
                          {"( Changed_On between '", v.changedFrom, v.changedTill}};
  for (const Range& r : ranges) {
    std::string from = SqlDate(r.from);
    // SqlDate gives "0000-00-00" for an empty from date, so that range is left out. An empty till
    // date would be written as that same text unless FillMissingTillDates filled it first.
    if (from == "0000-00-00") continue;
    dates += r.opening + from + "' and '" + SqlDate(r.till) + "')" + connector;
  }
  if (!dates.empty()) {
    // Example with two ranges in mode 0: "( a ...) or  ( b ...) or  " loses its last four
    // characters, leaving a blank before the closing parenthesis.
    dates.resize(dates.size() - 4);
    where += " and (" + dates + ")";
  }
  return where;
}

void FillMissingTillDates(FilterPanelValues& v, int32_t today) {
  for (auto [from, till] :
       {std::pair{&v.firstFrom, &v.firstTill}, std::pair{&v.lastFrom, &v.lastTill},
        std::pair{&v.changedFrom, &v.changedTill}})
    if (*from > 0 && *till <= 0) *till = today;
}

std::string BuildOrderText(const std::vector<SortColumn>& columns) {
  std::string text;
  for (const SortColumn& c : columns) {
    if (!text.empty()) text += ", ";
    text += c.fieldName;
    if (c.descending) text += " DESC";
  }
  if (text.empty()) return text;
  return " ORDER BY " + text + " NOCASE";
}

std::string ObjectQueryParts::ConditionText() const {
  // Without a panel WHERE, the filter needs its own " WHERE ". With both parts, the filter joins
  // with " AND ", giving " where ... AND (...)".
  std::string whereText = where.empty() && !filter.empty() ? " WHERE " : where;
  std::string filterText = !where.empty() && !filter.empty() ? " AND " + filter : filter;
  return whereText + filterText;
}

std::string ObjectQueryParts::ListStatement() const {
  return kObjectBaseStatement + ConditionText() + order;
}

std::string ObjectQueryParts::SearchStatement(const std::string& findText) const {
  // The key match needs " WHERE" only when there is no condition at all; otherwise it joins with "
  // AND".
  std::string joint = where.empty() && filter.empty() ? " WHERE" : " AND";
  return "select * from ioz_addinfo" + ConditionText() + joint + " upper(key) like upper(" +
         QuotedText("%" + findText + "%") + ")" + order;
}

bool StatementIsFiltered(const std::string& statement) {
  // Upper-casing first lets the panel's lower-case " where " count as filtered.
  return UpperText(statement).find(" WHERE ") != std::string::npos;
}

}  // namespace kv::app
