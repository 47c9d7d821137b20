// SELECT end to end on real tables: the statements the viewer sends, the
// dialect's null rules, joins, grouping, set operations, sub-selects,
// ordering and limits, and the binder's errors.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A small database of adverts, objects, pictures and price history in the
// shape the viewer uses, made through SQL itself.
struct AdvertDb : kvtest::Fixture {
  Executor exec{*db};

  AdvertDb() {
    exec.Execute(R"(
      CREATE TABLE IOZ_txt (Id AUTOINC, Site VARCHAR(50), Retrieved_on TIMESTAMP, Price VARCHAR(50),
        Place VARCHAR(100), Street_nr VARCHAR(100), Picture VARCHAR(50), "Text" MEMO, Section VARCHAR(5),
        PRIMARY KEY (Id));
      CREATE INDEX BySite ON IOZ_txt (Site, Place, Street_nr);
      CREATE TABLE IOZ_img (Id AUTOINC, IOZ_txt_id INTEGER, Picture BLOB, PRIMARY KEY (Id));
      CREATE INDEX IOZ_txt_id ON IOZ_img (IOZ_txt_id);
      CREATE TABLE ioz_addinfo ("Key" VARCHAR(200) NOT NULL, Last_Found_on TIMESTAMP, WOZ_ObjectId VARCHAR(255),
        Place VARCHAR(100), Street_nr VARCHAR(100), ZipCode VARCHAR(8), First_Retrieved TIMESTAMP,
        Sectie VARCHAR(5), Changed_on TIMESTAMP, Sold_On TIMESTAMP, NOCASE PRIMARY KEY ("Key"));
      CREATE TABLE Add_Price (Id AUTOINC, Addinfo_id VARCHAR(200) NOT NULL, Price VARCHAR(50), OnDate DATE,
        PRIMARY KEY (Id));
      CREATE TABLE stam (plaats VARCHAR(50), gemeente VARCHAR(50), provincie VARCHAR(2));

      INSERT INTO IOZ_txt (Site, Retrieved_on, Price, Place, Street_nr, Section)
        VALUES ('funda', '2024-01-05', '250000', 'Delft', 'Markt 1', 'WONEN');
      INSERT INTO IOZ_txt (Site, Retrieved_on, Price, Place, Street_nr, Section)
        VALUES ('jaap', '2024-02-01', '245000', 'delft', 'markt 1', NULL);
      INSERT INTO IOZ_txt (Site, Retrieved_on, Price, Place, Street_nr, Section)
        VALUES ('funda', '2024-03-01', '250000', 'Delft', 'Markt 1', '');
      INSERT INTO IOZ_txt (Site, Retrieved_on, Price, Place, Street_nr, Section)
        VALUES ('funda', '2024-01-10', '400000', 'Zwolle', 'Dam 2', 'WONEN');
      INSERT INTO IOZ_txt (Site, Retrieved_on, Price, Place, Street_nr, Section)
        VALUES ('funda', '2024-04-01', '99000', 'Gouda', 'Kerkstraat 1', 'WONEN');

      INSERT INTO IOZ_img (IOZ_txt_id, Picture) VALUES (1, 'jpeg-1');
      INSERT INTO IOZ_img (IOZ_txt_id, Picture) VALUES (1, 'jpeg-2');
      INSERT INTO IOZ_img (IOZ_txt_id, Picture) VALUES (2, NULL);
      INSERT INTO IOZ_img (IOZ_txt_id, Picture) VALUES (4, 'jpeg-3');

      INSERT INTO ioz_addinfo ("Key", Place, Street_nr, Sectie, Last_Found_on, Sold_On)
        VALUES ('DELFTMARKT 1', 'Delft', 'Markt 1', 'WONEN', '2024-03-01', '2024-05-01');
      INSERT INTO ioz_addinfo ("Key", Place, Street_nr, Sectie) VALUES ('zwolledam 2', 'Zwolle', 'Dam 2', NULL);
      INSERT INTO ioz_addinfo ("Key", Sectie) VALUES ('LEIDENGONE 9', '');

      INSERT INTO Add_Price (Addinfo_id, Price, OnDate) VALUES ('DELFTMARKT 1', '250000', '2024-04-01');
      INSERT INTO Add_Price (Addinfo_id, Price, OnDate) VALUES ('DELFTMARKT 1', '245000', '2024-05-01');
      INSERT INTO Add_Price (Addinfo_id, Price, OnDate) VALUES ('zwolledam 2', '400000', '2024-06-01');
      INSERT INTO Add_Price (Addinfo_id, Price, OnDate) VALUES ('NOOBJECT 1', '1', '2024-06-02');

      INSERT INTO stam VALUES ('Delft', 'Delft', 'ZH');
      INSERT INTO stam VALUES ('Den Hoorn', 'Delft', 'ZH');
      INSERT INTO stam VALUES ('Zwolle', 'Zwolle', 'OV');
    )",
                 {});
  }

  Rows Select(const std::string& sql, const ParameterList& params = {},
              ExecuteOptions options = {}) {
    StatementResult r = exec.Execute(sql, params, options);
    EXPECT_TRUE(r.result) << sql;
    if (!r.result) return {};
    Rows rows;
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (auto& f : t.Fields()) row.push_back(f.IsNull() ? "<null>" : f.AsString());
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> Names(const std::string& sql) {
    StatementResult r = exec.Execute(sql, {});
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    std::vector<std::string> out;
    for (auto& f : t.Fields()) out.push_back(f.FieldName());
    return out;
  }

  std::string Count(const std::string& sql) { return Select(sql).at(0).at(0); }
};

