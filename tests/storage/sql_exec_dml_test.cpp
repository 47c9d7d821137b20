// Data changes and data definition through SQL: INSERT, UPDATE, DELETE with
// their row counts, CREATE TABLE with its options as stored in the files,
// indexes, DROP, EMPTY, statement batches and transactions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/execution/executor.h"
#include "table_fixture.h"

namespace kv::sql {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The fixture's database, folder and session come from kvtest::Fixture. The executor is built
// after that base, so *db already exists when it binds to it.
struct SqlDb : kvtest::Fixture {
  Executor exec{*db};

  // Run gives only the number of rows the statement reports as affected.
  int64_t Run(const std::string& sql) { return exec.Execute(sql, {}).rowsAffected; }

  // The result is opened as a table by its database and name, and every field of every row is read
  // as a string, with "<null>" standing for a null so it differs from an empty text.
  Rows Select(const std::string& sql) {
    StatementResult r = exec.Execute(sql, {});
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
};

// CodeOf returns the code of the EngineError that fn raises, or 0 when fn raises nothing. Other
// exceptions pass through.
uint32_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

TEST(SqlExecDmlTest, ChangesReportTheRowsTheyTouched) {
  SqlDb db;
  db.Run(
      "CREATE TABLE t (Id AUTOINC, Name VARCHAR(20) NOT NULL, Kind VARCHAR(10) DEFAULT 'none', "
      "A INTEGER, B INTEGER, PRIMARY KEY (Id))");
  EXPECT_EQ(db.Run("INSERT INTO t (Name, A, B) VALUES ('x', 1, 2)"), 1);
  // A NULL for the AUTOINC field still gets the next number, 2 here.
  EXPECT_EQ(db.Run("INSERT INTO t VALUES (NULL, 'y', 'kind', 3, 4)"), 1);
  // The insert reads t while adding to it, yet reports 2, so only the two rows present at the
  // start are copied.
  EXPECT_EQ(db.Run("INSERT INTO t (Name, A, B) SELECT Name + '2', A * 10, B FROM t"), 2);
  EXPECT_EQ(db.Select("select id, name, kind, a, b from t order by id"),
            (Rows{{"1", "x", "none", "1", "2"},
                  {"2", "y", "kind", "3", "4"},
                  {"3", "x2", "none", "10", "2"},
                  {"4", "y2", "none", "30", "4"}}));

  // Every new value comes from the row as it was: a swap swaps.
  EXPECT_EQ(db.Run("UPDATE t SET A = B, B = A WHERE id <= 2"), 2);
  EXPECT_EQ(db.Select("select a, b from t where id <= 2 order by id"),
            (Rows{{"2", "1"}, {"4", "3"}}));
  // No matching row: 0, which the consistency repair takes as "no object".
  EXPECT_EQ(db.Run("UPDATE t SET Kind='k' WHERE UPPER(name)='NOBODY'"), 0);
  // The subquery yields x2 and y2 (A is 10 and 30), so only x and y are deleted.
  EXPECT_EQ(db.Run("DELETE FROM t WHERE name not in (select name from t where a > 5)"), 2);
  EXPECT_EQ(db.Select("select name from t order by id"), (Rows{{"x2"}, {"y2"}}));

  // Table errors pass through with their own codes.
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO t (A) VALUES (1)"); }), err::kRequired);
  db.Run("CREATE UNIQUE INDEX ByName ON t (Name)");
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO t (Name) VALUES ('x2')"); }), err::kDuplicateKey);
  // Setting every Name to 'x2' runs into the unique index because the other row already has that
  // name.
  EXPECT_EQ(CodeOf([&] { db.Run("UPDATE t SET Name = 'x2'"); }), err::kDuplicateKey);
  // A text in an integer field, an unknown column, and fewer values than columns all give
  // execution errors.
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO t (Name, A) VALUES ('z', 'abc')"); }),
            err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO t (Name, Nosuch) VALUES ('z', 1)"); }),
            err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO t (Name, A) VALUES ('z')"); }), err::kSqlExecution);
  // After all these failures the table still has its two rows.
  EXPECT_EQ(db.Select("select count(*) from t"), (Rows{{"2"}}));

  // EMPTY reports how many rows it removed.
  EXPECT_EQ(db.Run("EMPTY TABLE t"), 2);
  EXPECT_EQ(db.Select("select count(*) from t"), (Rows{{"0"}}));
}

TEST(SqlExecDmlTest, CreateTableStoresEveryOption) {
  SqlDb db;
  db.Run(
      "CREATE TABLE \"Opts\" (\"Key\" VARCHAR(20) DESCRIPTION 'the key', Val_Num FLOAT MINIMUM 0 "
      "MAXIMUM 10, "
      "Code VARCHAR(5) CHARCASE UPPER DEFAULT 'ab', Notes MEMO COMPRESS 6, Amount DECIMAL(10,2), "
      "NOCASE PRIMARY KEY (\"Key\") COMPRESS FULL NOKEYSTATS DESCRIPTION 'Pelagon System table' "
      "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 USER MAJOR VERSION 3 USER MINOR "
      "VERSION 4 "
      "LAST AUTOINC 41)");
  // The options are read back from the files: the header holds the table's settings, index
  // definition 0 holds the primary key's, and the field list holds each column's.
  auto t = db.db->OpenTable("Opts");
  const auto& h = t->Data().Header();
  EXPECT_EQ(h.Description, "Pelagon System table");
  EXPECT_EQ(h.IndexPageSize, 8192);
  EXPECT_EQ(h.BlobBlockSize, 1024);
  EXPECT_EQ(h.UserMajorVersion, 3);
  EXPECT_EQ(h.UserMinorVersion, 4);
  EXPECT_EQ(h.LastAutoIncID, 41);
  const auto& pk = t->Index().Definition(0);
  EXPECT_EQ(pk.KeyCaseInsensitive, 1);
  // COMPRESS FULL appears as KeyCompressionType 3.
  EXPECT_EQ(pk.KeyCompressionType, 3);
  EXPECT_EQ(pk.NoKeyStatistics, 1);
  const auto& f = t->Data().Fields();
  EXPECT_EQ(f[0].Description, "the key");
  EXPECT_EQ(f[1].Minimum, "0");
  EXPECT_EQ(f[1].Maximum, "10");
  EXPECT_EQ(f[2].CharCase, fcUpperCase);
  EXPECT_EQ(f[2].Default, "ab");
  EXPECT_EQ(f[3].Compression, 6);
  EXPECT_EQ(f[4].DataType, ftDecimal);
  EXPECT_EQ(f[4].Decimals, 2);
  // The handle is dropped before more SQL runs against the table.
  t.reset();

  db.Run("INSERT INTO Opts (\"Key\", Val_Num) VALUES ('a', 5)");
  // CHARCASE UPPER is applied to the default as well, so the stored 'ab' reads back as "AB".
  EXPECT_EQ(db.Select("select code from opts"), (Rows{{"AB"}}));
  // 11 is above MAXIMUM 10.
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO Opts (\"Key\", Val_Num) VALUES ('b', 11)"); }),
            err::kAboveMaximum);
  // The primary key is NOCASE, so 'A' counts as a duplicate of 'a'.
  EXPECT_EQ(CodeOf([&] { db.Run("INSERT INTO Opts (\"Key\") VALUES ('A')"); }), err::kDuplicateKey);

  // An existing table: an error, or with IF NOT EXISTS nothing at all.
  EXPECT_EQ(CodeOf([&] { db.Run("CREATE TABLE opts (x INTEGER)"); }), err::kTableExists);
  // IF NOT EXISTS does nothing on an existing table, even when run twice with another layout, and
  // the row stays.
  db.Run("CREATE TABLE IF NOT EXISTS OPTS (x INTEGER)");
  db.Run("CREATE TABLE IF NOT EXISTS OPTS (x INTEGER)");
  EXPECT_EQ(db.Select("select \"key\" from opts"), (Rows{{"a"}}));

  // A LOCALE CODE that is not available, and a DEFAULT that does not fit the type, each raise
  // their own error, and neither leaves a table behind.
  EXPECT_EQ(
      CodeOf([&] { db.Run("CREATE TABLE loc (x INTEGER, PRIMARY KEY (x) LOCALE CODE 1043)"); }),
      err::kLocaleMissing);
  EXPECT_EQ(CodeOf([&] { db.Run("CREATE TABLE bad (x INTEGER DEFAULT 'abc')"); }),
            err::kInvalidConstraint);
  EXPECT_FALSE(db.db->TableExists("loc"));
  EXPECT_FALSE(db.db->TableExists("bad"));
}

