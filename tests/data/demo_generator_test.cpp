// The demo database: consistent objects and adverts, real pictures, the
// reference tables, the same data for the same seed, and with --damage at
// least one case of every kind the consistency check counts.
#include <gtest/gtest.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "data/database_settings.h"
#include "data/schema.h"
#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "storage/format/win1252_case.h"
#include "test_dir.h"
#include "tools/demo/demo_generator.h"

namespace kv::demo {
namespace {

// Opens a fresh database in a test folder and fills it with demo data. The table password is
// always set to the program's default, whatever the options held.
struct DemoDb {
  kvtest::TestDir dir;
  Session session{"demo"};
  Database* db = nullptr;
  DemoStats stats;
  explicit DemoDb(DemoOptions o) {
    o.password = data::DefaultTablePassword();
    session.AddPassword(o.password);
    db = &session.OpenDatabase("db_kv", dir.Path());
    stats = GenerateDemoDatabase(*db, o);
  }
};

// Opens the table and calls fn once for each row, from First to Eof.
template <typename Fn>
void ForEachRow(Database& db, const char* table, Fn fn) {
  TTable t(db, table);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) fn(t);
}

// A field counts as empty whether it is null or holds an empty string.
bool Empty(TTable& t, const char* field) { return t.FieldByName(field).IsNull() || t.FieldByName(field).AsString().empty(); }

// The seven counts of the consistency check, computed from the rows.
std::array<int, kDamageKinds> DamageCounts(Database& db) {
  // Value-initialised, so each count starts at zero.
  std::array<int, kDamageKinds> n{};
  std::set<std::string> advertKeys, objectKeys;
  // Keyed by the Key as stored, not uppercased, like the SQL EXCEPT the check uses; a null Sold_On
  // is stored as -1.
  std::map<std::string, double> soldOn;  // by stored key
  ForEachRow(db, data::kIozAddinfo, [&](TTable& t) {
    if (Empty(t, "Sectie")) ++n[kSectionEmpty];
    if (t.FieldByName("Last_Found_on").IsNull()) ++n[kLastFoundEmpty];
    // An object is incomplete only when both place and street are null.
    if (t.FieldByName("Place").IsNull() && t.FieldByName("Street_nr").IsNull()) ++n[kObjectIncomplete];
    std::string key = t.FieldByName("Key").AsString();
    // Object and advert keys are compared uppercased, so a key only differs from its adverts'
    // place plus street when the letters differ.
    objectKeys.insert(UpperText(key));
    soldOn[key] = t.FieldByName("Sold_On").IsNull() ? -1 : t.FieldByName("Sold_On").AsDateTime();
  });
  ForEachRow(db, data::kIozTxt, [&](TTable& t) {
    // Empty sections in both tables add to one count, matching the sum of the check's two
    // statements further down.
    if (Empty(t, "Section")) ++n[kSectionEmpty];
    // The advert key is place followed by street number, the way an object Key is built.
    advertKeys.insert(UpperText(t.FieldByName("Place").AsString() + t.FieldByName("Street_nr").AsString()));
  });
  // Keys on one side only, counted in both directions.
  for (const auto& k : objectKeys)
    if (!advertKeys.count(k)) ++n[kObjectWithoutAdverts];
  for (const auto& k : advertKeys)
    if (!objectKeys.count(k)) ++n[kAdvertsWithoutObject];
  std::map<std::string, double> maxOn;
  ForEachRow(db, data::kAddPrice, [&](TTable& t) {
    double on = t.FieldByName("OnDate").AsDateTime();
    // emplace keeps the first date seen for an id; a later, larger date replaces it, which gives
    // the newest OnDate for each Addinfo_id.
    auto [it, added] = maxOn.emplace(t.FieldByName("Addinfo_id").AsString(), on);
    if (!added && on > it->second) it->second = on;
  });
  for (const auto& [id, on] : maxOn) {
    auto it = soldOn.find(id);
    // Wrong when no object has that stored key, or when its Sold_On is not exactly the newest
    // price date.
    if (it == soldOn.end() || it->second != on) ++n[kSoldOnWrong];
  }
  ForEachRow(db, data::kIozImg, [&](TTable& t) {
    // Only null pictures count here.
    if (t.FieldByName("Picture").IsNull()) ++n[kPictureEmpty];
  });
  return n;
}

struct DecodedSize {
  int width = 0, height = 0;
};

// pub comes first, so the error pointer libjpeg hands over, which points at pub, can be cast back
// to JpegError in the exit handler.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Decodes a whole picture; {0, 0} when libjpeg rejects it.
DecodedSize Decode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.pub);
  // libjpeg's default error_exit ends the process; this handler jumps back to the setjmp below
  // instead.
  err.pub.error_exit = [](j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); };
  // setjmp returns nonzero only after a decode error; the struct is destroyed and a size of {0, 0}
  // returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  // One buffer of width times components bytes is reused for every scanline; the pixels are thrown
  // away, since only a complete decode matters.
  std::vector<uint8_t> row(size_t(d.output_width) * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
  }
  DecodedSize s{int(d.output_width), int(d.output_height)};
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return s;
}