Parameter Text(const std::string& name, const std::string& value) {
  return Parameter{name, ftString, SqlValue::String(value)};
}

std::string ErrorOf(const std::function<void()>& fn, uint32_t* code = nullptr) {
  try {
    fn();
  } catch (const EngineError& e) {
    if (code) *code = e.Code();
    return e.Message();
  }
  return "no error";
}

TEST(SqlExecSelectTest, DialectNullRulesAndLiterals) {
  AdvertDb db;
  // #32 is one blank in every row; DISTINCT works over the three columns.
  EXPECT_EQ(
      db.Select("select distinct Provincie,gemeente,#32 as plaats from stam order by gemeente"),
      (Rows{{"ZH", "Delft", " "}, {"OV", "Zwolle", " "}}));
  EXPECT_EQ(db.Names("select distinct Provincie,gemeente,#32 as plaats from stam"),
            (std::vector<std::string>{"provincie", "gemeente", "plaats"}));
  // A NULL string is the empty string to "+", so one missing part does not
  // make the key NULL; numbers keep standard null arithmetic.
  EXPECT_EQ(db.Select("select UPPER('a'+NULL), 1+NULL, concat('x' with NULL)"),
            (Rows{{"A", "<null>", "x"}}));
  // picture=null selects the rows without a picture (a blob compares like text).
  EXPECT_EQ(db.Count("SELECT count(id) as cnt from ioz_img where picture=null"), "1");
  EXPECT_EQ(db.Count("SELECT count(id) as cnt from ioz_img where picture<>null"), "3");
  // Empty strings are stored as NULL, so both forms of the test find them.
  EXPECT_EQ(
      db.Count("SELECT count(id) as cnt FROM IOZ_txt where [section] is null or [section]=''"),
      "2");
  EXPECT_EQ(db.Count("SELECT count(key) as cnt FROM IOZ_AddInfo where sectie is null or sectie=''"),
            "2");
  // Numbers follow standard null logic: NULL = NULL is not true.
  EXPECT_EQ(db.Count("select count(*) from ioz_img where ioz_txt_id = null"), "0");
}