TEST(SqlExecDmlTest, TheModelScriptRunsTwiceAsOneBatch) {
  SqlDb db;
  const std::string script = R"(/* SQL-92 Table Creation Script with Engine Extensions */
CREATE TABLE IF NOT EXISTS "kv_system"
(
   "Key" VARCHAR(20),
   "Val_Num" FLOAT,
   "Val_Alpha" VARCHAR(50),
NOCASE PRIMARY KEY ("Key") COMPRESS NONE
DESCRIPTION 'Pelagon System table'
LOCALE CODE 0
USER MAJOR VERSION 1
);
/* SQL-92 Table Creation Script with Engine Extensions */
CREATE TABLE IF NOT EXISTS "norm_trans"
(
   "Id" AUTOINC NOT NULL,
   "Original_Place" VARCHAR(100),
   "Original_Street_nr" VARCHAR(100),
   "Place" VARCHAR(100),
   "Norm_id" LARGEINT,
PRIMARY KEY ("Id") COMPRESS NONE
LOCALE CODE 0
USER MAJOR VERSION 1
);
CREATE UNIQUE NOCASE INDEX IF NOT EXISTS "ByPlaceStreetOriginal" ON "norm_trans" ("Original_Place","Original_Street_nr") COMPRESS NONE;
CREATE NOCASE INDEX IF NOT EXISTS "ByPlaceNorm" ON "norm_trans" ("Place") COMPRESS NONE;
)";
  // The script holds several statements separated by semicolons, with block comments between them.
  db.exec.Execute(script, {});
  db.Run("INSERT INTO norm_trans (Original_Place, Original_Street_nr) VALUES ('Delft', 'Markt 1')");
  // Running the whole script again leaves the existing tables, rows and indexes as they were,
  // because of IF NOT EXISTS.
  db.exec.Execute(script, {});
  EXPECT_EQ(db.Select("select id, original_place from norm_trans"), (Rows{{"1", "Delft"}}));
  auto t = db.db->OpenTable("norm_trans");
  // The two indexes counted are the ones the script made. The slot is expected above 0 because
  // slot 0 holds the primary key.
  EXPECT_EQ(t->Index().IndexCount(), 2);
  int slot = t->Index().FindSlot("ByPlaceStreetOriginal");
  ASSERT_GT(slot, 0);
  EXPECT_EQ(t->Index().Definition(slot).KeyUnique, 1);
  EXPECT_EQ(t->Index().Definition(slot).KeyCaseInsensitive, 1);
  t.reset();
  // The unique index is NOCASE, so the upper-case copy of the first row's values is a duplicate.
  EXPECT_EQ(CodeOf([&] {
              db.Run(
                  "INSERT INTO norm_trans (Original_Place, Original_Street_nr) VALUES ('DELFT', "
                  "'MARKT 1')");
            }),
            err::kDuplicateKey);
}

