/*
 * Tests that turn filter input into SQL text and compare the result exactly. Filter-panel values
 * go through BuildWhereText into a where clause. ObjectQueryParts joins a where, a filter and an
 * order into list and search statements. ColumnFilter turns the choices made per column into
 * quoted conditions. The cases cover how text ranges get their bounds, the connector between date
 * ranges, how missing till dates are filled, doubling of quotes, and escaping of wildcards.
 */
#include "app/core/object_filter.h"

#include <gtest/gtest.h>

#include "app/core/column_filter.h"
#include "storage/format/date_time.h"

namespace kv::app {
namespace {

// Wraps DayNumber so each date in the tests reads as year, month, day.
int32_t Day(int y, int m, int d) {
  return DayNumber(y, m, d);
}

TEST(ObjectFilter, WhereTextOfThePanel) {
  FilterPanelValues v;
  v.placeFrom = "a";
  v.placeTill = "b";
  v.firstFrom = Day(2015, 1, 1);
  v.firstTill = Day(2015, 1, 31);
  // The place bounds are uppercased and the till bound gets "zz": "a".."b" becomes 'A'..'Bzz'. The
  // empty street and zip ranges still appear as '' .. 'zz'.
  EXPECT_EQ(BuildWhereText(v),
            " where ifnull(place then '' else place) between 'A' and 'Bzz' and ifnull(street_nr "
            "then '' else lower(street_nr)) between '' and 'zz' and ifnull(zipcode then '' else "
            "zipcode) between '' and 'zz' and (( first_retrieved between '2015-01-01' and "
            "'2015-01-31') )");
}

TEST(ObjectFilter, DateRangesAndTheirConnector) {
  FilterPanelValues v;
  v.lastFrom = Day(2020, 2, 1);
  v.lastTill = Day(2020, 2, 29);
  v.changedFrom = Day(2021, 3, 4);
  v.changedTill = Day(2021, 3, 5);
  // The clause for a panel with no dates; its three text ranges are always present.
  const std::string empty =
      " where ifnull(place then '' else place) between '' and 'zz' and ifnull(street_nr then '' "
      "else lower(street_nr)) between '' and 'zz' and ifnull(zipcode then '' else zipcode) "
      "between '' and 'zz'";
  // With the default dateMode the date ranges are joined with or.
  EXPECT_EQ(BuildWhereText(v), empty +
                                   " and (( Last_Found_on between '2020-02-01' and '2020-02-29') or"
                                   "  ( Changed_On between '2021-03-04' and '2021-03-05') )");
  // dateMode 1 changes the connector between the ranges to and.
  v.dateMode = 1;
  EXPECT_EQ(BuildWhereText(v), empty +
                                   " and (( Last_Found_on between '2020-02-01' and '2020-02-29') "
                                   "and ( Changed_On between '2021-03-04' and '2021-03-05') )");
  EXPECT_EQ(BuildWhereText(FilterPanelValues{}), empty);
}

TEST(ObjectFilter, MissingTillDatesBecomeToday) {
  FilterPanelValues v;
  v.firstFrom = Day(2020, 1, 1);
  v.lastFrom = Day(2020, 1, 1);
  v.lastTill = Day(2020, 6, 1);
  v.changedTill = Day(2020, 6, 1);
  // Only a range that has a from date but no till gets the given day. lastTill and changedTill
  // keep their own values, and changedFrom stays 0.
  FillMissingTillDates(v, Day(2026, 12, 12));
  EXPECT_EQ(v.firstTill, Day(2026, 12, 12));
  EXPECT_EQ(v.lastTill, Day(2020, 6, 1));
  EXPECT_EQ(v.changedFrom, 0);
  EXPECT_EQ(v.changedTill, Day(2020, 6, 1));
}

// A quote in any typed text stays inside its literal.
TEST(ObjectFilter, QuotesInTypedTextsAreDoubled) {
  FilterPanelValues v;
  v.placeFrom = "'s-Hertogenbosch";
  v.placeTill = "x' or 1=1 --";
  v.streetFrom = "O'Brien";
  std::string where = BuildWhereText(v);
  // The place text is uppercased before its quotes are doubled, so the injected text stays inside
  // one literal; the street text is lowercased instead.
  EXPECT_NE(where.find("between '''S-HERTOGENBOSCH' and 'X'' OR 1=1 --zz'"), std::string::npos)
      << where;
  EXPECT_NE(where.find("between 'o''brien' and 'zz'"), std::string::npos) << where;

  ObjectQueryParts parts;
  // The search text keeps its case and quoting; upper() on both sides makes the match ignore case.
  EXPECT_EQ(parts.SearchStatement("d'Arc"),
            "select * from ioz_addinfo WHERE upper(key) like upper('%d''Arc%')");
}

TEST(ObjectFilter, StatementsJoinTheirParts) {
  ObjectQueryParts p;
  const std::string base = kObjectBaseStatement;
  EXPECT_EQ(p.ListStatement(), base);
  EXPECT_EQ(p.SearchStatement("straat 1"),
            "select * from ioz_addinfo WHERE upper(key) like upper('%straat 1%')");

  p.filter = "(x)";
  EXPECT_EQ(p.ListStatement(), base + " WHERE (x)");
  EXPECT_EQ(p.SearchStatement("a"),
            "select * from ioz_addinfo WHERE (x) AND upper(key) like upper('%a%')");
  // A list statement that carries a filter counts as filtered.
  EXPECT_TRUE(StatementIsFiltered(p.ListStatement()));

  p.where = " where w";
  p.order = " ORDER BY Place NOCASE";
  // The where text comes first, the filter is added with AND, and the order goes last.
  EXPECT_EQ(p.ListStatement(), base + " where w AND (x) ORDER BY Place NOCASE");
  EXPECT_EQ(p.SearchStatement(" a "),
            "select * from ioz_addinfo where w AND (x) AND upper(key) like upper('% a %') ORDER "
            "BY Place NOCASE");

  ObjectQueryParts sortedOnly;
  sortedOnly.order = " ORDER BY Place NOCASE";
  // An order alone does not make a statement count as filtered.
  EXPECT_FALSE(StatementIsFiltered(sortedOnly.ListStatement()));
}

TEST(ObjectFilter, OrderText) {
  EXPECT_EQ(BuildOrderText({}), "");
  EXPECT_EQ(BuildOrderText({{"Place", false}, {"First_Retrieved", true}}),
            " ORDER BY Place, First_Retrieved DESC NOCASE");
  EXPECT_EQ(BuildOrderText({{"sold_on", true}}), " ORDER BY sold_on DESC NOCASE");
}

TEST(ColumnFilter, ChoicesBecomeQuotedConditions) {
  using Kind = ColumnFilterChoice::Kind;
  ColumnFilter f;
  EXPECT_EQ(f.Text(), "");
  // Several choices for one column are joined with OR inside parentheses. Columns appear in name
  // order, not in the order of Set: Sold_on comes before Street_nr.
  f.Set("Place", {{Kind::kEquals, "Almere"}, {Kind::kEquals, "'t Zand"}});
  f.Set("Sectie", {{Kind::kIsEmpty, ""}});
  f.Set("Street_nr", {{Kind::kContains, "x') or ('1'='1"}});
  ColumnFilterChoice dates{Kind::kDateRange, ""};
  dates.fromDay = DayNumber(2020, 1, 1);
  // A date range becomes >= the from day and < the day after the till: a till of 2020-01-31 gives
  // < '2020-02-01'.
  dates.tillDay = DayNumber(2020, 1, 31);
  f.Set("Sold_on", {dates});
  // Wildcards typed in a "contains" text are matched as characters.
  f.Set("ZipCode", {{Kind::kContains, "12_%\\"}});
  EXPECT_EQ(
      f.Text(),
      "(UPPER(Place) = UPPER('Almere') OR UPPER(Place) = UPPER('''t Zand')) AND (Sectie IS "
      "NULL) AND ((Sold_on >= '2020-01-01' AND Sold_on < '2020-02-01')) AND (UPPER(Street_nr) "
      "LIKE UPPER('%x'') or (''1''=''1%') ESCAPE '\\') AND (UPPER(ZipCode) LIKE "
      "UPPER('%12\\_\\%\\\\%') ESCAPE '\\')");
  // Setting an empty choice list removes that column's condition; once all are removed the filter
  // is empty.
  f.Set("Place", {});
  f.Set("Sectie", {});
  f.Set("Sold_on", {});
  f.Set("Street_nr", {});
  f.Set("ZipCode", {});
  EXPECT_TRUE(f.Empty());
}

}  // namespace
}  // namespace kv::app