// Conditions run in compiled form: a text column is compared in its record
// and constants are folded once. Each form must keep the dialect's rules:
// NULL text equals only NULL, a constant on the left compares the other way
// round, WIDECHAR text is converted first, the null side of an outer join
// reads as NULL, and a constant that fails (1/0) fails only where a row
// evaluates it.
TEST(SqlExecSelectTest, CompiledConditionsKeepTheDialectsRules) {
  AdvertDb db;
  db.exec.Execute(
      "CREATE TABLE w (id INTEGER, s VARCHAR(10), u WIDECHAR(10));"
      "INSERT INTO w VALUES (1, 'b', 'b'); INSERT INTO w VALUES (2, NULL, NULL);"
      "INSERT INTO w VALUES (3, 'a', 'a'); INSERT INTO w VALUES (4, 'bc', 'bc')",
      {});
  struct Case {
    const char* where;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"s = 'b'", {"1"}},
      {"'b' = s", {"1"}},
      {"s <> 'b'", {"2", "3", "4"}},
      {"s < 'b'", {"3"}},
      {"'b' > s", {"3"}},
      {"'b' <= s", {"1", "4"}},
      {"u <> 'b'", {"2", "3", "4"}},
      {"u < 'b'", {"3"}},
      {"s = NULL", {"2"}},
      {"NULL <> s", {"1", "3", "4"}},
      {"s LIKE 'b%'", {"1", "4"}},
      {"s NOT LIKE 'b%'", {"3"}},
      {"u LIKE 'b_'", {"4"}},
      {"s LIKE s", {"1", "3", "4"}},
      {"id = 1 + 1", {"2"}},
      {"UPPER(s) = UPPER('B' + '')", {"1"}},
      {"CASE WHEN id > 0 THEN id ELSE 1 / 0 END > 2", {"3", "4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& row :
         db.Select(std::string("select id from w where ") + c.where + " order by id"))
      ids.push_back(row[0]);
    EXPECT_EQ(ids, c.ids) << c.where;
  }
  // A text compared with a date, time or timestamp is read as one of that
  // kind (once per kind, however many rows compare with it).
  db.exec.Execute(
      "CREATE TABLE d (id INTEGER, d DATE, t TIME, ts TIMESTAMP);"
      "INSERT INTO d VALUES (1, '2024-01-15', '09:30', '2024-01-15 10:00');"
      "INSERT INTO d VALUES (2, '2024-02-01', '12:00', '2024-01-15');"
      "INSERT INTO d VALUES (3, NULL, NULL, NULL)",
      {});
  const Case temporal[] = {
      {"ts BETWEEN '2024-01-15' AND '2024-01-15 09:59'", {"2"}},
      {"ts NOT BETWEEN '2024-01-15' AND '2024-01-15 09:59'", {"1"}},
      {"d < '2024-02-01'", {"1"}},
      {"'2024-02-01' <= d", {"2"}},
      {"t >= '12:00'", {"2"}},
      {"d = '2024-1-15'", {"1"}},
      {"IF(id = 1, d, ts) = '2024-01-15'", {"1", "2"}},
  };
  for (const Case& c : temporal) {
    std::vector<std::string> ids;
    for (const auto& row :
         db.Select(std::string("select id from d where ") + c.where + " order by id"))
      ids.push_back(row[0]);
    EXPECT_EQ(ids, c.ids) << c.where;
  }
  // A text that is no date of the kind it meets cannot be compared with it.
  EXPECT_NE(ErrorOf([&] {
              db.Select("select id from d where IF(id = 1, ts, t) < '2024-01-15'");
            }).find("Cannot compare"),
            std::string::npos);

  // The null side of a LEFT JOIN has no record to compare in.
  EXPECT_EQ(db.Count("select count(*) from w left join w v on v.id = w.id + 10 where v.s <> 'x'"),
            "4");
  EXPECT_EQ(db.Count("select count(*) from w left join w v on v.id = w.id + 10 where v.s = 'x' "
                     "or v.s like '%'"),
            "0");
  // A function whose value changes from call to call is not folded.
  Rows guids = db.Select("select CURRENT_GUID from w");
  ASSERT_EQ(guids.size(), 4u);
  std::set<std::string> distinct;
  for (const auto& g : guids) distinct.insert(g[0]);
  EXPECT_EQ(distinct.size(), 4u);
}

// ORDER BY gives one order however the rows are sorted: in memory, in runs
// written beyond the memory budget and merged, or as the first n rows of
// TOP n kept in a heap; rows with equal keys stay in the order found.
TEST(SqlExecSelectTest, OrderIsTheSameInMemoryInRunsAndForTop) {
  AdvertDb db;
  db.exec.Execute("CREATE TABLE o (id INTEGER, s VARCHAR(10), d DATE, f FLOAT)", {});
  for (int i = 0; i < 60; ++i) {
    std::string s = i % 7 == 0 ? "NULL" : std::string("'") + "bBaA"[i % 4] + "'";
    std::string f = i % 5 == 0 ? "NULL" : std::to_string((i * 37) % 11) + ".5";
    db.exec.Execute("INSERT INTO o VALUES (" + std::to_string(i) + ", " + s + ", '2024-01-0" +
                        std::to_string(1 + i % 3) + "', " + f + ")",
                    {});
  }
  const char* orders[] = {"s", "s DESC", "s NOCASE, d DESC", "f, s", "d DESC", "f DESC, id"};
  for (const char* order : orders) {
    std::string sql = std::string("select id, s, d, f from o order by ") + order;
    Rows all = db.Select(sql);
    ASSERT_EQ(all.size(), 60u) << order;
    uint32_t saved = Engine().MaxMemoryResultSize;
    Engine().MaxMemoryResultSize = 300;
    Rows spilled = db.Select(sql);
    Engine().MaxMemoryResultSize = saved;
    EXPECT_EQ(spilled, all) << order;
    Rows top = db.Select(std::string("select top 7 id, s, d, f from o order by ") + order);
    EXPECT_EQ(top, Rows(all.begin(), all.begin() + 7)) << order;
  }
}

