// The database schema as created on disk: every table with its fields in
// order and its indexes with their options, encryption, and the model
// script that must run again over an existing database without change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/database_settings.h"
#include "data/schema.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/parser.h"
#include "test_dir.h"

namespace kv::data {
namespace {

// Field names in their stored order.
std::vector<std::string> FieldNames(SharedTable& t) {
  std::vector<std::string> names;
  for (const auto& f : t.Data().Fields()) names.push_back(f.FieldName);
  return names;
}

// "NAME:field;field:options" of a named index, "" when the table has none.
std::string DescribeIndex(SharedTable& t, const std::string& name) {
  IndexFile& ix = t.Index();
  // A negative slot means no index has that name. The empty name finds the table's primary index,
  // so ioz_addinfo gives ":Key:UN".
  int slot = ix.FindSlot(name);
  if (slot < 0) return "";
  const auto& d = ix.Definition(slot);
  std::string s = name + ":";
  for (int i = 0; i < d.KeyFieldCount; ++i) {
    // Key field numbers count from one into Fields(), so number 13 reads Fields()[12].
    // kRecordIdFieldNum stands for the record id rather than a stored field.
    uint16_t num = d.KeyFields[size_t(i)];
    s += (i ? ";" : "") + (num == kRecordIdFieldNum ? std::string("RecordID")
                                                    : t.Data().Fields()[num - 1u].FieldName);
  }
  s += ":";
  // "U" marks a unique index and "N" a case-insensitive one. With neither, the string ends in ":",
  // as in "ByNorm:Norm_Id:".
  if (d.KeyUnique) s += "U";
  if (d.KeyCaseInsensitive) s += "N";
  return s;
}

// The default password is registered before the database opens, so the encrypted tables that
// CreateSchema writes can be opened again through this session.
struct SchemaDb {
  kvtest::TestDir dir;
  Session session{"schema"};
  Database* db = nullptr;
  SchemaDb() {
    session.AddPassword(DefaultTablePassword());
    db = &session.OpenDatabase("db_kv", dir.Path());
  }
};

TEST(SchemaTest, CreatesEveryTableWithItsFieldsAndIndexes) {
  SchemaDb s;
  CreateSchema(*s.db, DefaultTablePassword());

  for (const auto& t : CollectorTables()) EXPECT_TRUE(s.db->TableExists(t.name)) << t.name;
  for (const auto& n : ModelScriptTables()) EXPECT_TRUE(s.db->TableExists(n)) << n;

  // Objects are inserted by position, so the order is part of the schema.
  auto addinfo = s.db->OpenTable("ioz_addinfo");
  EXPECT_EQ(FieldNames(*addinfo),
            (std::vector<std::string>{"Key", "Last_Found_on", "WOZ_ObjectId", "Place", "Street_nr",
                                      "ZipCode", "First_Retrieved", "Sectie", "Changed_on", "Sold_On"}));
  // Key is required, and Last_Found_on, the second field, is a timestamp.
  EXPECT_EQ(addinfo->Data().Fields()[0].Required, 1);
  EXPECT_EQ(addinfo->Data().Fields()[1].DataType, ftTimestamp);
  EXPECT_EQ(DescribeIndex(*addinfo, ""), ":Key:UN");
  addinfo.reset();

  auto txt = s.db->OpenTable("IOZ_txt");
  EXPECT_EQ(FieldNames(*txt),
            (std::vector<std::string>{"Id", "Site", "Retrieved_on", "Price", "Place", "Street_nr",
                                      "Picture", "Text", "Unit", "KK", "Section", "Type", "Norm_Id"}));
  // Id counts itself up, Text at index 7 is a memo, and Norm_Id at index 12 is a large integer.
  EXPECT_TRUE(txt->Data().Fields()[0].IsAutoInc());
  EXPECT_EQ(txt->Data().Fields()[7].SubType, fstMemo);
  EXPECT_EQ(txt->Data().Fields()[12].DataType, ftLargeInt);
  txt.reset();

  // Every index the program or the model check opens by name or field list.
  struct Case {
    const char* table;
    const char* index;
    const char* expected;
  };
  // Each case is table, index name and the expected DescribeIndex text. The last one uses the
  // empty name to reach kv_system's primary index.
  const Case cases[] = {
      {"IOZ_txt", "ByNorm", "ByNorm:Norm_Id:"},
      {"IOZ_txt", "ByAdvert", "ByAdvert:Site;Place;Street_nr;Price;Picture:"},
      {"IOZ_txt", "ByPlaceStreet", "ByPlaceStreet:Place;Street_nr:N"},
      {"IOZ_img", "IOZ_txt_id", "IOZ_txt_id:IOZ_txt_id:"},
      {"IOZ_prop", "IOZ_txt_id", "IOZ_txt_id:IOZ_txt_id:"},
      {"Add_ObjNr", "ByAddInfo", "ByAddInfo:Addinfo_id:"},
      {"Add_Price", "ByAddInfo_id", "ByAddInfo_id:Addinfo_id:"},
      {"Add_Price", "addinfo_source", "addinfo_source:Addinfo_id;Source:N"},
      {"stam", "ByFries", "ByFries:fries:"},
      {"kv_pscd", "woonplaats_nen", "woonplaats_nen:woonplaatsnaam_NEN:N"},
      {"kv_pscd", "woonplaats_tpg", "woonplaats_tpg:woonplaatsnaam_TPG:N"},
      {"kvres", "Finder", "Finder:Street_nr;Place;Site;Price:N"},
      {"history", "PrimaryKey", "PrimaryKey:Id:U"},
      {"trans_objnr", "ByAdres", "ByAdres:Street;Nr;HuisLetter;NrToevoeging;Place:N"},
      {"norm_trans", "ByPlaceStreetOriginal", "ByPlaceStreetOriginal:Original_Place;Original_Street_nr:UN"},
      {"Norm_Price", "ByAdd_price_Id", "ByAdd_price_Id:Add_Price_id:UN"},
      {"Norm_addinfo", "CheckIntegrity", "CheckIntegrity:Place;Street;Nr;HuisLetter;NrToevoeging:UN"},
      {"Norm_ObjNr", "ByNormId", "ByNormId:Norm_id:"},
      {"kv_system", "", ":Key:UN"},
  };
  for (const auto& c : cases) {
    auto t = s.db->OpenTable(c.table);
    EXPECT_EQ(DescribeIndex(*t, c.index), c.expected) << c.table;
  }

  // The object panel orders the adverts by this field list.
  TTable panel(*s.db, "IOZ_txt");
  // The names are given in lower case against ByAdvert's Site;Place;Street_nr;Price;Picture, and
  // Open is expected to accept them.
  panel.SetIndexFieldNames("site;place;street_nr;price;picture");
  EXPECT_NO_THROW(panel.Open());
  panel.Close();

  // The collector tables are encrypted; the model script names no password.
  EXPECT_TRUE(s.db->OpenTable("ioz_addinfo")->Data().Encrypted());
  EXPECT_TRUE(s.db->OpenTable("stam")->Data().Encrypted());
  EXPECT_FALSE(s.db->OpenTable("kv_system")->Data().Encrypted());
  EXPECT_EQ(s.db->OpenTable("kv_system")->Data().Header().Description, "Pelagon System table");
}

TEST(SchemaTest, WithoutThePasswordTheAdvertTablesDoNotOpen) {
  kvtest::TestDir dir;
  {
    Session writer("writer");
    CreateSchema(writer.OpenDatabase("db", dir.Path()), DefaultTablePassword());
  }
  // The reader never registers the password, so opening IOZ_txt must fail with kPasswordRequired.
  Session reader("reader");
  Database& db = reader.OpenDatabase("db", dir.Path());
  TTable t(db, "IOZ_txt");
  try {
    t.Open();
    ADD_FAILURE() << "IOZ_txt opened without its password";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kPasswordRequired) << e.Display();
  }
}

TEST(SchemaTest, TheModelScriptParsesAndRunsAgainWithoutChange) {
  const std::string& script = ModelScript();
  auto statements = sql::ParseScript(script);
  // One CREATE TABLE per table and one CREATE INDEX per index.
  EXPECT_EQ(statements.size(), 6u + 11u);
  EXPECT_EQ(script.rfind("CREATE TABLE IF NOT EXISTS \"kv_system\"\n(\n   \"Key\" VARCHAR(20),\n", 0), 0u);
  // The kv_system statement must end with these options and be followed directly by the script's
  // header comment and trans_objnr.
  EXPECT_NE(script.find("NOCASE PRIMARY KEY (\"Key\") COMPRESS NONE\nDESCRIPTION 'Pelagon System table'\n"
                        "LOCALE CODE 0\nUSER MAJOR VERSION 1\n);\n"
                        "/* SQL-92 Table Creation Script with Engine Extensions */\n"
                        "CREATE TABLE IF NOT EXISTS \"trans_objnr\""),
            std::string::npos);
  EXPECT_NE(script.find("CREATE UNIQUE NOCASE INDEX IF NOT EXISTS \"ByPlaceStreetOriginal\" ON \"norm_trans\" "
                        "(\"Original_Place\",\"Original_Street_nr\");"),
            std::string::npos);

  SchemaDb s;
  CreateSchema(*s.db, DefaultTablePassword());
  TQuery q(*s.db);
  // The place name carries a doubled quote, as in the place tests.
  q.SetSQL("INSERT INTO norm_trans (Original_Place, Original_Street_nr) VALUES ('''s-Hertogenbosch', 'Markt 1')");
  q.ExecSQL();
  // A second run, as every start of the program does, keeps rows and indexes.
  CreateSchema(*s.db, DefaultTablePassword());
  // Every statement says IF NOT EXISTS, so running the script itself over the existing tables is
  // expected to change nothing.
  q.SetSQL(ModelScript());
  q.ExecSQL();
  q.SetSQL("select count(*) as cnt from norm_trans");
  q.Open();
  // The row from before both runs is still there, exactly once.
  EXPECT_EQ(q.FieldByName("cnt").AsInteger(), 1);
  q.Close();
  // Norm_Price still has three indexes: no index was dropped or added twice.
  EXPECT_EQ(s.db->OpenTable("Norm_Price")->Index().IndexCount(), 3);
}

}  // namespace
}  // namespace kv::data
