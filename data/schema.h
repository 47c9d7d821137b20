// The tables of the database: the advert, object and reference tables that
// the collector fills and the program opens, and the model script that adds
// the normalisation tables. Names are in the letter case new tables are
// created with; the engine matches them without regard to case.
#pragma once

#include <string>
#include <vector>

#include "storage/engine/table_spec.h"

namespace kv {
class Database;
}

namespace kv::data {

// Table names.
inline constexpr char kIozTxt[] = "IOZ_txt";
inline constexpr char kIozImg[] = "IOZ_img";
inline constexpr char kIozProp[] = "IOZ_prop";
inline constexpr char kIozAddinfo[] = "ioz_addinfo";
inline constexpr char kAddObjNr[] = "Add_ObjNr";
inline constexpr char kAddPrice[] = "Add_Price";
inline constexpr char kStam[] = "stam";
inline constexpr char kStamA[] = "stam_a";
inline constexpr char kKvPscd[] = "kv_pscd";
inline constexpr char kZipcode[] = "zipcode";
inline constexpr char kHistory[] = "history";
inline constexpr char kSearch[] = "search";
inline constexpr char kSearchHist[] = "SearchHist";
inline constexpr char kEmailDef[] = "EmailDef";
inline constexpr char kKvRes[] = "kvres";
inline constexpr char kKvEvent[] = "kv_event";

struct TableSchema {
  std::string name;
  TableSpec definition;  // without a password; CreateSchema sets it
};

// Every table the program opens besides those of the model script, with all
// fields and indexes the model check would otherwise add.
const std::vector<TableSchema>& CollectorTables();
// The schema of one of them by name (any letter case), or nullptr.
const TableSchema* FindCollectorTable(const std::string& name);

// The model check's script: CREATE TABLE / CREATE INDEX IF NOT EXISTS for
// the normalisation tables, one group per table. Its tables carry no
// password, as the script names none.
const std::string& ModelScript();
// The tables the model script creates, in script order.
const std::vector<std::string>& ModelScriptTables();

// Creates every table that does not exist yet: the collector tables from
// their specs, encrypted with `password` when it is not empty, then the
// model script's tables. Existing tables are left as they are.
void CreateSchema(Database& db, const std::string& password);

}  // namespace kv::data