TEST(DemoGeneratorTest, ObjectsAdvertsAndPicturesAreConsistent) {
  DemoOptions o;
  o.objects = 300;
  o.seed = 7;
  o.picturesPerAdvert = 2;
  // With 300 objects, batches of 64 take five transactions.
  o.batchObjects = 64;  // several transactions
  DemoDb demo(o);
  Database& db = *demo.db;
  EXPECT_EQ(demo.stats.objects, 300);
  // At least as many adverts as objects.
  EXPECT_GE(demo.stats.adverts, 300);

  // Nothing for the consistency check to find.
  EXPECT_EQ(DamageCounts(db), (std::array<int, kDamageKinds>{}));

  // Each object's dates are those of its adverts.
  std::map<std::string, std::pair<double, double>> span;  // key -> first, last retrieval
  std::set<int32_t> advertIds;
  bool euroPrice = false;
  std::set<std::string> sites;
  ForEachRow(db, data::kIozTxt, [&](TTable& t) {
    std::string place = t.FieldByName("Place").AsString(), street = t.FieldByName("Street_nr").AsString();
    std::string key = UpperText(place + street);
    double on = t.FieldByName("Retrieved_on").AsDateTime();
    // emplace seeds first and last with the first date of a key; min and max then widen the span
    // for each further advert.
    auto [it, added] = span.emplace(key, std::make_pair(on, on));
    it->second.first = std::min(it->second.first, on);
    it->second.second = std::max(it->second.second, on);
    advertIds.insert(t.FieldByName("Id").AsInteger());
    // Set once any price text starts with byte 0x80 followed by a space.
    euroPrice |= t.FieldByName("Price").AsString().rfind("\x80 ", 0) == 0;
    sites.insert(t.FieldByName("Site").AsString());
    EXPECT_FALSE(t.FieldByName("Text").AsString().empty());
  });
  EXPECT_TRUE(euroPrice);
  EXPECT_GE(sites.size(), 4u);
  ForEachRow(db, data::kIozAddinfo, [&](TTable& t) {
    std::string key = t.FieldByName("Key").AsString();
    // Each stored Key equals its place plus street, uppercased.
    EXPECT_EQ(key, UpperText(t.FieldByName("Place").AsString() + t.FieldByName("Street_nr").AsString()));
    auto it = span.find(key);
    ASSERT_NE(it, span.end()) << key;
    // The dates have to equal the adverts' oldest and newest retrievals exactly; Changed_on
    // matches the newest.
    EXPECT_EQ(t.FieldByName("First_Retrieved").AsDateTime(), it->second.first) << key;
    EXPECT_EQ(t.FieldByName("Last_Found_on").AsDateTime(), it->second.second) << key;
    EXPECT_EQ(t.FieldByName("Changed_on").AsDateTime(), it->second.second) << key;
  });

  // Pictures and property lines belong to adverts; every picture decodes.
  int pictures = 0;
  std::set<std::pair<int, int>> sizes;
  ForEachRow(db, data::kIozImg, [&](TTable& t) {
    EXPECT_TRUE(advertIds.count(t.FieldByName("IOZ_txt_id").AsInteger()));
    std::vector<uint8_t> jpeg = t.FieldByName("Picture").AsBytes();
    ASSERT_GE(jpeg.size(), 4u);
    // Checks the JPEG start marker FF D8 and end marker FF D9.
    EXPECT_TRUE(jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9);
    // Only the first 40 pictures are fully decoded, which keeps the test's time bounded.
    if (pictures++ < 40) {
      DecodedSize s = Decode(jpeg);
      EXPECT_GT(s.width, 0);
      sizes.insert({s.width, s.height});
    }
  });
  // More than five distinct sizes among the decoded pictures.
  EXPECT_GT(sizes.size(), 5u);  // varied sizes
  ForEachRow(db, data::kIozProp, [&](TTable& t) {
    EXPECT_TRUE(advertIds.count(t.FieldByName("IOZ_txt_id").AsInteger()));
    EXPECT_FALSE(t.FieldByName("Item").AsString().empty());
  });

  // Reference tables: real places in all twelve provinces, the Frisian names.
  std::set<std::string> provinces;
  std::string fries;
  int places = 0;
  ForEachRow(db, data::kStam, [&](TTable& t) {
    ++places;
    provinces.insert(t.FieldByName("provincie").AsString());
    if (t.FieldByName("plaats").AsString() == "Leeuwarden") fries = t.FieldByName("fries").AsString();
  });
  EXPECT_GE(places, 300);
  // Exactly these twelve two-letter province codes.
  EXPECT_EQ(provinces, (std::set<std::string>{"DR", "FL", "FR", "GL", "GR", "LB", "NB", "NH", "OV", "UT",
                                              "ZH", "ZL"}));
  EXPECT_EQ(fries, "Ljouwert");
  TTable kvres(db, data::kKvRes);
  kvres.Open();
  // One kvres row for each advert.
  EXPECT_EQ(int(kvres.RecordCount()), demo.stats.adverts);
  // These tables exist but are left empty by the generator.
  for (const char* empty : {data::kZipcode, data::kHistory, data::kSearch, data::kSearchHist,
                            data::kEmailDef, data::kKvEvent}) {
    TTable t(db, empty);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0u) << empty;
  }
}