TEST(SqlExecSelectTest, TheViewersQueries) {
  AdvertDb db;
  EXPECT_EQ(
      db.Select("SELECT Place, Street_nr, concat(Place with Street_nr) AS zp, key FROM IOZ_AddInfo "
                "WHERE upper(key) like upper('%markt 1%')"),
      (Rows{{"Delft", "Markt 1", "DelftMarkt 1", "DELFTMARKT 1"}}));
  // A pattern read from each row is that row's, not the first row's.
  EXPECT_EQ(db.Count("select count(*) from ioz_txt where place + street_nr like place + '%'"), "5");
  EXPECT_EQ(db.Names("SELECT Place, Street_nr,ZipCode,concat(Place with Street_nr) AS zp, key FROM "
                     "IOZ_AddInfo ")
                .at(3),
            "zp");

  // qryIOZ: every advert of an object, whatever the letter case.
  ParameterList p{Text("Street_nr", "MARKT 1"), Text("place", "delft")};
  EXPECT_EQ(db.Select("select id from IOZ_txt where UPPER(street_nr)= UPPER(:Street_nr) and "
                      "UPPER(place)=UPPER( :place) order by id",
                      p),
            (Rows{{"1"}, {"2"}, {"3"}}));

  // qryPrice: one row per price, dated by its first advert, ordered by the AS name.
  ParameterList q{Text("place", "Delft"), Text("street_nr", "Markt 1")};
  EXPECT_EQ(
      db.Select(
          "SELECT DISTINCT IOZ_txt.Place, IOZ_txt.Street_nr, Min((IOZ_txt.Retrieved_on)) AS "
          "MinOfRetrieved_on, IOZ_txt.Price FROM IOZ_txt where UPPER(place)= UPPER(:place) and "
          "UPPER(street_nr)= UPPER(:street_nr) GROUP BY IOZ_txt.Place, IOZ_txt.Street_nr, "
          "IOZ_txt.Price "
          "ORDER BY MinOfRetrieved_on DESC",
          q),
      (Rows{{"delft", "markt 1", "2024-02-01 00:00:00.000", "245000"},
            {"Delft", "Markt 1", "2024-01-05 00:00:00.000", "250000"}}));

  // qryAllImg: three tables, an alias per table, an unqualified street_nr
  // and place that the first table of the FROM clause supplies.
  ParameterList k{Text("key", "delftmarkt 1")};
  EXPECT_EQ(db.Select("select ioz_img.id,ioz_txt_id,site,ioz_img.picture from IOZ_txt i\n"
                      "join ioz_addinfo a on UPPER(street_nr)= UPPER(a.Street_nr) and "
                      "UPPER(place)=UPPER(a.place) \n"
                      "join ioz_img on ioz_txt_id = i.id\n"
                      "where UPPER(a.key)=UPPER(:key) order by 1",
                      k),
            (Rows{{"1", "1", "funda", "jpeg-1"},
                  {"2", "1", "funda", "jpeg-2"},
                  {"3", "2", "jaap", "<null>"}}));

  // The object list as the filter panel builds it: IFNULL's THEN/ELSE form.
  EXPECT_EQ(db.Select("SELECT Place, Street_nr, key FROM IOZ_AddInfo  where ifnull(place then '' "
                      "else place) between 'A' and 'Dzz' and ifnull(street_nr then '' else "
                      "lower(street_nr)) between '' and 'zz' and ifnull(zipcode then '' else "
                      "zipcode) between '' and 'zz' and (( first_retrieved between '1900-01-01' "
                      "and '2100-01-01')  or  ( Last_Found_on between '1900-01-01' and "
                      "'2100-01-01') ) ORDER BY Place, First_Retrieved DESC NOCASE"),
            (Rows{{"Delft", "Markt 1", "DELFTMARKT 1"}}));
  EXPECT_EQ(db.Select("select ifnull(null then 'x' else 'y'), ifnull('a' then 'x' else 'y'), "
                      "if(1 = 1 then 'j' else 'n'), ifnull(null, 'z') from stam where "
                      "provincie = 'OV'"),
            (Rows{{"x", "y", "j", "z"}}));

  EXPECT_EQ(db.Select("select distinct(site) from ioz_txt order by site"),
            (Rows{{"funda"}, {"jaap"}}));
  // SelectByPro: the province name, from a CASE as long as its longest branch.
  EXPECT_EQ(
      db.Select("select distinct provincie, case    when provincie='OV' then 'Overijssel'    when "
                "provincie='ZH' then 'Zuid-Holland'  end as gemeente from stam order by 1"),
      (Rows{{"OV", "Overijssel"}, {"ZH", "Zuid-Holland"}}));
}

