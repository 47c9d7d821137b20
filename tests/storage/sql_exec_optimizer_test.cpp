// The index optimizer: each condition form on indexed columns is read from
// the index (with the plan saying how), and always gives exactly the rows a
// full scan gives.
#include <gtest/gtest.h>

#include "storage/dataset/table.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

struct IndexedDb : kvtest::Fixture {
  Executor exec{*db};

  IndexedDb() {
    exec.Execute(
        "CREATE TABLE t (Id AUTOINC, Name VARCHAR(20), City VARCHAR(20), Price INTEGER, Note "
        "VARCHAR(10), "
        "PRIMARY KEY (Id));"
        "CREATE INDEX ByName ON t (Name);"
        "CREATE NOCASE INDEX ByCity ON t (City);"
        "CREATE INDEX ByPrice ON t (Price);"
        "CREATE NOCASE INDEX ByCityName ON t (City, Name);",
        {});
    const char* names[] = {"abc", "Abd", "abx", "b", "ABC", "zz"};
    const char* cities[] = {"Delft", "delft", "DELFT", "Gouda", "Zwolle"};
    for (int i = 0; i < 40; ++i) {
      std::string name = i % 7 == 6 ? "NULL" : std::string("'") + names[i % 6] + "'";
      std::string price = i % 9 == 8 ? "NULL" : std::to_string(100 * (i % 5));
      exec.Execute("INSERT INTO t (Name, City, Price) VALUES (" + name + ", '" + cities[i % 5] +
                       "', " + price + ")",
                   {});
    }
  }

  // The ids a query returns, in id order, and its plan.
  std::pair<std::vector<std::string>, std::string> Ids(const std::string& where,
                                                       const ParameterList& params = {}) {
    StatementResult r = exec.Execute("select id from t where " + where + " order by id", params);
    std::vector<std::string> ids;
    TTable table(r.result->GetDatabase(), r.result->Name());
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
      ids.push_back(table.FieldByName("id").AsString());
    return {ids, r.plan};
  }
};

TEST(SqlExecOptimizerTest, IndexedConditionsGiveTheScansRows) {
  IndexedDb db;
  struct Case {
    const char* where;
    const char* level;
  };
  const Case cases[] = {
      {"price = 300", "OPTIMIZED"},
      {"price < 200", "OPTIMIZED"},
      {"price <= 200", "OPTIMIZED"},
      {"200 < price", "OPTIMIZED"},
      {"price >= 300", "OPTIMIZED"},
      {"price between 100 and 300", "OPTIMIZED"},
      {"price = null", "OPTIMIZED"},
      {"name = null", "OPTIMIZED"},
      {"name like 'ab%'", "OPTIMIZED"},
      {"name like 'ab%c'", "PARTIALLY-OPTIMIZED"},
      {"name = 'abc'", "OPTIMIZED"},
      {"name > 'abc'", "OPTIMIZED"},
      {"upper(city) = 'DELFT'", "OPTIMIZED"},
      {"upper(city) = 'delft'", "OPTIMIZED"},
      {"city = 'Delft'", "PARTIALLY-OPTIMIZED"},
      {"upper(city) like 'DE%'", "OPTIMIZED"},
      {"city < 'Gouda'", "UN-OPTIMIZED"},
      {"upper(name) = 'ABC'", "UN-OPTIMIZED"},
      {"name = 'b' or price = 0", "OPTIMIZED"},
      {"(name = 'b' and price = 300) or city = 'Gouda'", "PARTIALLY-OPTIMIZED"},
      {"name = 'b' or note is null", "UN-OPTIMIZED"},
      {"price between 400 and 100", "OPTIMIZED"},
      // Equalities on the leading fields of one index make one key range.
      {"upper(city) = 'DELFT' and upper(name) = 'ABC'", "OPTIMIZED"},
      {"city = 'Delft' and name = 'abc' and price > 0", "PARTIALLY-OPTIMIZED"},
  };
  for (const auto& c : cases) {
    auto [ids, plan] = db.Ids(c.where);
    // NOT NOT hides the condition from the optimizer without changing it.
    auto [scanned, scanPlan] = db.Ids(std::string("not not (") + c.where + ")");
    EXPECT_EQ(ids, scanned) << c.where;
    EXPECT_NE(plan.find(std::string(" : ") + c.level + "\n"), std::string::npos) << c.where << "\n"
                                                                                 << plan;
    EXPECT_NE(scanPlan.find("UN-OPTIMIZED"), std::string::npos);
  }
  // Each condition of an AND is reported on its own, and only the indexed
  // ones narrow the records read.
  auto [ids, plan] = db.Ids("price = 300 and upper(name) = 'ABC'");
  EXPECT_NE(plan.find("price = 300 : OPTIMIZED"), std::string::npos) << plan;
  EXPECT_NE(plan.find("UPPER(name) = 'ABC' : UN-OPTIMIZED"), std::string::npos) << plan;
  EXPECT_NE(plan.find("index record set (7 records)"), std::string::npos) << plan;
  EXPECT_EQ(ids, db.Ids("not not (price = 300 and upper(name) = 'ABC')").first);

  auto [both, bothPlan] = db.Ids("upper(name) = 'ABC' and upper(city) = 'delft'");
  EXPECT_NE(bothPlan.find("index record set (7 records)"), std::string::npos) << bothPlan;

  Parameter p{"p", ftLargeInt, SqlValue::Integer(400)};
  auto [byParam, paramPlan] = db.Ids("price = :p", {p});
  EXPECT_EQ(byParam.size(), 8u);
  EXPECT_NE(paramPlan.find("price = :p : OPTIMIZED"), std::string::npos) << paramPlan;
}