// Every row of every table as text, blobs included.
std::map<std::string, std::string> Dump(Database& db) {
  std::map<std::string, std::string> out;
  // Every table in the database, each dumped under its own name.
  for (const auto& name : db.TableNames()) {
    std::string& text = out[name];
    TTable t(db, name);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      for (auto& f : t.Fields()) {
        // \N marks a null so it differs from an empty string; tabs separate fields and newlines
        // separate rows.
        if (f.IsNull()) text += "\\N";
        else if (f.Definition().IsBlob()) {
          auto b = f.AsBytes();
          // Blob bytes are appended raw, so the pictures are compared byte for byte.
          text.append(b.begin(), b.end());
        } else
          text += f.AsString();
        text += '\t';
      }
      text += '\n';
    }
  }
  return out;
}

TEST(DemoGeneratorTest, TheSameSeedGivesTheSameData) {
  DemoOptions o;
  o.objects = 120;
  o.seed = 42;
  o.damage = true;
  DemoDb a(o), b(o);
  auto dumpA = Dump(*a.db);
  // The database holds exactly the collector tables plus the model-script tables.
  EXPECT_EQ(dumpA.size(), data::CollectorTables().size() + data::ModelScriptTables().size());
  // Two databases made from the same seed match in every table, blobs included.
  EXPECT_TRUE(dumpA == Dump(*b.db));
  o.seed = 43;
  DemoDb c(o);
  // Another seed is only checked to change the advert table.
  EXPECT_NE(dumpA[data::kIozTxt], Dump(*c.db)[data::kIozTxt]);
}