TEST(SqlExecDmlTest, IndexesAndDrops) {
  SqlDb db;
  db.Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  db.Run("INSERT INTO t VALUES (1, 'x')");
  db.Run("INSERT INTO t VALUES (2, 'x')");
  // A unique index that meets a duplicate is not added.
  EXPECT_EQ(CodeOf([&] { db.Run("CREATE UNIQUE INDEX ByB ON t (b)"); }), err::kDuplicateKey);
  // The failed unique index was not added, so this index may take the same name.
  db.Run("CREATE INDEX ByB ON t (b DESC)");
  // Reusing an index name raises kIndexExists, while IF NOT EXISTS skips the statement silently.
  EXPECT_EQ(CodeOf([&] { db.Run("CREATE INDEX ByB ON t (a)"); }), err::kIndexExists);
  db.Run("CREATE INDEX IF NOT EXISTS ByB ON t (a)");
  // DROP INDEX names the table and the index, and IF EXISTS makes a second drop do nothing.
  db.Run("DROP INDEX t.ByB");
  db.Run("DROP INDEX IF EXISTS t.ByB");
  EXPECT_EQ(db.db->OpenTable("t")->Index().IndexCount(), 0);

  db.Run("DROP TABLE t");
  EXPECT_FALSE(db.db->TableExists("t"));
  db.Run("DROP TABLE IF EXISTS t");
  EXPECT_EQ(CodeOf([&] { db.Run("DROP TABLE t"); }), err::kTableNotFound);
  // A table still open in the session cannot be dropped under it.
  db.Run("CREATE TABLE u (a INTEGER)");
  {
    // A table held open by a TTable in the same session cannot be locked for DROP. Once the scope
    // ends, the DROP below succeeds.
    TTable open(*db.db, "u");
    open.Open();
    EXPECT_EQ(CodeOf([&] { db.Run("DROP TABLE u"); }), err::kCannotLockTable);
  }
  db.Run("DROP TABLE u");

  db.Run("CREATE TABLE \"\\Memory\\Scratch\" (a INTEGER)");
  db.Run("INSERT INTO \"\\Memory\\Scratch\" VALUES (7)");
  EXPECT_EQ(db.Select("select a from \"\\Memory\\scratch\""), (Rows{{"7"}}));
  EXPECT_FALSE(db.db->TableExists("Scratch"));
  db.Run("DROP TABLE \"\\Memory\\Scratch\"");
  EXPECT_FALSE(db.session.MemoryDatabase().TableExists("Scratch"));
}