TEST(SqlExecOptimizerTest, ChangesAndJoinsUseIndexes) {
  IndexedDb db;
  size_t matching = db.Ids("not not (price = 0 or name like 'zz%')").first.size();
  ASSERT_GT(matching, 0u);
  StatementResult del = db.exec.Execute("delete from t where price = 0 or name like 'zz%'", {});
  EXPECT_NE(del.plan.find("OPTIMIZED"), std::string::npos) << del.plan;
  EXPECT_EQ(del.rowsAffected, int64_t(matching));
  EXPECT_TRUE(db.Ids("price = 0 or name like 'zz%'").first.empty());

  StatementResult join =
      db.exec.Execute("select a.id from t a join t b on b.price = a.price where a.id = 2", {});
  EXPECT_NE(join.plan.find("Join b: index ByPrice"), std::string::npos) << join.plan;
  StatementResult hash =
      db.exec.Execute("select a.id from t a join t b on b.note = a.note + 'x'", {});
  EXPECT_NE(hash.plan.find("Join b: hash table"), std::string::npos) << hash.plan;
}

// The plan text is the tree the executor runs: each step under the one
// that reads its rows, from the row limit down to the first table.
TEST(SqlExecOptimizerTest, PlanShowsTheTreeThatRuns) {
  IndexedDb db;
  StatementResult r = db.exec.Execute(
      "select top 2 a.name, count(*) from t a join t b on b.price = a.price "
      "where a.id = 3 and a.city <> b.name group by a.name order by a.name",
      {});
  EXPECT_EQ(r.plan,
            "Top 2 by a.name\n"
            "  Group by a.name\n"
            "    Join b: index ByPrice on a.price\n"
            "      Table a:\n"
            "        a.id = 3 : OPTIMIZED\n"
            "        read through index record set (1 records)\n"
            "      then a.city <> b.name AND b.price = a.price\n");
}

// Inner joins run in the order the planner finds cheapest, not the FROM
// order: a chain of twenty tables written in an order in which no table
// meets the one before it (which, read in that order, multiplies every
// table's rows into the next) is joined along the chain, and a small
// filtered table is read first and the large one looked up through its
// index.
TEST(SqlExecOptimizerTest, JoinOrderFollowsTheConditionsAndTheSizes) {
  kvtest::Fixture fx;
  Executor exec(*fx.db);
  std::string from, where, order;
  for (int i = 1; i <= 20; ++i) {
    std::string t = "t" + std::to_string(i);
    exec.Execute("CREATE TABLE " + t + " (id INTEGER, nxt INTEGER)", {});
    for (int r = 1; r <= 3; ++r)
      exec.Execute("INSERT INTO " + t + " VALUES (" + std::to_string(r) + ", " +
                       std::to_string(r % 3 + 1) + ")",
                   {});
    if (i < 20)
      where += std::string(where.empty() ? "" : " and ") + t + ".nxt = t" + std::to_string(i + 1) +
               ".id";
    order += std::string(order.empty() ? "" : ", ") + t;
  }
  for (int i = 1; i <= 20; i += 2)
    from += std::string(from.empty() ? "" : ", ") + "t" + std::to_string(i);
  for (int i = 2; i <= 20; i += 2) from += ", t" + std::to_string(i);
  StatementResult chain = exec.Execute("select count(*) from " + from + " where " + where, {});
  TTable count(chain.result->GetDatabase(), chain.result->Name());
  count.Open();
  EXPECT_EQ(count.Fields()[0].AsInteger(), 3);
  EXPECT_NE(chain.plan.find("Join order: " + order + "\n"), std::string::npos) << chain.plan;
  EXPECT_EQ(chain.plan.find("nested loop"), std::string::npos) << chain.plan;

  exec.Execute(
      "CREATE TABLE big (id INTEGER, k INTEGER); CREATE INDEX ByK ON big (k);"
      "CREATE TABLE small (id INTEGER, name VARCHAR(10))",
      {});
  for (int r = 0; r < 60; ++r)
    exec.Execute(
        "INSERT INTO big VALUES (" + std::to_string(r) + ", " + std::to_string(r % 6) + ")", {});
  for (int r = 0; r < 6; ++r)
    exec.Execute(
        "INSERT INTO small VALUES (" + std::to_string(r) + ", 'n" + std::to_string(r) + "')", {});
  StatementResult sized = exec.Execute(
      "select count(*) from big join small on big.k = small.id where small.name = 'n2'", {});
  TTable n(sized.result->GetDatabase(), sized.result->Name());
  n.Open();
  EXPECT_EQ(n.Fields()[0].AsInteger(), 10);
  EXPECT_NE(sized.plan.find("Join order: small, big"), std::string::npos) << sized.plan;
  EXPECT_NE(sized.plan.find("Join big: index ByK on small.id"), std::string::npos) << sized.plan;
}

}  // namespace
}  // namespace kv::sql