TEST(SqlExecSelectTest, ConsistencyCheckStatements) {
  AdvertDb db;
  // Objects without adverts, and advert keys without an object.
  EXPECT_EQ(db.Count("SELECT count(key) as cnt FROM IOZ_addinfo where UPPER(key) not in "
                     "(select UPPER(place+street_nr) from ioz_txt)"),
            "1");
  db.exec.Execute(
      "SELECT distinct UPPER(place+street_nr) as key into \"\\Memory\\Temp\" FROM IOZ_txt where "
      "UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo);",
      {});
  EXPECT_EQ(db.Count("select count(key) as cnt from \"\\Memory\\Temp\";"), "1");
  EXPECT_EQ(db.Select("select key from \"\\memory\\temp\""), (Rows{{"GOUDAKERKSTRAAT 1"}}));
  db.exec.Execute("drop table \"\\Memory\\Temp\"", {});
  uint32_t code = 0;
  ErrorOf([&] { db.exec.Execute("select * from \"\\Memory\\Temp\"", {}); }, &code);
  EXPECT_EQ(code, err::kTableNotFound);
  // A SELECT ... INTO that fails half-way leaves no half-filled table.
  ErrorOf(
      [&] {
        db.exec.Execute("select 10 / (id - 3) as x into \"\\Memory\\Temp\" from ioz_txt", {});
      },
      &code);
  EXPECT_EQ(code, err::kSqlExecution);
  EXPECT_FALSE(db.session.MemoryDatabase().TableExists("Temp"));

  // Sale dates: the price history's latest date per object, except those
  // already stored. DATE and TIMESTAMP values of the same day are equal.
  EXPECT_EQ(db.Select("select addinfo_id,MAX(ondate) as MaxOn from add_price group by addinfo_id "
                      "except select key, sold_on from ioz_addinfo"),
            (Rows{{"zwolledam 2", "2024-06-01"}, {"NOOBJECT 1", "2024-06-02"}}));

  // The repair writes dates as 'yyyy-mm-dd' texts into TIMESTAMP fields.
  EXPECT_EQ(
      db.exec
          .Execute("UPDATE IOZ_AddInfo SET Sold_on='2024-06-01' WHERE UPPER(key)='ZWOLLEDAM 2'", {})
          .rowsAffected,
      1);
  EXPECT_EQ(db.Select("select sold_on from ioz_addinfo where key = 'zwolledam 2'"),
            (Rows{{"2024-06-01 00:00:00.000"}}));
  uint32_t dateCode = 0;
  ErrorOf([&] { db.exec.Execute("UPDATE IOZ_AddInfo SET Sold_on='2024-13-45'", {}); }, &dateCode);
  EXPECT_EQ(dateCode, err::kSqlExecution);

  // LEFT JOIN with grouping by an AS name; the object without adverts keeps
  // its row with nulls.
  EXPECT_EQ(
      db.Select("SELECT DISTINCT UPPER(ioz_txt.place+ioz_txt.street_nr) AS Expr1, "
                "Max(IOZ_txt.Retrieved_on) "
                "AS Expr2,IOZ_AddInfo.Last_Found_on FROM IOZ_AddInfo LEFT JOIN IOZ_txt ON "
                "UPPER(IOZ_AddInfo.Key) "
                "= UPPER(ioz_txt.place+ioz_txt.street_nr) where ioz_addinfo.last_found_on is null "
                "GROUP BY "
                "expr1, IOZ_AddInfo.Last_Found_on order by expr1"),
      (Rows{{"<null>", "<null>", "<null>"}, {"ZWOLLEDAM 2", "2024-01-10 00:00:00.000", "<null>"}}));

  EXPECT_EQ(
      db.Select("SELECT UPPER(place+street_nr) as key,max(retrieved_on) as "
                "last_found_on,place,street_nr, "
                "min(retrieved_on) as first_retrieved,[section] as sectie FROM IOZ_txt where "
                "UPPER(place+street_nr) not in (select UPPER(key) from ioz_addinfo) group by key, "
                "place,street_nr,section"),
      (Rows{{"GOUDAKERKSTRAAT 1", "2024-04-01 00:00:00.000", "Gouda", "Kerkstraat 1",
             "2024-04-01 00:00:00.000", "WONEN"}}));
}