TEST(SqlExecDmlTest, TransactionsRollBack) {
  SqlDb db;
  db.Run("CREATE TABLE t (a INTEGER)");
  db.Run("INSERT INTO t VALUES (1)");
  // ROLLBACK undoes both the insert and the update of the batch.
  db.exec.Execute("START TRANSACTION; INSERT INTO t VALUES (2); UPDATE t SET a = a + 10; ROLLBACK",
                  {});
  EXPECT_EQ(db.Select("select a from t"), (Rows{{"1"}}));
  db.exec.Execute("START TRANSACTION; INSERT INTO t VALUES (2); COMMIT", {});
  EXPECT_EQ(db.Select("select a from t order by a"), (Rows{{"1"}, {"2"}}));
  // COMMIT outside a transaction raises kNoTransaction.
  EXPECT_EQ(CodeOf([&] { db.Run("COMMIT"); }), err::kNoTransaction);
}

TEST(SqlExecDmlTest, EncryptedTablesOpenForTheCreatingSessionOnly) {
  SqlDb db;
  db.Run("CREATE TABLE secret (a INTEGER, PRIMARY KEY (a) ENCRYPTED WITH 'p4ss')");
  db.Run("INSERT INTO secret VALUES (5)");
  EXPECT_EQ(db.Select("select a from secret"), (Rows{{"5"}}));
  // A second session opening the same folder cannot read the table without the password.
  Session other("other");
  Database& odb = other.OpenDatabase("db", db.dir.Path());
  Executor exec(odb);
  EXPECT_EQ(CodeOf([&] { exec.Execute("select a from secret", {}); }), err::kPasswordRequired);
}

}  // namespace
}  // namespace kv::sql

