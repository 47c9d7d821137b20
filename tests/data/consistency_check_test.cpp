// The consistency check on a damaged demo database: the seven counts, the
// repairs of the ticked rows, and the dialog state (captions, ticks, the
// repair button) the passes leave behind.
#include "data/consistency_check.h"

#include <gtest/gtest.h>

#include "data/database_settings.h"
#include "scripted_prompts.h"
#include "storage/dataset/query.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "test_dir.h"
#include "tools/demo/demo_generator.h"

namespace kvtest {
namespace {

using kv::data::ConsistencyCheck;

struct DamagedDemo {
  TestDir dir;
  kv::Session session{"db_session"};
  kv::Database* db = nullptr;
  kv::demo::DemoStats stats;
  ScriptedPrompts prompts;

  DamagedDemo() {
    kv::demo::DemoOptions o;
    o.objects = 200;
    o.seed = 7;
    o.picturesPerAdvert = 1;
    o.damage = true;
    o.password = kv::data::DefaultTablePassword();
    session.AddPassword(o.password);
    db = &session.OpenDatabase("db_kv", dir.Path());
    stats = kv::demo::GenerateDemoDatabase(*db, o);
  }

  void Exec(const std::string& sql) {
    kv::TQuery q(*db);
    q.SetSQL(sql);
    q.ExecSQL();
  }