TEST(SqlExecSelectTest, JoinsKeepOrDropUnmatchedRows) {
  AdvertDb db;
  // Each join strategy: index on IOZ_img.IOZ_txt_id, hash on an expression,
  // nested loop on a non-equality.
  const char* joins[] = {
      "select t.id, m.id from ioz_txt t {J} ioz_img m on m.ioz_txt_id = t.id order by 1, 2",
      "select t.id, m.id from ioz_txt t {J} ioz_img m on m.ioz_txt_id + 0 = t.id order by 1, 2",
      "select t.id, m.id from ioz_txt t {J} ioz_img m on m.ioz_txt_id >= t.id and m.ioz_txt_id <= "
      "t.id "
      "order by 1, 2",
  };
  for (const char* text : joins) {
    std::string sql = text;
    std::string inner = sql, left = sql;
    inner.replace(inner.find("{J}"), 3, "join");
    left.replace(left.find("{J}"), 3, "left outer join");
    EXPECT_EQ(db.Select(inner), (Rows{{"1", "1"}, {"1", "2"}, {"2", "3"}, {"4", "4"}})) << inner;
    EXPECT_EQ(
        db.Select(left),
        (Rows{{"1", "1"}, {"1", "2"}, {"2", "3"}, {"3", "<null>"}, {"4", "4"}, {"5", "<null>"}}))
        << left;
  }
  // WHERE applies after the LEFT JOIN; a condition on the right table in ON
  // only decides which rows match.
  EXPECT_EQ(db.Select("select t.id, m.id from ioz_txt t left join ioz_img m on m.ioz_txt_id = t.id "
                      "and m.id > 1 "
                      "where t.id < 3 order by 1"),
            (Rows{{"1", "2"}, {"2", "3"}}));
  EXPECT_EQ(db.Select("select t.id from ioz_txt t left join ioz_img m on m.ioz_txt_id = t.id where "
                      "m.id is null "
                      "order by 1"),
            (Rows{{"3"}, {"5"}}));
  // RIGHT JOIN keeps the right table's rows.
  db.exec.Execute("insert into ioz_img (ioz_txt_id) values (77)", {});
  EXPECT_EQ(db.Select("select t.id, m.id from ioz_txt t right join ioz_img m on m.ioz_txt_id = "
                      "t.id order by 2"),
            (Rows{{"1", "1"}, {"1", "2"}, {"2", "3"}, {"4", "4"}, {"<null>", "5"}}));
}

