// The place look-ups over stam and stam_a: labels in and out, municipality
// and province lists (names with an apostrophe included), the Frisian name
// and postcode of a place, alternative names, and the selection query.
#include <gtest/gtest.h>

#include <set>

#include "data/schema.h"
#include "module_fixture.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"

namespace kvtest {
namespace {

// Runs one statement that returns no rows through a fresh TQuery on the given database.
void Exec(kv::Database& db, const std::string& sql) {
  kv::TQuery q(db);
  q.SetSQL(sql);
  q.ExecSQL();
}

// A module whose schema is created in the sandbox and, unless withPlaces is false, filled with
// five places in stam and three alternative names in stam_a. The places fall in three
// municipalities and three provinces.
struct PlaceModule {
  ModuleSandbox box;
  std::unique_ptr<kv::data::TdmKarvelin> dm;

  explicit PlaceModule(bool withPlaces = true) {
    dm = box.Module();
    kv::Database& db = dm->db_Karvelin();
    kv::data::CreateSchema(db, kv::data::DefaultTablePassword());
    if (!withPlaces) return;
    // The columns are plaats, gemeente, provincie, postcode, fries, lat and long. A doubled quote
    // inside an SQL literal stores one apostrophe, so '''s-Hertogenbosch' stores 's-Hertogenbosch.
    // Rosmalen's Frisian name is two spaces, which the tests expect to be treated as no name.
    const char* rows[] = {
        "'Leeuwarden', 'Leeuwarden', 'FR', '8911', 'Ljouwert', '53.2', '5.8'",
        "'Stiens', 'Leeuwarden', 'FR', '9051', 'Stiens', '53.26', '5.76'",
        "'''s-Hertogenbosch', '''s-Hertogenbosch', 'NB', '5211', '', '51.69', '5.30'",
        "'Rosmalen', '''s-Hertogenbosch', 'NB', '5241', '  ', '51.71', '5.36'",
        "'Utrecht', 'Utrecht', 'UT', '3511', '', '52.09', '5.12'",
    };
    for (const char* r : rows)
      Exec(db, std::string("INSERT INTO stam (plaats, gemeente, provincie, postcode, fries, lat, "
                           "long) VALUES (") +
                   r + ")");
    // The surrounding spaces here are expected to be trimmed: the tests look for "Den Bosch | NB".
    Exec(db,
         "INSERT INTO stam_a (plaats, provincie, Alternatief) VALUES ('''s-Hertogenbosch', 'NB', ' "
         "Den Bosch ')");
    Exec(db,
         "INSERT INTO stam_a (plaats, provincie, Alternatief) VALUES ('''s-Hertogenbosch', 'NB', "
         "'Bossche')");
    // Same place, other province: the tests expect this row to be skipped for an NB label.
    Exec(db,
         "INSERT INTO stam_a (plaats, provincie, Alternatief) VALUES ('''s-Hertogenbosch', 'GL', "
         "'elders')");
  }
};

TEST(PlaceLookupTest, GridsAndListsCarryPlaceLabels) {
  PlaceModule m;
  kv::data::StringGrid grid;
  // Eight stale entries go in, and LoadPlaats replaces them all. The result is one empty fixed row
  // plus five "place | province" labels, with 's-Hertogenbosch first.
  grid.column0 = {"old", "rows", "here", "and", "more", "than", "needed", "x"};
  m.dm->LoadPlaats(grid);
  EXPECT_EQ(grid.column0,
            (std::vector<std::string>{"", "'s-Hertogenbosch | NB", "Leeuwarden | FR",
                                      "Rosmalen | NB", "Stiens | FR", "Utrecht | UT"}));
  EXPECT_EQ(grid.fixedRows, 1);

  // One label per municipality: five places collapse to three.
  m.dm->LoadGemeente(grid);
  EXPECT_EQ(grid.column0, (std::vector<std::string>{"", "'s-Hertogenbosch | NB", "Leeuwarden | FR",
                                                    "Utrecht | UT"}));

  // The stale "kept" is replaced. The result has six entries in the order of the place labels, so
  // index 1 holds 's-Hertogenbosch's "51.69 | 5.30".
  std::vector<std::string> coords = {"kept"};
  m.dm->LoadLatLong(coords);
  ASSERT_EQ(coords.size(), 6u);
  EXPECT_EQ(coords[1], "51.69 | 5.30");

  EXPECT_EQ(m.dm->GetPlacesInGem("'s-Hertogenbosch | NB"),
            (std::vector<std::string>{"'s-Hertogenbosch | NB", "Rosmalen | NB"}));
  // The municipality is matched here regardless of letter case, unlike in GetFields.
  EXPECT_EQ(m.dm->GetPlacesInGem("leeuwarden | FR"),
            (std::vector<std::string>{"Leeuwarden | FR", "Stiens | FR"}));
  // A place label selects its province, so Rosmalen gives every NB place; the lower-case "nb"
  // still matches.
  EXPECT_EQ(m.dm->GetPlacesInProv("Rosmalen | nb"),
            (std::vector<std::string>{"'s-Hertogenbosch | NB", "Rosmalen | NB"}));
  // The quotes stay part of the value. Were they spliced into the condition, or 'a'='a' would
  // match every row.
  EXPECT_TRUE(m.dm->GetPlacesInGem("x' or 'a'='a | FR").empty());
}

TEST(PlaceLookupTest, FieldsAlternativesAndValidity) {
  PlaceModule m;
  // Both outputs start as "stale" to show that each call overwrites them, even with empty strings
  // when nothing matches.
  std::string fries = "stale", zip = "stale";
  m.dm->GetFields("Leeuwarden | FR", fries, zip);
  EXPECT_EQ(fries, "Ljouwert | FR");
  EXPECT_EQ(zip, "8911");
  m.dm->GetFields("Rosmalen | NB", fries, zip);  // a blank Frisian name counts as none
  EXPECT_EQ(fries, "");
  EXPECT_EQ(zip, "5241");
  m.dm->GetFields("leeuwarden | FR", fries, zip);  // letter case counts
  EXPECT_EQ(fries, "");
  EXPECT_EQ(zip, "");

  // The stale entry must be gone after the call, and Utrecht, which has no alternatives, leaves
  // the list empty.
  std::vector<std::string> places = {"stale"};
  m.dm->GetBagPlaces("'s-Hertogenbosch | NB", places);
  EXPECT_EQ(places, (std::vector<std::string>{"Den Bosch | NB", "Bossche | NB"}));
  m.dm->GetBagPlaces("Utrecht | UT", places);
  EXPECT_TRUE(places.empty());

  // A label is valid only as an exact "place | province" pair. A lower-case place, a missing part,
  // or an empty label fails.
  struct Case {
    const char* label;
    bool valid;
  } cases[] = {{"Utrecht | UT", true},  {"'s-Hertogenbosch | NB", true},
               {"utrecht | UT", false}, {"Utrecht", false},
               {"UT", false},           {"", false}};
  for (const auto& c : cases) EXPECT_EQ(m.dm->ValidPlace(c.label), c.valid) << c.label;
}

TEST(PlaceLookupTest, TheSelectionQuerySwitchesBetweenPlacesMunicipalitiesAndProvinces) {
  PlaceModule m;
  kv::TQuery& q = m.dm->qrySearchSel();
  EXPECT_EQ(m.dm->dsqrySearchSel().DataSet(), &q);
  // The query's rows depend on the mode: five places, then three municipalities whose plaats
  // column holds a single space.
  m.dm->SelectByPlace();
  EXPECT_EQ(q.RecordCount(), 5u);
  m.dm->SelectByGem();
  EXPECT_EQ(q.RecordCount(), 3u);
  EXPECT_EQ(q.FieldByName("plaats").AsString(), " ");
  m.dm->SelectByPro();
  // rfind at position 0 tests whether the SQL starts with that text. The case expression gives
  // province names, read below through the gemeente column.
  EXPECT_EQ(
      q.SQL().rfind("select distinct provincie, case    when provincie='DR' then 'Drenthe'", 0),
      0u)
      << q.SQL();
  std::set<std::string> names;
  for (q.First(); !q.Eof(); q.Next()) names.insert(q.FieldByName("gemeente").AsString());
  EXPECT_EQ(names, (std::set<std::string>{"Friesland", "Noord-Brabant", "Utrecht"}));
}

TEST(PlaceLookupTest, AnEmptyPlaceTableLeavesOnlyTheFixedRow) {
  // No places were inserted, so only the empty fixed row is left.
  PlaceModule m(false);
  kv::data::StringGrid grid;
  m.dm->LoadPlaats(grid);
  EXPECT_EQ(grid.RowCount(), 1);
  EXPECT_EQ(grid.fixedRows, 1);
}

}  // namespace
}  // namespace kvtest