  int Count(const std::string& sql) {
    kv::TQuery q(*db);
    q.SetSQL(sql);
    q.Open();
    return q.Fields()[0].AsInteger();
  }
};

std::vector<std::string> CountTexts(ConsistencyCheck& check) {
  std::vector<std::string> texts;
  for (const auto& r : check.Rows()) texts.push_back(r.countText);
  return texts;
}

TEST(ConsistencyCheckTest, CountsEveryKindOfDamageAndRepairsItAll) {
  DamagedDemo demo;
  ConsistencyCheck check(*demo.db, demo.prompts);
  int repaints = 0;
  check.OnRepaint = [&] { ++repaints; };

  check.Show();
  EXPECT_FALSE(check.RepairEnabled());
  for (const auto& r : check.Rows()) {
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(r.countText, "...");
    EXPECT_EQ(r.checkCaption, "Controleren");
  }

  check.StartCheck();
  // Rows in the dialog's order; the generator's kinds follow the same order.
  for (int row = 0; row < ConsistencyCheck::kRows; ++row) {
    const auto& r = check.Rows()[size_t(row)];
    EXPECT_EQ(r.countText, std::to_string(demo.stats.damage[size_t(row)])) << r.description;
    EXPECT_NE(r.countText, "0") << r.description;
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(r.checkCaption, "Repareren");
  }
  EXPECT_EQ(repaints, ConsistencyCheck::kRows);
  EXPECT_TRUE(check.RepairEnabled());
  EXPECT_EQ(demo.prompts.busy, 0);

  // One object of our own with known dates: two adverts in a place with an
  // apostrophe, and an object without place, street and dates.
  for (const char* when : {"2022-05-06 13:14:15", "2021-03-04 10:11:12"})
    demo.Exec(std::string("INSERT INTO IOZ_txt (Site, Place, Street_nr, Price, Retrieved_on, "
                          "[Section]) VALUES ('funda', '''s-Hertogenbosch', 'Markt 7', '1', '") +
              when + "', 'WONEN')");
  demo.Exec("INSERT INTO ioz_addinfo (Key, Sectie) VALUES ('''S-HERTOGENBOSCHMARKT 7', 'WONEN')");

  int adverts = demo.Count("select count(*) from ioz_txt");
  check.StartRepair();
  EXPECT_EQ(CountTexts(check), std::vector<std::string>(ConsistencyCheck::kRows, "0"));
  for (const auto& r : check.Rows()) EXPECT_FALSE(r.checked) << r.description;
  EXPECT_TRUE(demo.prompts.messages.empty());
  EXPECT_EQ(demo.prompts.busy, 0);
  // Repairs touch objects, prices and empty pictures, never adverts.
  EXPECT_EQ(demo.Count("select count(*) from ioz_txt"), adverts);

  // The objects repaired in a place with an apostrophe took their dates.
  EXPECT_EQ(demo.Count("select count(*) from ioz_addinfo where key like '''S-HERTOGENBOSCH%' "
                       "and (last_found_on is null or first_retrieved is null or place is null)"),
            0);
  // Row 2 dates the last find at the newest advert, row 4 fills place and
  // street from the adverts and the first find from the oldest; both store
  // the day only.
  kv::TQuery seeded(*demo.db);
  seeded.SetSQL(
      "select Place, Street_nr, First_Retrieved, Last_Found_on from ioz_addinfo where Key = "
      "'''S-HERTOGENBOSCHMARKT 7'");
  seeded.Open();
  ASSERT_EQ(seeded.RecordCount(), 1u);
  EXPECT_EQ(seeded.FieldByName("Place").AsString(), "'s-Hertogenbosch");
  EXPECT_EQ(seeded.FieldByName("Street_nr").AsString(), "Markt 7");
  EXPECT_EQ(seeded.FieldByName("First_Retrieved").AsString(), "2021-03-04 00:00:00.000");
  EXPECT_EQ(seeded.FieldByName("Last_Found_on").AsString(), "2022-05-06 00:00:00.000");
  seeded.Close();

  // A fresh check after repair finds nothing: every row unticked, repair
  // stays off.
  check.Show();
  check.StartCheck();
  EXPECT_EQ(CountTexts(check), std::vector<std::string>(ConsistencyCheck::kRows, "0"));
  EXPECT_FALSE(check.RepairEnabled());
}

TEST(ConsistencyCheckTest, UntickedRowsAreSkippedAndAnEmptySelectionHasNothingToDo) {
  DamagedDemo demo;
  ConsistencyCheck check(*demo.db, demo.prompts);
  check.Show();
  for (auto& r : check.Rows()) r.checked = false;
  check.Rows()[ConsistencyCheck::kPictureEmpty].checked = true;
  check.StartCheck();
  EXPECT_EQ(check.RowAt(ConsistencyCheck::kSectionEmpty).countText, "...");
  EXPECT_EQ(check.RowAt(ConsistencyCheck::kPictureEmpty).countText,
            std::to_string(demo.stats.damage[kv::demo::kPictureEmpty]));
  EXPECT_TRUE(check.RepairEnabled());

  // Only the ticked row is repaired.
  int emptySections =
      demo.Count("SELECT count(id) FROM IOZ_txt where [section] is null or [section]=''");
  check.StartRepair();
  EXPECT_EQ(check.RowAt(ConsistencyCheck::kPictureEmpty).countText, "0");
  EXPECT_EQ(demo.Count("SELECT count(id) FROM IOZ_txt where [section] is null or [section]=''"),
            emptySections);

  check.StartRepair();
  EXPECT_EQ(demo.prompts.messages, std::vector<std::string>{"Niks te doen"});
  EXPECT_EQ(demo.prompts.busy, 0);
}

TEST(ConsistencyCheckTest, PricesOfAKeyWithoutObjectAreDeleted) {
  DamagedDemo demo;
  auto exec = [&](const std::string& sql) {
    kv::TQuery q(*demo.db);
    q.SetSQL(sql);
    q.ExecSQL();
  };
  exec(
      "INSERT INTO Add_Price (Addinfo_id, Price, OnDate) VALUES ('NOWHEREO''NEILL 1', '1', "
      "'2020-01-02')");
  ConsistencyCheck check(*demo.db, demo.prompts);
  check.Show();
  for (auto& r : check.Rows()) r.checked = false;
  check.Rows()[ConsistencyCheck::kSoldOnWrong].checked = true;
  check.StartRepair();
  EXPECT_EQ(demo.Count("select count(*) from add_price where addinfo_id = 'NOWHEREO''NEILL 1'"), 0);
  EXPECT_EQ(check.RowAt(ConsistencyCheck::kSoldOnWrong).countText, "0");
}

// A repair statement that fails (here: a place with a line break, which no
// SQL literal may hold) is skipped as before, but the pass ends with a
// message saying so; a pass where all went well stays silent.
TEST(ConsistencyCheckTest, FailedRepairsAreReported) {
  DamagedDemo demo;
  auto exec = [&](const std::string& sql) {
    kv::TQuery q(*demo.db);
    q.SetSQL(sql);
    q.ExecSQL();
  };
  exec(
      "INSERT INTO IOZ_txt (Place, Street_nr, Retrieved_on) VALUES ('Den' + #10 + 'Haag', "
      "'Markt 1', '2024-01-02 10:00:00')");
  exec(
      "INSERT INTO IOZ_AddInfo (Key, Place, Street_nr) VALUES ('DEN' + #10 + 'HAAGMARKT 1', "
      "'Den' + #10 + 'Haag', 'Markt 1')");
  ConsistencyCheck check(*demo.db, demo.prompts);
  check.Show();
  for (auto& r : check.Rows()) r.checked = false;
  check.Rows()[ConsistencyCheck::kLastFoundEmpty].checked = true;
  check.StartRepair();
  ASSERT_EQ(demo.prompts.messages.size(), 1u);
  const std::string& message = demo.prompts.messages[0];
  EXPECT_EQ(
      message.rfind("Niet alles is gerepareerd: 1 opdracht mislukt.\nEngine Error # 11949 ", 0), 0u)
      << message;
  EXPECT_EQ(demo.prompts.busy, 0);
  // The others were repaired; only the one object is left.
  EXPECT_EQ(check.RowAt(ConsistencyCheck::kLastFoundEmpty).countText, "1");

  demo.prompts.messages.clear();
  for (auto& r : check.Rows()) r.checked = false;
  check.Rows()[ConsistencyCheck::kPictureEmpty].checked = true;
  check.StartRepair();
  EXPECT_TRUE(demo.prompts.messages.empty());
}

}  // namespace
}  // namespace kvtest