TEST(SqlExecSelectTest, SetOperationsGroupingAndOrder) {
  AdvertDb db;
  EXPECT_EQ(db.Select("select site from ioz_txt union select 'jaap'"), (Rows{{"funda"}, {"jaap"}}));
  EXPECT_EQ(db.Select("select site from ioz_txt union all select 'x'").size(), 6u);
  // The last block's ORDER BY orders the whole result.
  EXPECT_EQ(db.Select("select id from ioz_txt where id > 3 union select ioz_txt_id from ioz_img "
                      "order by 1 desc"),
            (Rows{{"5"}, {"4"}, {"2"}, {"1"}}));
  EXPECT_EQ(db.Select("select place from ioz_txt intersect select place from ioz_addinfo"),
            (Rows{{"Delft"}, {"Zwolle"}}));
  EXPECT_EQ(
      db.Select(
            "select price from ioz_txt intersect all select price from ioz_txt where site='funda'")
          .size(),
      4u);
  EXPECT_EQ(db.Select("select price from ioz_txt except all select '250000'"),
            (Rows{{"245000"}, {"250000"}, {"400000"}, {"99000"}}));

  EXPECT_EQ(db.Select("select site, count(*) as n, sum(id), list(id) from ioz_txt group by site "
                      "having count(*) > 1"),
            (Rows{{"funda", "4", "13", "1,3,4,5"}}));
  EXPECT_EQ(db.Select("select count(*), max(id) from ioz_txt where id > 100"),
            (Rows{{"0", "<null>"}}));
  // ORDER BY per item: descending, and without regard to case.
  EXPECT_EQ(db.Select("select place from ioz_txt order by place nocase, id desc"),
            (Rows{{"Delft"}, {"delft"}, {"Delft"}, {"Gouda"}, {"Zwolle"}}));
  EXPECT_EQ(db.Select("select place from ioz_txt order by place"),
            (Rows{{"Delft"}, {"Delft"}, {"Gouda"}, {"Zwolle"}, {"delft"}}));
  // TOP and MaxRowCount limit the rows, after ordering.
  EXPECT_EQ(db.Select("select top 2 id from ioz_txt order by id desc"), (Rows{{"5"}, {"4"}}));
  ExecuteOptions max;
  max.maxRowCount = 1;
  EXPECT_EQ(db.Select("select id from ioz_txt order by id desc", {}, max), (Rows{{"5"}}));
}

TEST(SqlExecSelectTest, SubSelects) {
  AdvertDb db;
  EXPECT_EQ(
      db.Select("select id from ioz_txt where id in (select ioz_txt_id from ioz_img) order by id"),
      (Rows{{"1"}, {"2"}, {"4"}}));
  // Correlated: re-run for each row of the outer query.
  EXPECT_EQ(db.Select("select id from ioz_txt t where not exists (select * from ioz_img where "
                      "ioz_txt_id = t.id) "
                      "order by id"),
            (Rows{{"3"}, {"5"}}));
  EXPECT_EQ(
      db.Select(
          "select id, (select count(*) from ioz_img m where m.ioz_txt_id = t.id) from ioz_txt t "
          "where id < 3"),
      (Rows{{"1", "2"}, {"2", "1"}}));
  EXPECT_EQ(db.Select("select (select max(id) from ioz_txt)"), (Rows{{"5"}}));
  EXPECT_NE(
      ErrorOf([&] { db.Select("select (select id from ioz_txt)"); }).find("more than one row"),
      std::string::npos);
}

