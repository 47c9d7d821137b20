/*
 * Describes the collector's tables in two forms: engine TableSpec definitions built in code, and
 * an SQL creation script for the model tables. CreateSchema creates each missing collector table
 * with the given password, then runs the whole script, whose IF NOT EXISTS clauses let it run
 * again and again. The table list, the script and the script's table names are each built once, on
 * first use, in function-local statics and returned by reference. FindCollectorTable looks a
 * definition up by name without regard to case.
 */
#include "data/schema.h"

#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/format/win1252_case.h"

namespace kv::data {
namespace {

// Required is stored as 1 or 0, so a field is only required when a caller passes true, as
// Str("Item", 30, true) does.
TFieldDefinition Str(const char* name, uint16_t length, bool required = false) {
  TFieldDefinition f = MakeField(name, ftString, length);
  f.Required = required ? 1 : 0;
  return f;
}
// An integer field with the fstAutoInc subtype, used for the Id column of the tables that have
// one.
TFieldDefinition AutoInc(const char* name) { return MakeField(name, ftInteger, 0, fstAutoInc); }
TFieldDefinition Int(const char* name, bool required = false) {
  TFieldDefinition f = MakeField(name, ftInteger);
  f.Required = required ? 1 : 0;
  return f;
}
TFieldDefinition LargeInt(const char* name) { return MakeField(name, ftLargeInt); }
TFieldDefinition Stamp(const char* name) { return MakeField(name, ftTimestamp); }
TFieldDefinition Date(const char* name) { return MakeField(name, ftDate); }
// A blob field with the memo subtype; Blob below has the same type without a subtype.
TFieldDefinition Memo(const char* name) { return MakeField(name, ftBlob, 0, fstMemo); }
TFieldDefinition Blob(const char* name) { return MakeField(name, ftBlob); }

// The primary indexes are passed with an empty name; nocase and unique are off unless given.
IndexSpec Index(const char* name, std::vector<std::string> fields, bool nocase = false,
                bool unique = false) {
  IndexSpec ix;
  ix.name = name;
  ix.fields = std::move(fields);
  ix.caseInsensitive = nocase;
  ix.unique = unique;
  return ix;
}

// Clears the primary index's name, so the primary stays unnamed whatever name the caller passes. A
// named index over the key columns has to go in `indexes`, as kHistory's PrimaryKey does.
TableSpec MakeTable(std::vector<TFieldDefinition> fields, IndexSpec primary,
               std::vector<IndexSpec> indexes = {}) {
  TableSpec definition;
  definition.fields = std::move(fields);
  definition.primary = std::move(primary);
  definition.primary.name.clear();
  definition.indexes = std::move(indexes);
  // The program restructures its tables with these user versions and
  // locale; new tables start out the same so a restructure changes nothing.
  definition.localeId = 0;
  definition.userMajorVersion = 1;
  return definition;
}

// The order of this list is the order in which CreateSchema creates missing tables and
// FindCollectorTable searches them. Tables given Index("", {}) as their primary, such as kStam and
// kKvRes, have a primary index with no fields.
std::vector<TableSchema> BuildCollectorTables() {
  std::vector<TableSchema> t;

  t.push_back({kIozTxt,
               MakeTable({AutoInc("Id"), Str("Site", 50), Stamp("Retrieved_on"), Str("Price", 50),
                     Str("Place", 100), Str("Street_nr", 100), Str("Picture", 50), Memo("Text"),
                     Str("Unit", 50), Str("KK", 50), Str("Section", 5), Str("Type", 255),
                     LargeInt("Norm_Id")},
                    Index("", {"Id"}),
                    {Index("ByNorm", {"Norm_Id"}),
                     // The object panel orders the adverts on this field list.
                     Index("ByAdvert", {"Site", "Place", "Street_nr", "Price", "Picture"}),
                     // The adverts of one object, found without a scan; NOCASE
                     // because an object groups adverts by the upper-cased text.
                     Index("ByPlaceStreet", {"Place", "Street_nr"}, true)})});

  // Each picture row refers to its advert row through IOZ_txt_id, which is indexed so an advert's
  // pictures are found without a scan.
  t.push_back({kIozImg, MakeTable({AutoInc("Id"), Int("IOZ_txt_id"), Blob("Picture")}, Index("", {"Id"}),
                             {Index("IOZ_txt_id", {"IOZ_txt_id"})})});

  // The properties of the current advert are read on every move in the
  // object list, so they are found through their advert's number.
  t.push_back({kIozProp, MakeTable({AutoInc("Id"), Int("IOZ_txt_id", true), Str("Header", 30),
                               Str("Item", 30, true), Str("Value", 100)},
                              Index("", {"Id"}), {Index("IOZ_txt_id", {"IOZ_txt_id"})})});

  // Field order is fixed: objects are inserted by position in this order,
  // and Sold_On is the field the model check appends.
  // The key is unique without regard to case: an object is the upper-cased
  // place and street text, so two keys differing in case are one object.
  t.push_back({kIozAddinfo,
               MakeTable({Str("Key", 200, true), Stamp("Last_Found_on"), Str("WOZ_ObjectId", 255),
                     Str("Place", 100), Str("Street_nr", 100), Str("ZipCode", 8),
                     Stamp("First_Retrieved"), Str("Sectie", 5), Stamp("Changed_on"),
                     Stamp("Sold_On")},
                    Index("", {"Key"}, true, true))});

  // Addinfo_id has the same length as kIozAddinfo's Key (200), so every object key fits; it is
  // required and is indexed by ByAddInfo.
  t.push_back({kAddObjNr, MakeTable({AutoInc("Id"), Str("Addinfo_id", 200, true), Str("WOZ_ObjectId", 255),
                                Memo("Notes")},
                               Index("", {"Id"}), {Index("ByAddInfo", {"Addinfo_id"})})});

  // Uses the same required Addinfo_id link as kAddObjNr, and adds a case-insensitive index over
  // the object key together with Source.
  t.push_back({kAddPrice,
               MakeTable({AutoInc("Id"), Str("Addinfo_id", 200, true), Str("Price", 50), Date("OnDate"),
                     Str("Source", 50), Memo("Notes")},
                    Index("", {"Id"}),
                    {Index("ByAddInfo_id", {"Addinfo_id"}),
                     Index("addinfo_source", {"AddInfo_id", "Source"}, true)})});

  // Reference tables: every field the program reads is text, coordinates too.
  t.push_back({kStam, MakeTable({Str("plaats", 80), Str("gemeente", 80), Str("provincie", 2),
                            Str("postcode", 7), Str("fries", 80), Str("lat", 20), Str("long", 20)},
                           Index("", {}), {Index("ByFries", {"Fries"})})});
  // Like kZipcode, this table has an empty primary index and no secondary index at all.
  t.push_back({kStamA, MakeTable({Str("plaats", 80), Str("provincie", 2), Str("Alternatief", 80)},
                            Index("", {}))});
  // Each of the two place-name columns gets its own case-insensitive index, so either column can
  // be searched without a scan.
  t.push_back({kKvPscd, MakeTable({Str("postcode", 7), Str("woonplaatsnaam_NEN", 80),
                              Str("woonplaatsnaam_TPG", 18), Str("gemeentenaam", 80),
                              Str("provincie", 2)},
                             Index("", {}),
                             {Index("woonplaats_nen", {"woonplaatsnaam_NEN"}, true),
                              Index("woonplaats_tpg", {"woonplaatsnaam_TPG"}, true)})});
  t.push_back({kZipcode, MakeTable({Str("ZipCode", 8), Str("Street", 100), Int("NrFrom"), Int("NrTo"),
                               Str("Place", 100)},
                              Index("", {}))});

  // Id is both the unnamed primary and the unique PrimaryKey index, so it is indexed twice.
  t.push_back({kHistory, MakeTable({AutoInc("Id"), Str("searchid", 40), Str("Key", 200),
                               Str("Site", 50), Stamp("Found_On")},
                              Index("", {"Id"}),
                              // Opened by this name, so it is a named index.
                              {Index("PrimaryKey", {"Id"}, false, true)})});
  t.push_back({kSearch, MakeTable({AutoInc("Id"), Str("Name", 100), Memo("Criteria"), Stamp("Created_On")},
                             Index("", {"Id"}))});
  t.push_back({kSearchHist, MakeTable({AutoInc("Id"), Int("SearchId"), Stamp("Run_On"), Int("Found")},
                                 Index("", {"Id"}))});
  t.push_back({kEmailDef, MakeTable({AutoInc("Id"), Str("Name", 100), Str("Address", 255),
                                Str("Subject", 255), Memo("Body")},
                               Index("", {"Id"}))});

  // Rows are located by "Street_nr;Place;Site;Price" without regard to case.
  t.push_back({kKvRes, MakeTable({Str("Street_nr", 100), Str("Place", 100), Str("Site", 50), Str("Price", 50),
                             Str("Picture", 50), Str("Unit", 50), Str("KK", 50), Str("Section", 5),
                             Str("Type", 255), Str("ZipCode", 8), Stamp("Found_On"), Stamp("Last_On")},
                            Index("", {}),
                            {Index("Finder", {"Street_nr", "Place", "Site", "Price"}, true)})});

  t.push_back({kKvEvent, MakeTable({AutoInc("Id"), Stamp("Event_On"), Str("Kind", 20), Str("Message", 255)},
                              Index("", {"Id"}))});
  return t;
}

// Written between two tables' statements but never before the first or after the last. It is an
// SQL block comment, so it adds no statement.
const char kScriptSeparator[] = "/* SQL-92 Table Creation Script with Engine Extensions */\n";

// A non-empty options text ends in a space, so "CREATE " + options + "INDEX" reads "CREATE UNIQUE
// NOCASE INDEX", or "CREATE INDEX" when options is empty.
struct ScriptIndex {
  const char* name;
  const char* options;  // "", "NOCASE " or "UNIQUE NOCASE "
  std::vector<const char*> fields;
};

// Describes one CREATE TABLE statement and the indexes that follow it. The primary key is a single
// column, declared NOCASE when nocasePrimary is set.
struct ScriptTable {
  const char* name;
  std::vector<std::pair<const char*, const char*>> columns;  // name, type text
  const char* primaryKey;
  bool nocasePrimary;
  const char* description;  // empty: no DESCRIPTION clause
  std::vector<ScriptIndex> indexes;
};

// Lists the six model tables in script order. Only kv_system has a NOCASE primary key and a
// description.
const std::vector<ScriptTable>& ScriptTables() {
  static const std::vector<ScriptTable> tables = {
      {"kv_system",
       {{"Key", "VARCHAR(20)"}, {"Val_Num", "FLOAT"}, {"Val_Alpha", "VARCHAR(50)"}},
       "Key", true, "Pelagon System table", {}},
      {"trans_objnr",
       {{"Id", "AUTOINC NOT NULL"}, {"WOZ_ObjectNr", "VARCHAR(32)"}, {"Street", "VARCHAR(100)"},
        {"Nr", "INTEGER"}, {"HuisLetter", "VARCHAR(1)"}, {"NrToevoeging", "VARCHAR(4)"},
        {"Extra_Toevoegsel", "VARCHAR(35)"}, {"ZipCode", "VARCHAR(8)"}, {"Place", "VARCHAR(100)"}},
       "Id", false, "",
       {{"ByAdres", "NOCASE ", {"Street", "Nr", "HuisLetter", "NrToevoeging", "Place"}},
        {"ByNr", "", {"WOZ_ObjectNr"}},
        {"ByZipNrLt", "NOCASE ", {"ZipCode", "Nr", "HuisLetter", "NrToevoeging"}}}},
      {"norm_trans",
       {{"Id", "AUTOINC NOT NULL"}, {"Status", "INTEGER"}, {"Original_Place", "VARCHAR(100)"},
        {"Original_Street_nr", "VARCHAR(100)"}, {"Place", "VARCHAR(100)"}, {"Street", "VARCHAR(100)"},
        {"Nr", "INTEGER"}, {"HuisLetter", "VARCHAR(1)"}, {"NrToevoeging", "VARCHAR(4)"},
        {"Extra_Toevoegsel", "VARCHAR(20)"}, {"ZipCode", "VARCHAR(8)"}, {"Norm_id", "LARGEINT"},
        {"WOZ_ObjectNr", "VARCHAR(32)"}},
       "Id", false, "",
       {{"ByPlaceStreetOriginal", "UNIQUE NOCASE ", {"Original_Place", "Original_Street_nr"}},
        {"ByPlaceNorm", "NOCASE ", {"Place"}}}},
      {"Norm_Price",
       {{"Id", "AUTOINC NOT NULL"}, {"Norm_id", "LARGEINT NOT NULL"}, {"Price", "VARCHAR(50)"},
        {"OnDate", "DATE"}, {"Source", "VARCHAR(50)"}, {"Notes", "MEMO"}, {"Add_Price_id", "LARGEINT"}},
       "Id", false, "",
       {{"ByNorm_id", "NOCASE ", {"Norm_id"}},
        {"Normid_source", "NOCASE ", {"Norm_id", "Source"}},
        {"ByAdd_price_Id", "UNIQUE NOCASE ", {"Add_Price_id"}}}},
      {"Norm_addinfo",
       {{"Key", "AUTOINC NOT NULL"}, {"WOZ_ObjectId", "VARCHAR(255)"}, {"Place", "VARCHAR(100)"},
        {"Street", "VARCHAR(100)"}, {"Nr", "INTEGER"}, {"HuisLetter", "VARCHAR(1)"},
        {"NrToevoeging", "VARCHAR(4)"}, {"Extra_Toevoegsel", "VARCHAR(20)"}, {"ZipCode", "VARCHAR(8)"},
        {"First_Retrieved", "TIMESTAMP"}, {"Last_Found_on", "TIMESTAMP"}, {"Changed_On", "TIMESTAMP"},
        {"Sold_On", "TIMESTAMP"}, {"Sectie", "VARCHAR(5)"}},
       "Key", false, "",
       {{"CheckIntegrity", "UNIQUE NOCASE ", {"Place", "Street", "Nr", "HuisLetter", "NrToevoeging"}}}},
      {"Norm_ObjNr",
       {{"Id", "AUTOINC NOT NULL"}, {"Norm_id", "LARGEINT NOT NULL"}, {"WOZ_ObjectId", "VARCHAR(255)"},
        {"Notes", "MEMO"}},
       "Id", false, "",
       {{"ByNormId", "", {"Norm_id"}}, {"ByObjNr", "UNIQUE NOCASE ", {"WOZ_ObjectId"}}}},
  };
  return tables;
}

// For Norm_ObjNr this writes CREATE TABLE IF NOT EXISTS "Norm_ObjNr", one line per column such as
// "Id" AUTOINC NOT NULL, then PRIMARY KEY ("Id") COMPRESS NONE, no DESCRIPTION, the LOCALE and
// VERSION lines and );. After that come CREATE INDEX IF NOT EXISTS "ByNormId" ON "Norm_ObjNr"
// ("Norm_id"); and CREATE UNIQUE NOCASE INDEX IF NOT EXISTS "ByObjNr" ON "Norm_ObjNr"
// ("WOZ_ObjectId");.
std::string BuildModelScript() {
  std::string s;
  bool first = true;
  for (const auto& t : ScriptTables()) {
    if (!first) s += kScriptSeparator;
    first = false;
    s += "CREATE TABLE IF NOT EXISTS \"" + std::string(t.name) + "\"\n(\n";
    // Every column line ends with a comma because the PRIMARY KEY clause always follows it.
    for (const auto& [name, type] : t.columns) s += "   \"" + std::string(name) + "\" " + type + ",\n";
    s += std::string(t.nocasePrimary ? "NOCASE " : "") + "PRIMARY KEY (\"" + t.primaryKey +
         "\") COMPRESS NONE\n";
    // Tests only the first character, so an empty description leaves the clause out.
    if (*t.description) s += "DESCRIPTION '" + std::string(t.description) + "'\n";
    // Uses the same locale 0 and user major version 1 that MakeTable gives the collector tables.
    s += "LOCALE CODE 0\nUSER MAJOR VERSION 1\n);\n";
    for (const auto& ix : t.indexes) {
      s += "CREATE " + std::string(ix.options) + "INDEX IF NOT EXISTS \"" + ix.name + "\" ON \"" +
           t.name + "\" (";
      // A comma goes before every field but the first, so Normid_source gets ("Norm_id","Source").
      for (size_t i = 0; i < ix.fields.size(); ++i)
        s += std::string(i ? "," : "") + "\"" + ix.fields[i] + "\"";
      s += ");\n";
    }
  }
  return s;
}

}  // namespace

// Built on the first call; later calls return the same vector, so pointers returned by
// FindCollectorTable stay valid.
const std::vector<TableSchema>& CollectorTables() {
  static const std::vector<TableSchema> tables = BuildCollectorTables();
  return tables;
}

// Compares upper-cased names, so any case of a collector table's name finds it. Returns nullptr
// when no collector table has the name; the model script's tables are not searched.
const TableSchema* FindCollectorTable(const std::string& name) {
  std::string up = UpperText(name);
  for (const auto& t : CollectorTables())
    if (UpperText(t.name) == up) return &t;
  return nullptr;
}

const std::string& ModelScript() {
  static const std::string script = BuildModelScript();
  return script;
}

// Returns the six table names in the same order as ScriptTables, which is the order the script
// creates them.
const std::vector<std::string>& ModelScriptTables() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& t : ScriptTables()) n.push_back(t.name);
    return n;
  }();
  return names;
}

// Creates each missing collector table from a copy of its definition with `password` set, so the
// shared definitions stay unchanged. An existing table is skipped as it stands, even when its
// fields differ.
void CreateSchema(Database& db, const std::string& password) {
  for (const auto& t : CollectorTables()) {
    if (db.TableExists(t.name)) continue;
    TableSpec definition = t.definition;
    definition.password = password;
    db.CreateTable(t.name, definition);
  }
  // Runs on every call and sets no password on the model tables; existing model tables and indexes
  // are left alone through IF NOT EXISTS.
  TQuery script(db, "qryMakeNorm");
  script.SetSQL(ModelScript());
  script.ExecSQL();
}

}  // namespace kv::data