TEST(DemoGeneratorTest, DamageMakesEveryKindTheCheckCounts) {
  DemoOptions o;
  o.objects = 200;
  o.seed = 3;
  o.picturesPerAdvert = 1;
  o.damage = true;
  DemoDb demo(o);
  auto counts = DamageCounts(*demo.db);
  for (int kind = 0; kind < kDamageKinds; ++kind) {
    // Each kind occurs at least once and equals the count the generator reports.
    EXPECT_GE(counts[size_t(kind)], 1) << "kind " << kind;
    EXPECT_EQ(counts[size_t(kind)], demo.stats.damage[size_t(kind)]) << "kind " << kind;
  }
  // The check's own statements count the same (table names in the letter
  // case of the files).
  auto count = [&](const std::string& sql) {
    TQuery q(*demo.db);
    q.SetSQL(sql);
    q.Open();
    return q.FieldByName("cnt").AsInteger();
  };
  auto rows = [&](const std::string& sql) {
    TQuery q(*demo.db);
    q.SetSQL(sql);
    q.Open();
    return int(q.RecordCount());
  };
  EXPECT_EQ(count("SELECT count(key) as cnt FROM ioz_addinfo where sectie is null or sectie=''") +
                count("SELECT count(id) as cnt FROM IOZ_txt where [section] is null or [section]=''"),
            counts[kSectionEmpty]);
  EXPECT_EQ(count("SELECT count(key) as cnt FROM ioz_addinfo where last_found_on is null"), counts[kLastFoundEmpty]);
  // The EXCEPT rows are price groups whose newest date matches no object key with that Sold_On.
  EXPECT_EQ(rows("select addinfo_id,MAX(ondate) as MaxOn from Add_Price group by addinfo_id "
                 "except select key, sold_on from ioz_addinfo"),
            counts[kSoldOnWrong]);
  EXPECT_EQ(count("SELECT count(key) as cnt FROM ioz_addinfo where place is null and street_nr is null"),
            counts[kObjectIncomplete]);
  EXPECT_EQ(count("SELECT count(key) as cnt FROM ioz_addinfo where UPPER(key) not in "
                  "(select UPPER(place+street_nr) from IOZ_txt)"),
            counts[kObjectWithoutAdverts]);
  TQuery into(*demo.db);
  // Adverts without an object are gathered as distinct keys in a temporary table in memory,
  // counted, and the table is then dropped.
  into.SetSQL("SELECT distinct UPPER(place+street_nr) as key into \"\\Memory\\Temp\" FROM IOZ_txt "
              "where UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo)");
  into.ExecSQL();
  EXPECT_EQ(count("select count(key) as cnt from \"\\Memory\\Temp\""), counts[kAdvertsWithoutObject]);
  into.SetSQL("drop table \"\\Memory\\Temp\"");
  into.ExecSQL();
  // The check's own statement counts empty pictures with picture=null.
  EXPECT_EQ(count("SELECT count(id) as cnt from IOZ_img where picture=null"), counts[kPictureEmpty]);

  // The damage includes a place whose name starts with an apostrophe, for the
  // repairs that paste place names into SQL.
  bool apostrophe = false;
  ForEachRow(*demo.db, data::kIozAddinfo, [&](TTable& t) {
    // Sought: a Key starting with the apostrophe place whose Last_Found_on is null, so a repair
    // has to paste that name.
    apostrophe |= t.FieldByName("Key").AsString().rfind("'S-HERTOGENBOSCH", 0) == 0 &&
                  t.FieldByName("Last_Found_on").IsNull();
  });
  EXPECT_TRUE(apostrophe);
}

}  // namespace
}  // namespace kv::demo