namespace kv::sql {
namespace {

// t gets Ids 1 and 2, and u starts after LAST AUTOINC 40, so its row gets 41.
TEST(SqlExecDmlTest, AutoIncFunctionsReportTheValuesInsertsAssigned) {
  SqlDb db;
  db.Run("CREATE TABLE t (Id AUTOINC, Name VARCHAR(20), PRIMARY KEY (Id))");
  db.Run("CREATE TABLE u (Id AUTOINC, Name VARCHAR(20), PRIMARY KEY (Id) LAST AUTOINC 40)");
  db.Run("INSERT INTO t (Name) VALUES ('a'); INSERT INTO t (Name) VALUES ('b')");
  db.Run("INSERT INTO u (Name) VALUES ('c')");
  // STATEMENT covers the SQL text being run, SESSION everything before.
  EXPECT_EQ(db.Select("SELECT LASTAUTOINC(STATEMENT), LASTAUTOINC(SESSION), "
                      "IDENT_CURRENT('t'), IDENT_CURRENT('U') FROM t WHERE Id = 1"),
            (Rows{{"0", "41", "2", "41"}}));
  // The INSERT ran earlier in the same SQL text, so STATEMENT reports its value, 3.
  EXPECT_EQ(db.Select("INSERT INTO t (Name) VALUES ('d'); SELECT LASTAUTOINC(statement) FROM u"),
            (Rows{{"3"}}));
  // LASTAUTOINC takes only STATEMENT or SESSION, and IDENT_CURRENT of an unknown table raises
  // kTableNotFound.
  EXPECT_EQ(CodeOf([&] { db.Select("SELECT LASTAUTOINC(Name) FROM t"); }), err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Select("SELECT IDENT_CURRENT('nope') FROM t"); }),
            err::kTableNotFound);
}

TEST(SqlExecDmlTest, RenameTableMovesItsFiles) {
  SqlDb db;
  db.Run("CREATE TABLE t (Id INTEGER, Picture BLOB, PRIMARY KEY (Id))");
  db.Run("INSERT INTO t VALUES (1, 'jpeg')");
  db.Run("CREATE TABLE other (Id INTEGER)");
  // A rename onto an existing table, onto a path that climbs out of the folder, or into the memory
  // database is refused.
  EXPECT_EQ(CodeOf([&] { db.Run("RENAME TABLE t TO other"); }), err::kTableExists);
  EXPECT_EQ(CodeOf([&] { db.Run("RENAME TABLE t TO \"..\\outside\""); }), err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Run("RENAME TABLE t TO \"\\Memory\\t\""); }), err::kSqlExecution);
  {
    // Open elsewhere: its files stay where they are.
    TTable open(*db.db, "t");
    open.Open();
    // Only a nonzero code is required here, not a specific one.
    EXPECT_NE(CodeOf([&] { db.Run("RENAME TABLE t TO moved"); }), 0u);
  }
  db.Run("RENAME TABLE t TO moved");
  EXPECT_FALSE(db.db->TableExists("t"));
  // The blob moved with the table, so the picture reads back under the new name.
  EXPECT_EQ(db.Select("SELECT Id, Picture FROM moved"), (Rows{{"1", "jpeg"}}));
  EXPECT_EQ(CodeOf([&] { db.Run("RENAME TABLE t TO again"); }), err::kTableNotFound);
}

}  // namespace
}  // namespace kv::sql

