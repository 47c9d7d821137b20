// The data module's place look-ups over the reference tables stam and
// stam_a. Places travel as labels: "Leeuwarden | FR", the name, " | " and
// the province code.
#include "data/sql_text.h"
#include "data/tdm_karvelin.h"
#include "storage/dataset/query.h"
#include "storage/format/win1252_case.h"

namespace kv::data {
namespace {

// The name of a label: all but its last five characters.
std::string LabelName(const std::string& label) {
  // The label "Leeuwarden | FR" has 15 characters, so this keeps the first 10: "Leeuwarden". A
  // label of five characters or fewer gives an empty name.
  return label.size() > 5 ? label.substr(0, label.size() - 5) : std::string();
}

// The province code of a label: its last two characters.
std::string LabelProvince(const std::string& label) {
  // A label of two characters or fewer is returned whole, so a bare code such as "FR" passes
  // through unchanged.
  return label.size() > 2 ? label.substr(label.size() - 2) : label;
}

// Only spaces are stripped, not tabs. An empty or all-space string gives an empty result.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// An open query is left as it is, so its rows are not read again. Its SQL and cursor stay as the
// last caller left them.
void OpenIfClosed(TQuery& q) {
  if (!q.Active()) q.Open();
}

// Row 0 stays free as the fixed header row, and records fill rows 1 and up. Three records give
// four rows. Setting the count to zero first drops the old rows.
void FillGrid(TQuery& q, StringGrid& grid, const char* nameField) {
  grid.SetRowCount(0);
  grid.SetRowCount(int(q.RecordCount()) + 1);
  int row = 1;
  for (q.First(); !q.Eof(); q.Next())
    grid.column0[size_t(row++)] =
        q.FieldByName(nameField).AsString() + " | " + q.FieldByName("provincie").AsString();
  grid.fixedRows = 1;
}

std::vector<std::string> PlaceLabels(TQuery& q) {
  std::vector<std::string> list;
  for (q.First(); !q.Eof(); q.Next())
    list.push_back(q.FieldByName("plaats").AsString() + " | " +
                   q.FieldByName("provincie").AsString());
  return list;
}

struct Province {
  const char* code;
  const char* name;
};

constexpr Province kProvinces[] = {
    {"DR", "Drenthe"},    {"FL", "Flevoland"}, {"FR", "Friesland"},     {"GL", "Gelderland"},
    {"GR", "Groningen"},  {"LB", "Limburg"},   {"NB", "Noord-Brabant"}, {"NH", "Noord-Holland"},
    {"OV", "Overijssel"}, {"UT", "Utrecht"},   {"ZL", "Zeeland"},       {"ZH", "Zuid-Holland"},
};

}  // namespace

// qryStam is also used by LoadLatLong and GetFields. The Locate in GetFields moves its cursor, but
// each loop here starts again from First.
void TdmKarvelin::LoadPlaats(StringGrid& grid) {
  TQuery& q = qryStam();
  OpenIfClosed(q);
  FillGrid(q, grid, "plaats");
}

// The SQL of qryGem is replaced on every call, as the two GetPlacesIn methods also do. Distinct
// applies to the pair, so a gemeente listed under two provinces gives two rows.
void TdmKarvelin::LoadGemeente(StringGrid& grid) {
  TQuery& q = qryGem();
  q.SetSQL("Select distinct gemeente,provincie from stam order by gemeente");
  q.Open();
  FillGrid(q, grid, "gemeente");
}

void TdmKarvelin::LoadLatLong(std::vector<std::string>& list) {
  TQuery& q = qryStam();
  OpenIfClosed(q);
  // The list is appended to, never cleared, so rows from earlier calls stay in front.
  list.reserve(list.size() + q.RecordCount() + 1);
  for (q.First(); !q.Eof(); q.Next())
    list.push_back(q.FieldByName("lat").AsString() + " | " + q.FieldByName("long").AsString());
}

std::vector<std::string> TdmKarvelin::GetPlacesInGem(const std::string& gem) {
  TQuery& q = qryGem();
  // Both sides upper-cased: names compare byte for byte, and the reference
  // tables are not all written in capitals.
  q.SetSQL("Select * from stam where UPPER(gemeente)=" + QuoteLiteral(UpperText(LabelName(gem))) +
           " order by plaats");
  q.Open();
  return PlaceLabels(q);
}

std::vector<std::string> TdmKarvelin::GetPlacesInProv(const std::string& prov) {
  TQuery& q = qryGem();
  q.SetSQL("Select * from stam where UPPER(provincie)=" +
           QuoteLiteral(UpperText(LabelProvince(prov))) + " order by plaats");
  q.Open();
  return PlaceLabels(q);
}

// Both outputs are cleared first, so a place that is not found leaves them empty. The province is
// appended to fries only when its trimmed text is not blank.
void TdmKarvelin::GetFields(const std::string& place, std::string& fries, std::string& zip) {
  TQuery& q = qryStam();
  OpenIfClosed(q);
  fries.clear();
  zip.clear();
  if (!q.Locate("plaats", {LabelName(place)})) return;
  std::string f = Trim(q.FieldByName("fries").AsString());
  if (!f.empty()) fries = f + " | " + q.FieldByName("provincie").AsString();
  zip = q.FieldByName("postcode").AsString();
}

// The query is closed before its parameters change, so the Open below runs with the new name and
// province.
void TdmKarvelin::GetBagPlaces(const std::string& place, std::vector<std::string>& places) {
  places.clear();
  TQuery& q = qryStam_A();
  q.Close();
  q.ParamByName("place").SetAsString(LabelName(place));
  q.ParamByName("prov").SetAsString(LabelProvince(place));
  q.Open();
  for (q.First(); !q.Eof(); q.Next())
    places.push_back(Trim(q.FieldByName("Alternatief").AsString()) + " | " +
                     q.FieldByName("provincie").AsString());
}

// Only the name part is matched, so the same name with any province code counts as valid.
bool TdmKarvelin::ValidPlace(const std::string& place) {
  TQuery& q = qryValidPlace();
  OpenIfClosed(q);
  return q.Locate("plaats", {LabelName(place)});
}

void TdmKarvelin::SelectByPlace() {
  TQuery& q = qrySearchSel();
  q.Close();
  q.SetSQL("Select * from stam");
  q.Open();
}

void TdmKarvelin::SelectByGem() {
  TQuery& q = qrySearchSel();
  q.Close();
  q.SetSQL("select distinct Provincie,gemeente,#32 as plaats from stam");
  q.Open();
}

// Builds one WHEN branch for each of the twelve entries in kProvinces. A code not in the list
// falls through the CASE, which has no ELSE, and gets NULL.
void TdmKarvelin::SelectByPro() {
  TQuery& q = qrySearchSel();
  q.Close();
  std::string sql = "select distinct provincie, case";
  for (const auto& p : kProvinces)
    sql += std::string("    when provincie='") + p.code + "' then '" + p.name + "'";
  q.SetSQL(sql + "  end as gemeente from stam");
  q.Open();
}

}  // namespace kv::data
