// Differential test of the SQL engine against SQLite: the same generated
// tables go into both, a table of queries runs on both, and the results must
// agree cell by cell. It covers the part of SQL where both engines mean the
// same thing: joins, three-valued logic on numbers, IN, EXISTS, grouping,
// DISTINCT, ordering and the set operations. The dialect's own rules (string
// `+`, NULL = NULL on strings, `/` always dividing as floats, empty strings
// stored as NULL) are kept out of the comparison: the string columns hold
// no NULLs and no empty strings, and where the dialect spells a thing
// differently the case carries SQLite's spelling alongside.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

// One result cell, normalised so both engines' values compare: NULL, a
// number (our booleans become 0/1 as SQLite gives them) or a text.
struct Cell {
  enum Kind { kNull, kNumber, kText } kind = kNull;
  double number = 0;
  std::string text;  // the text, or the number's text for sorting and messages

  static Cell Number(double v) {
    Cell c;
    c.kind = kNumber;
    c.number = v;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v == 0 ? 0.0 : v);  // no "-0"
    c.text = buf;
    return c;
  }
  static Cell Text(std::string v) {
    Cell c;
    c.kind = kText;
    c.text = std::move(v);
    return c;
  }
  std::string Show() const {
    return kind == kNull ? "NULL" : kind == kText ? "'" + text + "'" : text;
  }
};

using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

bool SameCell(const Cell& a, const Cell& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == Cell::kText) return a.text == b.text;
  if (a.kind == Cell::kNumber) {
    double scale = std::max({1.0, std::fabs(a.number), std::fabs(b.number)});
    return std::fabs(a.number - b.number) <= 1e-9 * scale;
  }
  return true;
}

// Row order for results whose order is not part of the answer.
bool RowBefore(const Row& a, const Row& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].kind != b[i].kind) return a[i].kind < b[i].kind;
    if (a[i].kind == Cell::kNumber && a[i].text != b[i].text) return a[i].number < b[i].number;
    if (a[i].text != b[i].text) return a[i].text < b[i].text;
  }
  return a.size() < b.size();
}

std::string ShowRows(const Rows& rows) {
  std::ostringstream out;
  size_t shown = 0;
  for (const Row& r : rows) {
    if (++shown > 25) {
      out << "  ... " << rows.size() << " rows in all\n";
      break;
    }
    out << " ";
    for (const Cell& c : r) out << " " << c.Show();
    out << "\n";
  }
  if (rows.empty()) out << "  (no rows)\n";
  return out.str();
}