namespace kv::sql {
namespace {

TEST(SqlExecDmlTest, ExportAndImportDelimitedText) {
  SqlDb db;
  db.Run("CREATE TABLE t (Id INTEGER, Name VARCHAR(30), Found DATE, Note MEMO, Picture BLOB)");
  db.Run("INSERT INTO t VALUES (1, 'Dam 1, Ede', '2024-02-29', 'zegt \"ja\"' + #10 + 'en nee', 'jpeg')");
  db.Run("INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL)");
  // The export reports the two rows it wrote.
  EXPECT_EQ(db.Run("EXPORT TABLE t TO 't.csv' HEADERS"), 2);
  std::ifstream in(db.dir.Path() + "/t.csv", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Names and texts are quoted and each row ends in CRLF. An inner quote is doubled, and a line
  // break inside a quoted text is written as is. The date has no quotes, and null fields and the
  // blob are left empty.
  EXPECT_EQ(text,
            "\"Id\",\"Name\",\"Found\",\"Note\",\"Picture\"\r\n"
            "1,\"Dam 1, Ede\",2024-02-29,\"zegt \"\"ja\"\"\nen nee\",\r\n"
            "2,,,,\r\n");

  // Read back by the header's names into a table whose fields stand in
  // another order; pictures are not part of the text.
  db.Run("CREATE TABLE u (Note MEMO, Name VARCHAR(30), Id INTEGER, Found DATE)");
  // The fields are matched by the header's names, not by position, and empty fields come back as
  // null.
  EXPECT_EQ(db.Run("IMPORT TABLE u FROM 't.csv' HEADERS"), 2);
  EXPECT_EQ(db.Select("SELECT Id, Name, Found, Note FROM u ORDER BY Id"),
            (Rows{{"1", "Dam 1, Ede", "2024-02-29", "zegt \"ja\"\nen nee"},
                  {"2", "<null>", "<null>", "<null>"}}));

  // Here the delimiter is ';', and the SQL literal '''' gives a single quote as the quote
  // character.
  db.Run("EXPORT TABLE t TO 'semi.txt' DELIMITER ';' QUOTE ''''");
  db.Run("EMPTY TABLE t");
  EXPECT_EQ(db.Run("IMPORT TABLE t FROM 'semi.txt' DELIMITER ';' QUOTE ''''"), 2);
  EXPECT_EQ(db.Select("SELECT Name, Note FROM t WHERE Id = 1"),
            (Rows{{"Dam 1, Ede", "zegt \"ja\"\nen nee"}}));

  std::ofstream(db.dir.Path() + "/bad.csv") << "x,y\r\n";
  // A file that t cannot take, a file that does not exist, and an unknown option each give an
  // execution error.
  EXPECT_EQ(CodeOf([&] { db.Run("IMPORT TABLE t FROM 'bad.csv'"); }), err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Run("IMPORT TABLE t FROM 'missing.csv'"); }), err::kSqlExecution);
  EXPECT_EQ(CodeOf([&] { db.Run("EXPORT TABLE t TO 'x.csv' SOMETHING"); }), err::kSqlExecution);
}

// Links someone laid where the export writes (its old temporary name and
// the target itself) are replaced, never written through: the files they
// point at keep their contents, and a failed export leaves nothing beside
// the target.
TEST(SqlExecDmlTest, ExportNeverWritesThroughALink) {
  SqlDb db;
  db.Run("CREATE TABLE t (Id INTEGER, Name VARCHAR(30))");
  db.Run("INSERT INTO t VALUES (1, 'Ede')");
  kvtest::TestDir elsewhere;
  const std::string victim = elsewhere.File("victim");
  std::ofstream(victim) << "keep";
  const std::string target = db.dir.File("t.csv");
  // Both the temporary name (target plus ".tmp") and the target itself point to the file
  // elsewhere.
  ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  EXPECT_EQ(db.Run("EXPORT TABLE t TO 't.csv'"), 1);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read(victim), "keep");
  struct stat st;
  // lstat does not follow links, so this shows the target is now a plain file and not the link.
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Without HEADERS, only the row is written.
  EXPECT_EQ(read(target), "1,\"Ede\"\r\n");

  // Over a folder: the rename fails, and the file written beside goes.
  std::filesystem::create_directory(db.dir.File("sub"));
  // Renaming onto a folder fails, and afterwards no file whose name starts with "sub." may remain
  // in the folder.
  EXPECT_EQ(CodeOf([&] { db.Run("EXPORT TABLE t TO 'sub'"); }), err::kSqlExecution);
  for (const auto& e : std::filesystem::directory_iterator(db.dir.Path()))
    EXPECT_NE(e.path().filename().string().rfind("sub.", 0), 0u) << e.path();
}

}  // namespace
}  // namespace kv::sql
