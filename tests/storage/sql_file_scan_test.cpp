// A SELECT that reads a table larger than its record cache in file order
// reads it past the cache, several runs at a time, and decrypts and copies
// out only the fields the statement reads (the WHERE's first). What it
// finds must be what a read through the cache finds: the same rows, the
// caller's own uncommitted changes, and another session's writes ahead of
// the scan.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs of eight records and a cache of twelve: a scan reads the table of
// a few hundred records past the cache, unless `ThroughTheCache` says the
// cache may take it (its capacity was fixed when the table was opened).
struct SmallRecordCache {
  uint32_t size = Engine().MaxTableDataBufferSize, count = Engine().MaxTableDataBufferCount;
  SmallRecordCache() {
    Engine().MaxTableDataBufferSize = 2048;
    Engine().MaxTableDataBufferCount = 12;
  }
  ~SmallRecordCache() {
    Engine().MaxTableDataBufferSize = size;
    Engine().MaxTableDataBufferCount = count;
  }
};

struct ThroughTheCache {
  uint32_t count = Engine().MaxTableDataBufferCount;
  ThroughTheCache() { Engine().MaxTableDataBufferCount = 1 << 20; }
  ~ThroughTheCache() { Engine().MaxTableDataBufferCount = count; }
};

constexpr int kAdverts = 300;

const char* Site(int i) {
  return i % 7 == 0 ? "x" : i % 3 == 0 ? "jaap" : "funda";
}
std::string Price(int i) {
  return i % 4 == 0 ? "op aanvraag" : "EUR " + std::to_string(1000 * i) + " k.k.";
}

// An encrypted advert table whose fields lie all over its records.
struct ScanDb : SmallRecordCache, kvtest::Fixture {
  Executor exec{*db};

  ScanDb() {
    session.AddPassword("p4ss");
    Run(R"(CREATE TABLE t (Id AUTOINC, Site VARCHAR(20), Price VARCHAR(30), Place VARCHAR(40),
             Street_nr VARCHAR(40), Section VARCHAR(5), "Text" MEMO, Amount INTEGER,
             PRIMARY KEY (Id) ENCRYPTED WITH 'p4ss'))");
    Run("CREATE TABLE u (place VARCHAR(40), PRIMARY KEY (place))");
    Run("INSERT INTO u VALUES ('Delft'); INSERT INTO u VALUES ('Assen')");
    Run("START TRANSACTION");
    const char* places[] = {"Delft", "Zwolle", "Assen", "Gouda", "Breda"};
    for (int i = 1; i <= kAdverts; ++i) {
      std::string section = i % 5 == 0 ? "NULL" : i % 5 == 1 ? "'WONEN'" : "'HUUR'";
      Run("INSERT INTO t (Site, Price, Place, Street_nr, Section, \"Text\", Amount) VALUES ('" +
          std::string(Site(i)) + "', '" + Price(i) + "', '" + places[i % 5] + "', '" +
          (i % 2 ? "Dam " : "Markt ") + std::to_string(i) + "', " + section + ", '" +
          (i % 6 == 0 ? "met tuin" : "met balkon") + "', " + std::to_string(i % 100) + ")");
    }
    Run("COMMIT");
    Run("DELETE FROM t WHERE Id = 4 OR Id = 150 OR Id = 299");
  }

  void Run(const std::string& sql) { exec.Execute(sql, {}); }

  Rows Select(const std::string& sql, const ExecuteOptions& options = {}) {
    StatementResult r = exec.Execute(sql, {}, options);
    EXPECT_TRUE(r.result) << sql;
    if (!r.result) return {};
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    Rows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (auto& f : t.Fields()) row.push_back(f.IsNull() ? "<null>" : f.AsString());
      rows.push_back(row);
    }
    return rows;
  }
};

TEST(SqlFileScanTest, ReadingPastTheCacheFindsWhatTheCacheFinds) {
  ScanDb db;
  const char* statements[] = {
      "select count(*) from t where Price like '%k.k.%' and Site <> 'x'",
      // Columns the WHERE does not read, copied out for the rows that pass.
      "select Id, Place, Street_nr, Amount from t where Site = 'funda' and Section is null",
      "select * from t where Street_nr like 'Dam 1%'",
      "select Site, Amount + 1 from t where Section = 'WONEN' and Amount between 10 and 90",
      "select Id from t where \"Text\" like '%tuin%'",
      "select Place, count(*), sum(Amount) from t where Price like '%k.k.%' group by Place "
      "order by Place",
      // A correlated sub-select reads the scanned row's fields from within.
      "select Id from t where exists (select 1 from u where u.place = t.Place) and Amount > 40",
      "select t.Id, u.place from t, u where t.Place = u.place and t.Amount < 20",
      "select Id, Price from t where Amount > 95 order by Price desc, Id",
  };
  auto compare = [&](const char* when) {
    for (const char* sql : statements) {
      Rows past = db.Select(sql);
      Rows through;
      {
        ThroughTheCache cache;
        through = db.Select(sql);
      }
      EXPECT_FALSE(past.empty()) << sql;
      EXPECT_EQ(past, through) << when << ": " << sql;
    }
  };
  compare("committed");
  EXPECT_EQ(db.Select(statements[0]), (Rows{{"191"}}));

  // Changes of our own transaction that only the cache holds yet.
  db.Run("START TRANSACTION");
  db.Run("UPDATE t SET Price = 'verkocht', Place = 'Assen' WHERE Id = 10 OR Id = 200");
  db.Run("DELETE FROM t WHERE Id = 101");
  db.Run("INSERT INTO t (Site, Price, Place, Amount) VALUES ('funda', '1 k.k.', 'Delft', 50)");
  compare("in a transaction");
  EXPECT_EQ(db.Select(statements[0]), (Rows{{"190"}}));
  db.Run("ROLLBACK");
  EXPECT_EQ(db.Select(statements[0]), (Rows{{"191"}}));
}

TEST(SqlFileScanTest, SeesAnotherSessionsWritesAheadOfTheScan) {
  ScanDb db;
  Session other("other");
  other.AddPassword("p4ss");
  Executor writer(other.OpenDatabase("db", db.dir.Path()));
  // The statement holds its read lock across steps for a few milliseconds:
  // the write is tried again (without waiting) until the scan let go.
  struct NoLockWait {
    uint32_t retries = Engine().LockRetryCount;
    NoLockWait() { Engine().LockRetryCount = 0; }
    ~NoLockWait() { Engine().LockRetryCount = retries; }
  } noWait;
  // Halfway through the scan another session marks the first record
  // (already read) and the last ones (still ahead of the scan).
  ExecuteOptions options;
  bool written = false;
  options.progress = [&](int percent) {
    if (percent >= 50 && !written) {
      try {
        writer.Execute("UPDATE t SET Site = 'y' WHERE Id = 1 OR Id >= 297", {});
        written = true;
      } catch (const EngineError& e) {
        EXPECT_EQ(e.Code(), err::kCannotLockTable);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return true;
  };
  EXPECT_EQ(db.Select("select Id from t where Site = 'y'", options),
            (Rows{{"297"}, {"298"}, {"300"}}));
  EXPECT_TRUE(written);
  EXPECT_EQ(db.Select("select count(*) from t where Site = 'y'"), (Rows{{"4"}}));
}

}  // namespace
}  // namespace kv::sql