class SqliteDb {
 public:
  SqliteDb() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~SqliteDb() { sqlite3_close(db_); }
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text);
    }
  }

  Rows Query(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL: row.push_back(Cell{}); break;
          case SQLITE_INTEGER: row.push_back(Cell::Number(double(sqlite3_column_int64(stmt, i)))); break;
          case SQLITE_FLOAT: row.push_back(Cell::Number(sqlite3_column_double(stmt, i))); break;
          default: {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            row.push_back(Cell::Text(std::string(p, size_t(sqlite3_column_bytes(stmt, i)))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (!error.empty()) throw std::runtime_error("sqlite: " + error);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Both engines loaded with the same rows:
//   t_obj  300 objects: id, grp (0..6 or NULL), city, score (quarters or NULL), qty (NULL-able)
//   t_adv  400 adverts: id, obj_id (some dangling, some NULL), site, price, rating
//   t_city the cities (numbered by an AUTOINC code) with a province and a
//          population; one city of t_obj is missing and one has no objects
struct DifferentialDb : kvtest::Fixture {
  Executor exec{*db};
  SqliteDb lite;

  DifferentialDb() {
    std::string script = R"(
      CREATE TABLE t_obj (id INTEGER, grp INTEGER, city VARCHAR(20), score FLOAT, qty INTEGER);
      CREATE TABLE t_adv (id INTEGER, obj_id INTEGER, site VARCHAR(20), price INTEGER, rating FLOAT);
      CREATE TABLE t_city (code AUTOINC, name VARCHAR(20) NOT NULL, province VARCHAR(2),
        pop INTEGER);
    )";
    std::mt19937 rng(20240611);
    auto pick = [&](uint32_t n) { return rng() % n; };
    auto orNull = [&](uint32_t percent, const std::string& v) {
      return pick(100) < percent ? std::string("NULL") : v;
    };
    // Mixed case and an underscore, so byte order and LIKE's escape matter.
    const char* cities[] = {"Delft", "Gouda", "Zwolle", "Leiden", "delft", "Assen", "Den_Haag"};
    const char* sites[] = {"funda", "jaap", "pararius", "huislijn"};
    auto quarter = [&](int lo, int hi) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", lo + double(pick(uint32_t(hi - lo) * 4 + 1)) / 4);
      return std::string(buf);
    };
    for (int id = 1; id <= 300; ++id) {
      script += "INSERT INTO t_obj VALUES (" + std::to_string(id) + ", " +
                orNull(15, std::to_string(pick(7))) + ", '" + cities[pick(7)] + "', " +
                orNull(10, quarter(-50, 50)) + ", " + orNull(20, std::to_string(int(pick(46)) - 5)) +
                ");\n";
    }
    for (int id = 1; id <= 400; ++id) {
      script += "INSERT INTO t_adv VALUES (" + std::to_string(id) + ", " +
                orNull(10, std::to_string(1 + pick(330))) + ", '" + sites[pick(4)] + "', " +
                orNull(15, std::to_string(100 + pick(900))) + ", " +
                orNull(10, std::to_string(pick(11) / 2.0).substr(0, 3)) + ");\n";
    }
    script += R"(
      INSERT INTO t_city (name, province, pop) VALUES ('Delft', 'ZH', 104000);
      INSERT INTO t_city (name, province, pop) VALUES ('Gouda', 'ZH', 73000);
      INSERT INTO t_city (name, province, pop) VALUES ('Zwolle', 'OV', 130000);
      INSERT INTO t_city (name, province, pop) VALUES ('Leiden', 'ZH', NULL);
      INSERT INTO t_city (name, province, pop) VALUES ('Den_Haag', 'ZH', 550000);
      INSERT INTO t_city (name, province, pop) VALUES ('Utrecht', 'UT', 360000);
    )";
    exec.Execute(script, {});
    // SQLite numbers its rows 1, 2, ... the same way in a key column.
    std::string autoinc = "code AUTOINC";
    script.replace(script.find(autoinc), autoinc.size(), "code INTEGER PRIMARY KEY");
    lite.Exec(script);
    // Indexes only change how our engine finds rows, never which: a
    // case-blind one on a text compared by bytes, and ones on integer and
    // float columns probed with values of the other kind.
    exec.Execute(R"(
      CREATE INDEX ByObj ON t_adv (obj_id);
      CREATE INDEX ByPrice ON t_adv (price);
      CREATE NOCASE INDEX ByCity ON t_obj (city);
      CREATE INDEX ByQty ON t_obj (qty);
      CREATE INDEX ByScore ON t_obj (score);
    )",
                 {});
    // Our LIKE tells case apart; SQLite's does not unless asked.
    lite.Exec("PRAGMA case_sensitive_like = ON;");
  }

  Rows Ours(const std::string& sql) {
    StatementResult r = exec.Execute(sql, {});
    if (!r.result) throw std::runtime_error("no result table");
    Rows rows;
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      Row row;
      for (auto& f : t.Fields()) {
        if (f.IsNull()) {
          row.push_back(Cell{});
        } else if (f.DataType() == ftString || f.Definition().IsBlob()) {
          row.push_back(Cell::Text(f.AsString()));
        } else if (f.DataType() == ftBoolean) {
          row.push_back(Cell::Number(f.AsBoolean() ? 1 : 0));
        } else if (f.DataType() == ftFloat || f.DataType() == ftDecimal) {
          row.push_back(Cell::Number(f.AsFloat()));
        } else {
          row.push_back(Cell::Number(double(f.AsLargeInt())));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

struct Case {
  const char* sql;               // our dialect
  const char* sqlite = nullptr;  // SQLite's spelling when it differs
  bool ordered = false;          // ORDER BY makes the order part of the answer
};

// Runs each case on both engines and reports every disagreement with the
// query and both results.
void Compare(DifferentialDb& db, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string liteSql = c.sqlite ? c.sqlite : c.sql;
    Rows ours, theirs;
    try {
      theirs = db.lite.Query(liteSql);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "SQLite rejected: " << liteSql << "\n" << e.what();
      continue;
    }
    try {
      ours = db.Ours(c.sql);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "Query failed: " << c.sql << "\n" << e.what();
      continue;
    }
    if (!c.ordered) {
      std::sort(ours.begin(), ours.end(), RowBefore);
      std::sort(theirs.begin(), theirs.end(), RowBefore);
    }
    bool same = ours.size() == theirs.size();
    for (size_t r = 0; same && r < ours.size(); ++r) {
      same = ours[r].size() == theirs[r].size();
      for (size_t i = 0; same && i < ours[r].size(); ++i) same = SameCell(ours[r][i], theirs[r][i]);
    }
    if (!same) {
      size_t firstDiff = 0;
      while (firstDiff < std::min(ours.size(), theirs.size()) &&
             ours[firstDiff].size() == theirs[firstDiff].size() &&
             std::equal(ours[firstDiff].begin(), ours[firstDiff].end(),
                        theirs[firstDiff].begin(), SameCell))
        ++firstDiff;
      ADD_FAILURE() << "Results differ: " << c.sql << "\n  first difference at row " << firstDiff
                    << "\n  ours (" << ours.size() << " rows):\n"
                    << ShowRows(ours) << "  SQLite (" << theirs.size() << " rows):\n"
                    << ShowRows(theirs);
    }
  }
}

const std::vector<Case> kJoinCases = {
    {"SELECT o.id, a.id, a.price FROM t_obj o JOIN t_adv a ON a.obj_id = o.id"},
    {"SELECT o.id, a.id FROM t_obj o INNER JOIN t_adv a ON o.id = a.obj_id AND a.price > 500"},
    {"SELECT o.id, a.id, a.site FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id"},
    {"SELECT o.id FROM t_obj o LEFT OUTER JOIN t_adv a ON a.obj_id = o.id WHERE a.id IS NULL"},
    {"SELECT o.id, a.id FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id AND a.site = 'funda'"},
    {"SELECT o.id, a.id FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id WHERE a.price > 600"},
    {"SELECT o.id, a.id, a.price FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id "
     "WHERE a.price > 600 OR a.price IS NULL"},
    {"SELECT o.id, a.id FROM t_obj o RIGHT JOIN t_adv a ON a.obj_id = o.id"},
    {"SELECT a.id, a.obj_id FROM t_obj o RIGHT OUTER JOIN t_adv a ON a.obj_id = o.id "
     "WHERE o.id IS NULL"},
    {"SELECT o.id, a.id FROM t_obj o RIGHT JOIN t_adv a ON a.obj_id = o.id AND o.qty > 10"},
    {"SELECT o.id, c.province, c.pop FROM t_obj o LEFT JOIN t_city c ON c.name = o.city"},
    {"SELECT o.id, c.name, a.id FROM t_obj o JOIN t_city c ON c.name = o.city "
     "LEFT JOIN t_adv a ON a.obj_id = o.id WHERE c.province = 'ZH'"},
    {"SELECT c.name, o.id, a.id FROM t_city c LEFT JOIN t_obj o ON o.city = c.name "
     "LEFT JOIN t_adv a ON a.obj_id = o.id AND a.price < 300"},
    // Join conditions that are not plain equalities, and one on NULL-able
    // columns: NULL never joins.
    {"SELECT o.id, a.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "AND a.price BETWEEN o.qty * 20 AND 900"},
    {"SELECT x.id, y.id FROM t_obj x JOIN t_obj y ON x.grp = y.grp AND x.id < y.id "
     "WHERE x.id < 40 AND y.id < 60"},
    {"SELECT x.id, y.id FROM t_obj x JOIN t_obj y ON x.qty = y.grp WHERE x.id < 30"},
    {"SELECT o.id, a.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.id OR a.obj_id = o.id + 300"},
    // A condition of the ON clause that reads only the kept side filters
    // nothing from it.
    {"SELECT o.id, a.id FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id AND o.qty > 10"},
    {"SELECT c.name, o.id, a.id FROM t_city c LEFT JOIN t_obj o ON o.city = c.name "
     "RIGHT JOIN t_adv a ON a.obj_id = o.id WHERE a.id < 120"},
    {"SELECT o.id, a.id, c.name FROM t_obj o RIGHT JOIN t_adv a ON a.obj_id = o.id "
     "LEFT JOIN t_city c ON c.name = o.city WHERE a.price > 400"},
    {"SELECT o.id, a.id FROM t_obj o RIGHT JOIN t_adv a ON a.obj_id = o.id WHERE a.price > 500"},
    // Probing an integer index and a hash table with floats and the other way
    // round: 12.0 meets 12, 12.5 meets nothing.
    {"SELECT o.id, a.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.score"},
    {"SELECT x.id, y.id FROM t_obj x JOIN t_obj y ON y.score = x.qty WHERE x.id < 100"},
    {"SELECT x.id, y.id FROM t_obj x JOIN t_obj y ON y.qty = x.score * 2 WHERE x.id < 100"},
};

TEST(SqlDifferentialTest, Joins) {
  DifferentialDb db;
  Compare(db, kJoinCases);
}

TEST(SqlDifferentialTest, ConditionsAndNullLogic) {
  DifferentialDb db;
  Compare(db, {
    {"SELECT id FROM t_obj WHERE qty > 10 AND grp = 2"},
    {"SELECT id FROM t_obj WHERE qty > 10 OR grp = 2"},
    {"SELECT id FROM t_obj WHERE NOT (qty > 10)"},
    {"SELECT id FROM t_obj WHERE NOT (qty > 10 OR grp = 2)"},
    {"SELECT id FROM t_obj WHERE NOT (qty > 10 AND grp IS NULL)"},
    {"SELECT id FROM t_obj WHERE NOT NOT (qty < 3) OR NOT (score >= 0)"},
    {"SELECT id FROM t_obj WHERE qty IS NULL OR score < 0"},
    {"SELECT id FROM t_obj WHERE qty IS NOT NULL AND NOT (grp IS NOT NULL)"},
    {"SELECT id FROM t_obj WHERE qty = grp"},
    {"SELECT id FROM t_obj WHERE NOT (qty = grp)"},
    {"SELECT id FROM t_obj WHERE qty <> grp OR qty IS NULL"},
    {"SELECT id FROM t_obj WHERE qty + grp > 20 OR qty * 2 - grp <= -5"},
    {"SELECT id FROM t_obj WHERE -qty > -3"},
    {"SELECT id FROM t_obj WHERE score > qty"},
    {"SELECT id, qty > grp, qty = 5, NOT (score < 0) FROM t_obj"},
    {"SELECT id FROM t_obj WHERE score BETWEEN -10 AND 10.5"},
    {"SELECT id FROM t_obj WHERE score NOT BETWEEN -10 AND 10"},
    {"SELECT id FROM t_obj WHERE qty BETWEEN grp AND 20"},
    {"SELECT id FROM t_obj WHERE NOT (qty BETWEEN grp AND 20)"},
    {"SELECT id FROM t_obj WHERE city BETWEEN 'D' AND 'Gz'"},
    {"SELECT id FROM t_obj WHERE city > 'Delft' AND city <= 'Zwolle'"},
    {"SELECT id, city FROM t_obj WHERE city LIKE 'D%'"},
    {"SELECT id FROM t_obj WHERE city LIKE '%e_'"},
    {"SELECT id FROM t_obj WHERE city NOT LIKE '%l%'"},
    {"SELECT id FROM t_adv WHERE site LIKE 'f_nda' OR site LIKE '%ar%s'"},
    {"SELECT id FROM t_obj WHERE city LIKE 'Den\\_%' ESCAPE '\\'"},
    // LIKE on the NULLs of an outer join is unknown either way round.
    {"SELECT o.id FROM t_obj o LEFT JOIN t_city c ON c.name = o.city "
     "WHERE c.province NOT LIKE 'Z%'"},
    {"SELECT o.id FROM t_obj o LEFT JOIN t_city c ON c.name = o.city WHERE NOT (c.pop > 100000)"},
    // Indexed columns, compared with values of their own and of another kind;
    // the case-blind index on city must not answer a byte comparison.
    {"SELECT id FROM t_obj WHERE city = 'Delft'"},
    {"SELECT id FROM t_obj WHERE city = 'delft' OR city = 'ASSEN'"},
    {"SELECT id FROM t_obj WHERE city >= 'Delft' AND city < 'Gouda'"},
    {"SELECT id FROM t_obj WHERE city LIKE 'de%'"},
    {"SELECT id FROM t_obj WHERE city IN ('delft', 'Zwolle')"},
    {"SELECT id FROM t_obj WHERE qty = 12 OR qty = 2.5 OR qty = 3.0"},
    {"SELECT id FROM t_obj WHERE qty > 2.5 AND qty <= 7.5"},
    {"SELECT id FROM t_obj WHERE qty IN (2.0, 3.5, 4)"},
    {"SELECT id FROM t_obj WHERE qty BETWEEN 10.5 AND 12"},
    {"SELECT id FROM t_obj WHERE score = 12 OR score < -49 OR score >= 49.75"},
    {"SELECT id FROM t_obj WHERE score IN (1, 2.25, -3.5)"},
    {"SELECT id FROM t_obj WHERE NOT (qty > 30) AND qty IS NOT NULL"},
    {"SELECT id FROM t_obj WHERE qty IS NULL AND score > 0"},
    {"SELECT id FROM t_obj WHERE qty = NULL OR qty <> NULL"},
    {"SELECT id FROM t_adv WHERE obj_id > 100 AND obj_id <= 120"},
    {"SELECT id FROM t_adv WHERE obj_id <> 5 AND price < 200"},
    {"SELECT id FROM t_adv WHERE obj_id IS NULL OR price > 990"},
    {"SELECT id FROM t_adv WHERE obj_id > 300 OR price > 950 OR rating = 5"},
    {"SELECT id FROM t_adv WHERE price BETWEEN 500 AND 510 OR price NOT BETWEEN 110 AND 990"},
    {"SELECT id FROM t_adv WHERE NOT (price < 900 OR obj_id < 200)"},
    {"SELECT id FROM t_adv WHERE price > 20 * 40 AND price + 0 < 850"},
  });
}

TEST(SqlDifferentialTest, InAndExists) {
  DifferentialDb db;
  Compare(db, {
    {"SELECT id FROM t_obj WHERE qty IN (1, 2, 3, 30)"},
    {"SELECT id FROM t_obj WHERE qty IN (1, 2, NULL)"},
    {"SELECT id FROM t_obj WHERE grp NOT IN (1, 2)"},
    // One NULL in the list makes NOT IN unknown for every value not in it.
    {"SELECT id FROM t_obj WHERE grp NOT IN (1, 2, NULL)"},
    {"SELECT id FROM t_obj WHERE NOT (qty IN (1, 2, NULL))"},
    {"SELECT id FROM t_obj WHERE city IN ('Delft', 'Gouda')"},
    {"SELECT id FROM t_obj WHERE city NOT IN ('Delft', 'Gouda', 'Assen')"},
    {"SELECT id FROM t_obj WHERE id IN (SELECT obj_id FROM t_adv WHERE price > 800)"},
    {"SELECT id FROM t_obj WHERE id NOT IN (SELECT obj_id FROM t_adv WHERE obj_id IS NOT NULL)"},
    {"SELECT id FROM t_obj WHERE id NOT IN (SELECT obj_id FROM t_adv)"},
    {"SELECT id FROM t_obj WHERE qty IN (SELECT grp FROM t_obj WHERE id < 20)"},
    {"SELECT id FROM t_obj WHERE qty NOT IN (SELECT grp FROM t_obj WHERE grp IS NOT NULL)"},
    {"SELECT id FROM t_obj WHERE city IN (SELECT name FROM t_city WHERE province = 'ZH')"},
    {"SELECT id FROM t_obj WHERE city NOT IN (SELECT name FROM t_city)"},
    {"SELECT o.id FROM t_obj o WHERE o.grp IN "
     "(SELECT a.price - 500 FROM t_adv a WHERE a.obj_id = o.id)"},
    {"SELECT o.id FROM t_obj o WHERE EXISTS "
     "(SELECT * FROM t_adv a WHERE a.obj_id = o.id AND a.price > 700)"},
    {"SELECT o.id FROM t_obj o WHERE NOT EXISTS (SELECT a.id FROM t_adv a WHERE a.obj_id = o.id)"},
    {"SELECT o.id FROM t_obj o WHERE o.qty > 30 AND EXISTS "
     "(SELECT * FROM t_city c WHERE c.name = o.city AND c.pop IS NULL)"},
    {"SELECT id FROM t_obj WHERE EXISTS (SELECT * FROM t_city WHERE pop > 1000000)"},
    {"SELECT id FROM t_obj WHERE id < 5 OR NOT EXISTS (SELECT * FROM t_city WHERE pop > 1000000)"},
    // The inner sub-select reads the outermost row: the middle one may not
    // be computed once and reused.
    {"SELECT o.id FROM t_obj o WHERE EXISTS (SELECT * FROM t_adv a WHERE a.obj_id = o.id "
     "AND EXISTS (SELECT * FROM t_city c WHERE c.name = o.city AND c.pop > 100000))"},
    {"SELECT o.id FROM t_obj o WHERE o.id < 100 AND o.id IN (SELECT a.obj_id FROM t_adv a "
     "WHERE a.price IN (SELECT x.qty * 25 FROM t_obj x WHERE x.grp = o.grp AND x.id < 150))"},
    {"SELECT id FROM t_obj WHERE score IN (SELECT qty FROM t_obj)"},
    {"SELECT id FROM t_obj WHERE qty IN (SELECT score FROM t_obj)"},
    {"SELECT id, (SELECT COUNT(*) FROM t_adv a WHERE a.obj_id = o.id) FROM t_obj o"},
    {"SELECT id FROM t_obj o WHERE (SELECT MAX(a.price) FROM t_adv a WHERE a.obj_id = o.id) > 800"},
  });
}

// Sub-selects over the table the outer query reads, told apart by an alias:
// the outer table is reached by its own name, from every place a sub-select
// can stand and from two blocks down.
TEST(SqlDifferentialTest, CorrelatedSubSelects) {
  DifferentialDb db;
  Compare(db, {
    {"SELECT id, (SELECT COUNT(*) FROM t_obj AS x WHERE x.grp = t_obj.grp AND x.id < t_obj.id) "
     "FROM t_obj"},
    {"SELECT id FROM t_obj WHERE qty > (SELECT AVG(x.qty) FROM t_obj x WHERE x.city = t_obj.city)"},
    {"SELECT id FROM t_obj WHERE EXISTS "
     "(SELECT 1 FROM t_obj AS x WHERE x.city = t_obj.city AND x.score > t_obj.score + 40)"},
    {"SELECT id FROM t_obj WHERE NOT EXISTS "
     "(SELECT 1 FROM t_adv AS a WHERE a.obj_id = t_obj.id AND a.price < t_obj.qty * 30)"},
    {"SELECT id FROM t_adv WHERE price IN "
     "(SELECT x.price FROM t_adv AS x WHERE x.site = t_adv.site AND x.id <> t_adv.id)"},
    {"SELECT id FROM t_obj WHERE qty NOT IN "
     "(SELECT x.grp FROM t_obj x WHERE x.city = t_obj.city AND x.id < t_obj.id)"},
    {"SELECT grp, COUNT(*) FROM t_obj GROUP BY grp "
     "HAVING COUNT(*) > (SELECT COUNT(*) FROM t_obj x WHERE x.grp = t_obj.grp - 1)"},
    {"SELECT id FROM t_obj WHERE EXISTS (SELECT 1 FROM t_adv a WHERE a.obj_id = t_obj.id AND "
     "EXISTS (SELECT 1 FROM t_adv b WHERE b.site = a.site AND b.price > a.price "
     "AND b.obj_id = t_obj.id))"},
    {"SELECT id, (SELECT MAX(a.price) FROM t_adv a WHERE a.obj_id = t_obj.id AND "
     "a.price < (SELECT MAX(b.price) FROM t_adv b WHERE b.obj_id = t_obj.id)) FROM t_obj"},
    {"SELECT o.id, a.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "WHERE a.price = (SELECT MAX(b.price) FROM t_adv b WHERE b.obj_id = o.id)"},
    {"SELECT id FROM t_obj WHERE qty IN (SELECT x.grp FROM t_obj x WHERE x.city = t_obj.city "
     "UNION SELECT a.price - 990 FROM t_adv a WHERE a.obj_id = t_obj.id)"},
    {"SELECT c.name, (SELECT COUNT(*) FROM t_obj o WHERE o.city = c.name), "
     "(SELECT SUM(t_city.pop) FROM t_city WHERE t_city.province = c.province) FROM t_city c"},
  });
}

// Three to five tables, with ON conditions that read more than the table
// just before, outer joins in the chain and the same table more than once.
const std::vector<Case> kMultiWayJoinCases = {
    {"SELECT o.id, a.id, c.code, p.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "JOIN t_city c ON c.name = o.city JOIN t_obj p ON p.id = a.price - 600 WHERE o.id < 200"},
    {"SELECT c.name, o.id, a.id, x.id FROM t_city c LEFT JOIN t_obj o ON o.city = c.name "
     "LEFT JOIN t_adv a ON a.obj_id = o.id JOIN t_obj x ON x.id = c.code * 10"},
    {"SELECT o.id, a.id, b.id FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "JOIN t_adv b ON b.obj_id = o.id AND b.site = a.site AND b.id > a.id"},
    {"SELECT c.province, a.site, COUNT(*), SUM(b.price) FROM t_city c "
     "JOIN t_obj o ON o.city = c.name JOIN t_adv a ON a.obj_id = o.id "
     "JOIN t_adv b ON b.obj_id = o.id JOIN t_obj o2 ON o2.grp = o.grp AND o2.id < 20 "
     "GROUP BY c.province, a.site"},
    {"SELECT x.id, y.id, z.id FROM t_obj x JOIN t_obj y ON y.id = x.qty "
     "JOIN t_obj z ON z.id = y.qty WHERE x.id < 150"},
    {"SELECT o.id, a.id, c.name FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id "
     "AND a.price > 700 LEFT JOIN t_city c ON c.name = o.city AND c.pop > 100000 "
     "WHERE o.id < 150"},
    {"SELECT o.id, a.id, c.name FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "LEFT JOIN t_city c ON c.name = o.city WHERE a.price + c.pop > 200000 OR o.qty IS NULL"},
};

TEST(SqlDifferentialTest, MultiWayJoins) {
  DifferentialDb db;
  Compare(db, kMultiWayJoinCases);
}

const std::vector<Case> kGroupingCases = {
    {"SELECT grp, COUNT(*), COUNT(qty), SUM(qty), MIN(score), MAX(score), AVG(score) "
     "FROM t_obj GROUP BY grp"},
    {"SELECT city, grp, SUM(qty), AVG(qty) FROM t_obj GROUP BY city, grp"},
    {"SELECT city, COUNT(*) FROM t_obj GROUP BY city HAVING COUNT(*) > 40"},
    {"SELECT grp, MIN(qty), MAX(qty) FROM t_obj GROUP BY grp HAVING MIN(qty) < 0 AND MAX(qty) > "
     "35"},
    {"SELECT city FROM t_obj GROUP BY city HAVING AVG(score) > 0"},
    {"SELECT grp FROM t_obj WHERE qty IS NULL GROUP BY grp HAVING SUM(qty) IS NULL"},
    {"SELECT COUNT(*), COUNT(qty), SUM(qty), AVG(qty), SUM(score), MIN(city), MAX(city) FROM "
     "t_obj"},
    // No rows: one row of COUNT 0 and NULLs without GROUP BY, none with it.
    {"SELECT COUNT(*), SUM(qty), MAX(score), AVG(qty) FROM t_obj WHERE id < 0"},
    {"SELECT grp, COUNT(*) FROM t_obj WHERE id < 0 GROUP BY grp"},
    {"SELECT COUNT(DISTINCT grp), SUM(DISTINCT qty), COUNT(DISTINCT city) FROM t_obj"},
    {"SELECT city, COUNT(DISTINCT grp) FROM t_obj GROUP BY city"},
    {"SELECT grp, SUM(qty) + COUNT(*), MAX(qty) - MIN(qty), SUM(score) * 2 FROM t_obj GROUP BY "
     "grp"},
    {"SELECT o.city, COUNT(a.id), SUM(a.price), MAX(a.rating) FROM t_obj o "
     "LEFT JOIN t_adv a ON a.obj_id = o.id GROUP BY o.city"},
    {"SELECT o.id, COUNT(a.id), COUNT(*) FROM t_obj o LEFT JOIN t_adv a ON a.obj_id = o.id "
     "GROUP BY o.id"},
    {"SELECT a.site, SUM(CASE WHEN o.qty > 10 THEN 1 ELSE 0 END), COUNT(o.id) FROM t_adv a "
     "LEFT JOIN t_obj o ON o.id = a.obj_id GROUP BY a.site"},
    {"SELECT qty * 2 AS dbl, COUNT(*) FROM t_obj GROUP BY dbl"},
    {"SELECT c.province, COUNT(*), AVG(o.score) FROM t_obj o JOIN t_city c ON c.name = o.city "
     "GROUP BY c.province HAVING COUNT(*) > 10"},
    {"SELECT city, COUNT(*) AS n FROM t_obj GROUP BY city ORDER BY n DESC, city", nullptr, true},
    {"SELECT city FROM t_obj GROUP BY city ORDER BY COUNT(*) DESC, city", nullptr, true},
    {"SELECT grp, SUM(qty) FROM t_obj GROUP BY grp HAVING grp > 2"},
    {"SELECT grp + 1, SUM(qty), COUNT(*) + 1 FROM t_obj GROUP BY grp"},
    {"SELECT qty * 2, COUNT(*) FROM t_obj GROUP BY qty * 2"},
    {"SELECT grp, COUNT(*) FROM t_obj GROUP BY grp HAVING COUNT(*) BETWEEN 30 AND 45"},
    {"SELECT grp, AVG(score), MIN(score), SUM(score) FROM t_obj WHERE qty > 38 GROUP BY grp"},
    {"SELECT o.grp, a.site, COUNT(*), SUM(a.price * o.qty) FROM t_obj o JOIN t_adv a "
     "ON a.obj_id = o.id GROUP BY o.grp, a.site"},
    {"SELECT COUNT(*), COUNT(a.id), MIN(a.price) FROM t_obj o LEFT JOIN t_adv a "
     "ON a.obj_id = o.id WHERE a.price IS NULL"},
    {"SELECT MIN(qty), MAX(city), SUM(score), COUNT(DISTINCT qty) FROM t_obj WHERE qty > 100"},
    {"SELECT grp, MAX(city), MIN(city) FROM t_obj GROUP BY grp HAVING SUM(score) IS NOT NULL"},
    {"SELECT DISTINCT grp, COUNT(*) FROM t_obj GROUP BY grp"},
    // Sums past the 32-bit range.
    {"SELECT SUM(price * 100000), MAX(price * 10000000) FROM t_adv"},
    {"SELECT site, SUM(price * 100000) FROM t_adv GROUP BY site"},
};

TEST(SqlDifferentialTest, GroupingAndAggregates) {
  DifferentialDb db;
  Compare(db, kGroupingCases);
}

const std::vector<Case> kDistinctCases = {
    {"SELECT DISTINCT grp FROM t_obj"},
    {"SELECT DISTINCT city, grp FROM t_obj"},
    {"SELECT DISTINCT a.site, o.city FROM t_adv a JOIN t_obj o ON o.id = a.obj_id"},
    {"SELECT DISTINCT qty FROM t_obj ORDER BY qty", nullptr, true},
    {"SELECT id, qty FROM t_obj ORDER BY qty, id", nullptr, true},
    {"SELECT id, qty FROM t_obj ORDER BY qty DESC, id DESC", nullptr, true},
    {"SELECT id, city, score FROM t_obj ORDER BY city, score DESC, id", nullptr, true},
    {"SELECT grp, id FROM t_obj ORDER BY 1, 2 DESC", nullptr, true},
    {"SELECT id, score FROM t_obj ORDER BY score * -2, id", nullptr, true},
    {"SELECT o.id, a.price FROM t_obj o JOIN t_adv a ON a.obj_id = o.id ORDER BY a.price DESC, "
     "a.id",
     nullptr, true},
};

TEST(SqlDifferentialTest, DistinctAndOrdering) {
  DifferentialDb db;
  Compare(db, kDistinctCases);
}

// TOP n against LIMIT n (the first rows of a total order), ordering with
// the rows sorted in runs beyond a tiny memory budget, and joins written in
// an order the planner does not keep.
TEST(SqlDifferentialTest, TopBudgetAndJoinOrder) {
  DifferentialDb db;
  Compare(db, {
    {"SELECT TOP 7 id, qty FROM t_obj ORDER BY qty DESC, id",
     "SELECT id, qty FROM t_obj ORDER BY qty DESC, id LIMIT 7", true},
    {"SELECT TOP 5 id, city, score FROM t_obj ORDER BY city, score DESC, id",
     "SELECT id, city, score FROM t_obj ORDER BY city, score DESC, id LIMIT 5", true},
    {"SELECT TOP 3 city, COUNT(*) AS n FROM t_obj GROUP BY city ORDER BY n DESC, city",
     "SELECT city, COUNT(*) AS n FROM t_obj GROUP BY city ORDER BY n DESC, city LIMIT 3", true},
    {"SELECT o.id, a.id, c.province FROM t_adv a, t_city c, t_obj o "
     "WHERE a.obj_id = o.id AND c.name = o.city AND a.price > 300"},
    {"SELECT x.id, y.id, z.id FROM t_obj x, t_obj z, t_obj y "
     "WHERE y.grp = x.qty AND z.id = y.id + 1 AND x.id < 25"},
  });
  uint32_t saved = Engine().MaxMemoryResultSize;
  Engine().MaxMemoryResultSize = 256;
  Compare(db, {
    {"SELECT id, city, score FROM t_obj ORDER BY city, score DESC, id", nullptr, true},
    {"SELECT o.id, a.price FROM t_obj o JOIN t_adv a ON a.obj_id = o.id ORDER BY a.price DESC, "
     "a.id", nullptr, true},
  });
  Engine().MaxMemoryResultSize = saved;
}

// SQLite has no INTERSECT ALL or EXCEPT ALL: numbering the copies of each
// row makes them distinct, so the plain operation keeps the right count.
const std::vector<Case> kSetOperationCases = {
    {"SELECT city FROM t_obj UNION SELECT name FROM t_city"},
    {"SELECT city FROM t_obj WHERE id < 20 UNION ALL SELECT name FROM t_city"},
    {"SELECT grp FROM t_obj UNION SELECT grp FROM t_obj WHERE qty IS NULL"},
    {"SELECT grp, qty FROM t_obj WHERE qty > 5 INTERSECT SELECT grp, qty FROM t_obj WHERE grp > 2"},
    {"SELECT grp FROM t_obj INTERSECT SELECT qty FROM t_obj"},
    {"SELECT grp FROM t_obj INTERSECT ALL SELECT qty FROM t_obj",
     "SELECT grp FROM (SELECT grp, ROW_NUMBER() OVER (PARTITION BY grp) FROM t_obj "
     "INTERSECT SELECT qty, ROW_NUMBER() OVER (PARTITION BY qty) FROM t_obj)"},
    {"SELECT city FROM t_obj EXCEPT SELECT name FROM t_city"},
    {"SELECT grp FROM t_obj EXCEPT SELECT qty FROM t_obj WHERE qty < 4"},
    {"SELECT grp FROM t_obj EXCEPT ALL SELECT qty FROM t_obj WHERE qty < 4",
     "SELECT grp FROM (SELECT grp, ROW_NUMBER() OVER (PARTITION BY grp) FROM t_obj "
     "EXCEPT SELECT qty, ROW_NUMBER() OVER (PARTITION BY qty) FROM t_obj WHERE qty < 4)"},
    {"SELECT city FROM t_obj EXCEPT DISTINCT SELECT name FROM t_city WHERE province = 'ZH'",
     "SELECT city FROM t_obj EXCEPT SELECT name FROM t_city WHERE province = 'ZH'"},
    {"SELECT grp FROM t_obj WHERE id < 50 UNION SELECT qty FROM t_obj WHERE id < 50 "
     "EXCEPT SELECT grp FROM t_obj WHERE city = 'Delft'"},
    {"SELECT id, qty FROM t_obj WHERE qty > 38 UNION SELECT id, grp FROM t_obj WHERE id < 10 "
     "ORDER BY 2 DESC, 1",
     nullptr, true},
    {"SELECT o.city, a.site FROM t_obj o JOIN t_adv a ON a.obj_id = o.id "
     "EXCEPT SELECT name, 'funda' FROM t_city"},
    {"SELECT grp, qty FROM t_obj INTERSECT ALL SELECT grp, qty FROM t_obj WHERE id > 100",
     "SELECT grp, qty FROM (SELECT grp, qty, ROW_NUMBER() OVER (PARTITION BY grp, qty) FROM t_obj "
     "INTERSECT SELECT grp, qty, ROW_NUMBER() OVER (PARTITION BY grp, qty) FROM t_obj "
     "WHERE id > 100)"},
    {"SELECT city FROM t_obj UNION ALL SELECT city FROM t_obj WHERE grp IS NULL "
     "EXCEPT SELECT name FROM t_city WHERE pop > 100000"},
    // Columns whose kind or width differs between the two sides.
    {"SELECT qty FROM t_obj UNION SELECT score FROM t_obj"},
    {"SELECT qty FROM t_obj INTERSECT SELECT score FROM t_obj"},
    {"SELECT score FROM t_obj EXCEPT SELECT qty FROM t_obj"},
    {"SELECT grp FROM t_obj UNION ALL SELECT rating FROM t_adv WHERE id < 30"},
    {"SELECT 'ab' FROM t_city UNION SELECT city FROM t_obj"},
    {"SELECT province FROM t_city UNION SELECT city + city FROM t_obj",
     "SELECT province FROM t_city UNION SELECT city || city FROM t_obj"},
    {"SELECT id, qty FROM t_obj WHERE qty > 38 UNION ALL SELECT id, grp FROM t_obj WHERE id < 10 "
     "UNION ALL SELECT id, price FROM t_adv WHERE id < 5 ORDER BY 2, 1",
     nullptr, true},
};

TEST(SqlDifferentialTest, SetOperations) {
  DifferentialDb db;
  Compare(db, kSetOperationCases);
}

// With a memory budget of a few rows every grouping, DISTINCT, set
// operation, sort and hash join goes past it and holds its rows in runs on
// disk, in the session's private folder: still the same rows as SQLite's.
TEST(SqlDifferentialTest, BeyondTheMemoryBudget) {
  DifferentialDb db;
  kvtest::TestDir privateDir;
  db.session.SetPrivateDir(privateDir.Path());
  uint32_t saved = Engine().MaxMemoryResultSize;
  Engine().MaxMemoryResultSize = 2048;
  for (const auto* cases :
       {&kJoinCases, &kMultiWayJoinCases, &kGroupingCases, &kDistinctCases, &kSetOperationCases})
    Compare(db, *cases);
  Engine().MaxMemoryResultSize = saved;
  // Every run is gone with its statement.
  EXPECT_TRUE(db.session.ResultDatabase().TableNames().empty());
}

TEST(SqlDifferentialTest, Expressions) {
  DifferentialDb db;
  Compare(db, {
    {"SELECT id, qty + grp, qty - grp, qty * grp, -qty, score * 2 + 1, score / 4 FROM t_obj"},
    {"SELECT id, qty * 1.5, score - qty, 2 + 3 * qty - (grp - 1) * 2 FROM t_obj"},
    // `/` always divides as floats here; SQLite needs a REAL operand for that.
    {"SELECT id, qty / 4, (qty + 1) / (grp + 1) FROM t_obj WHERE grp IS NULL OR grp <> 6",
     "SELECT id, CAST(qty AS REAL) / 4, CAST(qty + 1 AS REAL) / (grp + 1) FROM t_obj "
     "WHERE grp IS NULL OR grp <> 6"},
    {"SELECT id, qty MOD 7, MOD(qty, 4) FROM t_obj", "SELECT id, qty % 7, qty % 4 FROM t_obj"},
    {"SELECT id, CASE WHEN qty > 20 THEN 'high' WHEN qty > 5 THEN 'mid' ELSE 'low' END FROM t_obj"},
    {"SELECT id, CASE WHEN grp = 1 THEN qty WHEN grp = 2 THEN -qty END FROM t_obj"},
    {"SELECT CASE WHEN score < 0 THEN -1 ELSE 1 END AS sgn, COUNT(*) FROM t_obj GROUP BY sgn"},
    {"SELECT id, COALESCE(qty, grp, -1), COALESCE(score, qty) FROM t_obj"},
    {"SELECT id FROM t_obj WHERE COALESCE(qty, 0) > 10"},
    {"SELECT o.city + '/' + a.site FROM t_obj o JOIN t_adv a ON a.obj_id = o.id",
     "SELECT o.city || '/' || a.site FROM t_obj o JOIN t_adv a ON a.obj_id = o.id"},
    {"SELECT * FROM t_city"},
    // Fields of "*" keep their values, not their rules: the numbers of an
    // AUTOINC field, the NULLs of a NOT NULL one on the outer side of a join.
    {"SELECT * FROM t_city WHERE pop > 100000"},
    {"SELECT c.*, o.id FROM t_obj o LEFT JOIN t_city c ON c.name = o.city"},
    {"SELECT a.*, o.city FROM t_adv a JOIN t_obj o ON o.id = a.obj_id WHERE a.rating > 4"},
    // Results past the 32-bit range, and columns mixing integers and floats.
    {"SELECT id, id * 10000000, 3000000000 + qty, qty * -100000000 FROM t_obj"},
    {"SELECT id, COALESCE(qty, score), COALESCE(grp, score, 0.5) FROM t_obj"},
    {"SELECT id, CASE WHEN grp = 1 THEN qty ELSE score END FROM t_obj"},
    {"SELECT id, CASE WHEN grp = 1 THEN 'x' WHEN grp = 2 THEN 'longer text' ELSE city END FROM t_obj"},
    {"SELECT id, COALESCE(qty, grp), CASE WHEN qty IS NULL THEN NULL ELSE qty + 1 END FROM t_obj"},
    {"SELECT id, 1e3 + qty, 2.5 * 2, -(-qty), +qty FROM t_obj"},
  });
}

}  // namespace
}  // namespace kv::sql