// Which table a name in a sub-select stands for: a table with an alias is
// known in its block by the alias alone, and a name the block does not know
// is looked for in the enclosing blocks, nearest first.
TEST(SqlExecSelectTest, NameScopingInSubSelects) {
  kvtest::Fixture f;
  Executor exec{*f.db};
  exec.Execute(R"(
    CREATE TABLE t (a INTEGER, b INTEGER);
    INSERT INTO t VALUES (1, 10);
    INSERT INTO t VALUES (2, 20);
    INSERT INTO t VALUES (3, 30);
    CREATE TABLE u (a INTEGER, b INTEGER);
    INSERT INTO u VALUES (2, 5);
    INSERT INTO u VALUES (3, 7);
    INSERT INTO u VALUES (4, 9);
  )",
               {});
  auto select = [&](const std::string& sql) {
    StatementResult r = exec.Execute(sql, {});
    Rows rows;
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (auto& field : t.Fields()) row.push_back(field.IsNull() ? "<null>" : field.AsString());
      rows.push_back(row);
    }
    return rows;
  };
  struct Case {
    const char* what;
    const char* sql;
    Rows rows;
  };
  const Case cases[] = {
      {"select list",
       "SELECT a, (SELECT COUNT(*) FROM t AS x WHERE x.b < t.b) FROM t ORDER BY a",
       {{"1", "0"}, {"2", "1"}, {"3", "2"}}},
      {"WHERE", "SELECT a FROM t WHERE (SELECT COUNT(*) FROM t x WHERE x.b < t.b) = 1", {{"2"}}},
      {"EXISTS",
       "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM t AS x WHERE x.b < t.b) ORDER BY a",
       {{"2"}, {"3"}}},
      {"NOT EXISTS",
       "SELECT a FROM t WHERE NOT EXISTS (SELECT 1 FROM t AS x WHERE x.b < t.b)",
       {{"1"}}},
      {"IN",
       "SELECT a FROM t WHERE a IN (SELECT x.a + 1 FROM t AS x WHERE x.b < t.b) ORDER BY a",
       {{"2"}, {"3"}}},
      {"HAVING",
       "SELECT a, COUNT(*) FROM t GROUP BY a "
       "HAVING (SELECT COUNT(*) FROM t AS x WHERE x.a < t.a) >= 1 ORDER BY a",
       {{"2", "1"}, {"3", "1"}}},
      {"two deep, reading both enclosing blocks",
       "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM t AS x WHERE x.a < t.a AND "
       "EXISTS (SELECT 1 FROM t AS y WHERE y.a = x.a + t.a))",
       {{"2"}}},
      {"two deep, the outermost by its table name",
       "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM t AS x WHERE x.a = t.a AND "
       "EXISTS (SELECT 1 FROM t AS y WHERE y.b > t.b)) ORDER BY a",
       {{"1"}, {"2"}}},
      {"an unaliased inner table hides the outer one of its name",
       "SELECT a FROM t AS o WHERE EXISTS (SELECT 1 FROM t WHERE t.b > o.b + 5) ORDER BY a",
       {{"1"}, {"2"}}},
      {"an alias that is another table's name",
       "SELECT t.a, (SELECT COUNT(*) FROM u AS t WHERE t.b < 8) FROM t ORDER BY a",
       {{"1", "2"}, {"2", "2"}, {"3", "2"}}},
      {"aliases swapping two table names",
       "SELECT u.b, t.b FROM t AS u JOIN u AS t ON t.a = u.a ORDER BY u.a",
       {{"20", "5"}, {"30", "7"}}},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(select(c.sql), c.rows) << c.what << ": " << c.sql;
    } catch (const EngineError& e) {
      ADD_FAILURE() << c.what << ": " << c.sql << ": " << e.Message();
    }
  }

  struct Failure {
    const char* sql;
    const char* text;
  };
  const Failure failures[] = {
      // Once aliased, the table's own name is gone from the block.
      {"SELECT t.a FROM t AS x", "Table or alias 't' not found"},
      {"SELECT a FROM t AS x WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a)",
       "Table or alias 't' not found"},
      // Two tables of the inner block have b: the outer block does not settle it.
      {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM t AS x JOIN u ON u.a = x.a WHERE b > 6)",
       "Ambiguous column name 'b'"},
  };
  for (const auto& c : failures) {
    std::string message = ErrorOf([&] { exec.Execute(c.sql, {}); });
    EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
  }
}

TEST(SqlExecSelectTest, BindingErrors) {
  AdvertDb db;
  struct Case {
    const char* sql;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"select site, count(*) from ioz_txt having count(*) > 1", err::kSqlExecution,
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"select nosuch from ioz_txt", err::kSqlExecution, "Column 'nosuch' not found"},
      {"select place from ioz_txt t join ioz_addinfo a on a.key = t.place", err::kSqlExecution,
       "Ambiguous column name 'place' (line 1, column 8)"},
      {"select x.id from ioz_txt t", err::kSqlExecution, "Table or alias 'x' not found"},
      {"select frobnicate(id) from ioz_txt", err::kSqlExecution, "Function 'FROBNICATE' not found"},
      {"select * from ioz_txt where id = :id", err::kSqlExecution,
       "No parameter type for parameter 'id'"},
      {"select * from nosuch", err::kTableNotFound, "nosuch"},
      {"select * from ioz_txt where", err::kSqlParse, "Missing "},
      {"select * from \"..\\x\"", err::kSqlExecution, "Invalid table name"},
      {"select id from ioz_txt where count(*) > 1", err::kSqlExecution, "not allowed here"},
      {"select id from ioz_txt union select id, site from ioz_txt", err::kSqlExecution,
       "same number of columns"},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    std::string message = ErrorOf([&] { db.exec.Execute(c.sql, {}); }, &code);
    EXPECT_EQ(code, c.code) << c.sql << ": " << message;
    EXPECT_NE(message.find(c.text), std::string::npos) << c.sql << ": " << message;
  }
  // A parameter declared without a value is NULL, not an error.
  Parameter typed{"id", ftInteger, SqlValue::Null()};
  EXPECT_TRUE(db.Select("select * from ioz_txt where id = :id", {typed}).empty());
}

}  // namespace
}  // namespace kv::sql
