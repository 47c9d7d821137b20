// Every kind of write the program does, failed at each of its writes,
// syncs and renames in turn (and with the disk running full): the call must
// raise an engine error, and the tables must afterwards verify and hold
// either all of the old rows or all of the new ones. The same session must
// go on working, so the caches may not keep what never reached the disk.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_env.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/session.h"
#include "storage/sql/execution/executor.h"

namespace kvtest {
namespace {

using kv::Database;
using kv::EngineError;
using kv::Session;
using kv::TTable;
using kv::sql::Executor;

constexpr char kFolder[] = "/db";

struct Case {
  const char* name;
  // Brings a fresh database to the state before the write.
  std::vector<std::string> setup;
  // The write itself; statements run one after the other.
  std::vector<std::string> write;
  // A write through the dataset layer instead of SQL, when set.
  std::function<void(Database&)> post;
};

// The edit of a row with a new, larger picture, posted as the program's
// windows post their edits.
void PostAnEdit(Database& db) {
  TTable t(db, "t");
  t.Open();
  ASSERT_TRUE(t.Locate("Id", {"5"}));
  t.Edit();
  t.FieldByName("Name").SetAsString("bewerkt");
  t.FieldByName("Pic").SetAsBytes(std::vector<uint8_t>(9000, 'e'));
  t.Post();
}

const std::vector<std::string> kTable = {
    "CREATE TABLE t (Id INTEGER, Name VARCHAR(20), Price INTEGER, Pic BLOB, "
    "PRIMARY KEY (Id))",
    "CREATE INDEX ByName ON t (Name)",
};

std::vector<std::string> Rows(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i)
    out.push_back("INSERT INTO t VALUES (" + std::to_string(i) + ", 'naam " +
                  std::to_string(i % 5) + "', " + std::to_string(1000 * i) + ", REPEAT('p" +
                  std::to_string(i) + "', 300))");
  return out;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Case> Cases() {
  auto base = Join({kTable, Rows(1, 12)});
  return {
      {"insert", base, {"INSERT INTO t VALUES (100, 'nieuw', 1, REPEAT('n', 5000))"}},
      {"update with a bigger blob",
       base,
       {"UPDATE t SET Price = 7, Pic = REPEAT('u', 20000) WHERE Id = 3"}},
      {"delete", base, {"DELETE FROM t WHERE Id = 4"}},
      {"empty table", base, {"EMPTY TABLE t"}},
      {"create table",
       base,
       {"CREATE TABLE u (A INTEGER, B VARCHAR(10), C MEMO, PRIMARY KEY (A))"}},
      {"create index", base, {"CREATE INDEX ByPrice ON t (Price)"}},
      {"alter table", base, {"ALTER TABLE t ADD Extra INTEGER"}},
      {"optimize", base, {"OPTIMIZE TABLE t"}},
      {"repair", base, {"REPAIR TABLE t"}},
      {"backup", base, {"BACKUP DATABASE TO 'kopie.bkp'"}},
      {"restore",
       Join({base,
             {"BACKUP DATABASE TO 'kopie.bkp'", "DELETE FROM t WHERE Id > 6",
              "INSERT INTO t VALUES (50, 'later', 5, REPEAT('l', 900))"}}),
       {"RESTORE DATABASE FROM 'kopie.bkp'"}},
      {"transaction",
       base,
       {"START TRANSACTION", "INSERT INTO t VALUES (200, 'tx', 2, REPEAT('t', 7000))",
        "UPDATE t SET Name = 'gewijzigd' WHERE Id < 6", "DELETE FROM t WHERE Id = 9", "COMMIT"}},
      {"dataset post", base, {}, PostAnEdit},
  };
}

// The copies repair, optimise and alter keep of a table's files.
const std::map<std::string, std::string> kBackupOf = {
    {".dbk", ".dat"}, {".ibk", ".idx"}, {".bbk", ".blb"}};

bool IsBackupCopy(const std::string& name) {
  return name.size() > 4 && kBackupOf.count(name.substr(name.size() - 4));
}

std::string FileBytes(kv::Env& env, const std::string& path) {
  if (!env.Exists(path)) return "<none>";
  auto f = env.Open(path, kv::OpenMode::kReadOnly);
  std::string bytes(f->Size(), '\0');
  f->ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// What a database holds: the tables with their fields, indexes and rows
// (every field, read through the primary index; blobs as size and hash),
// and every other file by name (a backup, or what a failure left behind).
std::string Snapshot(Database& db) {
  std::string out;
  for (auto& name : db.GetEnv()->ListDir(db.Directory())) {
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext != ".dat" && ext != ".idx" && ext != ".blb" && !IsBackupCopy(name) &&
        name != "engine.lck")
      out += "file " + name + "\n";
  }
  for (auto& name : db.TableNames()) {
    out += "table " + name + "\n";
    TTable t(db, name);
    for (auto& ix : t.ReadDefinition().indexes) out += "index " + ix.name + "\n";
    t.SetReadOnly(true);
    t.Open();
    for (auto& f : t.Fields()) out += f.FieldName() + ";";
    out += "\n";
    for (t.First(); !t.Eof(); t.Next()) {
      for (auto& f : t.Fields()) {
        std::string value = f.IsNull() ? "<null>" : f.AsString();
        if (f.Definition().IsBlob())
          value =
              std::to_string(value.size()) + "#" + std::to_string(std::hash<std::string>()(value));
        out += value + "|";
      }
      out += "\n";
    }
  }
  return out;
}

bool VerifiesClean(Database& db, std::string& why) {
  for (auto& name : db.TableNames()) {
    TTable t(db, name);
    std::string log;
    t.OnVerifyLog = [&](const std::string& line) { log += line + "\n"; };
    if (!t.VerifyTable()) {
      why = name + ":\n" + log;
      return false;
    }
  }
  return true;
}

void RunAll(Executor& exec, const std::vector<std::string>& statements) {
  for (auto& sql : statements) exec.Execute(sql, {});
}

void RunWrite(const Case& c, Database& db, Executor& exec) {
  if (c.post)
    c.post(db);
  else
    RunAll(exec, c.write);
}

// The database after the setup alone, and after setup and write.
struct Outcomes {
  std::string before, after;
};

Outcomes Expected(const Case& c) {
  Outcomes out;
  FaultEnv env;
  Session session("expected", &env);
  Database& db = session.OpenDatabase("db", kFolder);
  Executor exec(db);
  RunAll(exec, c.setup);
  out.before = Snapshot(db);
  RunWrite(c, db, exec);
  out.after = Snapshot(db);
  return out;
}

// Runs the write once with the n-th step of `fault` failing. Returns false
// once the write has fewer than n such steps (the fault never fired).
bool TryOnce(const Case& c, Fault fault, int n, const Outcomes& expected);

// TryOnce, with an error from the checks after the write reported as a failure of this case.
bool TryCase(const Case& c, Fault fault, int n, const Outcomes& expected) {
  try {
    return TryOnce(c, fault, n, expected);
  } catch (const std::exception& e) {
    ADD_FAILURE() << c.name << ", " << FaultName(fault) << " at step " << n << ": " << e.what();
    return false;
  }
}

bool TryOnce(const Case& c, Fault fault, int n, const Outcomes& expected) {
  SCOPED_TRACE(std::string(c.name) + ", " + FaultName(fault) + " at step " + std::to_string(n));
  FaultEnv env;
  {
    Session session("w", &env);
    Database& db = session.OpenDatabase("db", kFolder);
    Executor exec(db);
    RunAll(exec, c.setup);
    std::map<std::string, std::string> tableFiles;
    for (const char* ext : {".dat", ".idx", ".blb"})
      tableFiles[ext] = FileBytes(env, std::string(kFolder) + "/t" + ext);
    env.Arm(fault, n);
    bool failed = false;
    try {
      RunWrite(c, db, exec);
    } catch (const EngineError&) {
      failed = true;
      env.Disarm();
      // What the caller of a failed transaction does.
      if (db.InTransaction()) exec.Execute("ROLLBACK", {});
    }
    env.Disarm();
    if (!env.Fired()) {
      EXPECT_FALSE(failed);
      return false;
    }
    std::string now = Snapshot(db);
    if (failed)
      EXPECT_TRUE(now == expected.before || now == expected.after) << now;
    else
      EXPECT_EQ(now, expected.after);
    // A backup copy left behind is a whole copy of the file before the write.
    for (auto& name : env.ListDir(kFolder))
      if (IsBackupCopy(name))
        EXPECT_TRUE(FileBytes(env, std::string(kFolder) + "/" + name) ==
                    tableFiles[kBackupOf.at(name.substr(name.size() - 4))])
            << name;
    // The session goes on: a later write lands and is seen by others.
    exec.Execute("INSERT INTO t VALUES (999, 'daarna', 9, REPEAT('d', 2500))", {});
  }
  Session fresh("check", &env);
  Database& db = fresh.OpenDatabase("db", kFolder);
  std::string why;
  EXPECT_TRUE(VerifiesClean(db, why)) << why;
  Executor exec(db);
  exec.Execute("DELETE FROM t WHERE Id = 999", {});
  std::string now = Snapshot(db);
  EXPECT_TRUE(now == expected.before || now == expected.after) << now;
  return true;
}

TEST(WriteFailure, EveryWriteIsWholeOrAbsentAfterAFailureAtAnyStep) {
  for (const Case& c : Cases()) {
    Outcomes expected = Expected(c);
    for (Fault fault : {Fault::kFailWrite, Fault::kShortWrite, Fault::kFailSync, Fault::kFailRename,
                        Fault::kDiskFull}) {
      // The first failing step of each write and fault is enough to read.
      int failuresBefore =
          ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      for (int n = 1; TryCase(c, fault, n, expected); ++n)
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() !=
            failuresBefore)
          break;
    }
  }
}

TEST(WriteFailure, AFailedCreateLeavesNoFileBehind) {
  FaultEnv env;
  Session session("c", &env);
  Database& db = session.OpenDatabase("db", kFolder);
  Executor exec(db);
  // A definition error, and a disk that fills while the files are written.
  EXPECT_THROW(exec.Execute("CREATE TABLE bad (A INTEGER, A VARCHAR(5))", {}), EngineError);
  env.Arm(Fault::kDiskFull, 3);
  EXPECT_THROW(exec.Execute("CREATE TABLE t (A INTEGER, B MEMO, PRIMARY KEY (A))", {}),
               EngineError);
  env.Disarm();
  for (auto& name : env.ListDir(kFolder)) EXPECT_EQ(name, "engine.lck");
  exec.Execute("CREATE TABLE bad (A INTEGER, PRIMARY KEY (A))", {});
  exec.Execute("CREATE TABLE t (A INTEGER, B MEMO, PRIMARY KEY (A))", {});
  exec.Execute("INSERT INTO t VALUES (1, 'x')", {});
  EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"bad", "t"}));
}

TEST(WriteFailure, AWriteThatFailsInATransactionLeavesOnlyRollback) {
  // A small blob cache writes blocks back while the blob is still being
  // stored, so the disk can fill in the middle of the insert.
  const uint32_t savedCount = kv::Engine().MaxTableBlobBufferCount;
  kv::Engine().MaxTableBlobBufferCount = 4;
  struct Restore {
    uint32_t count;
    ~Restore() { kv::Engine().MaxTableBlobBufferCount = count; }
  } restore{savedCount};
  FaultEnv env;
  Session session("tx", &env);
  Database& db = session.OpenDatabase("db", kFolder);
  Executor exec(db);
  RunAll(exec, Join({kTable, Rows(1, 3)}));
  std::string before = Snapshot(db);
  exec.Execute("START TRANSACTION", {});
  exec.Execute("INSERT INTO t VALUES (10, 'a', 1, NULL)", {});
  // A refusal before anything changed leaves the transaction usable.
  EXPECT_THROW(exec.Execute("INSERT INTO t VALUES (10, 'b', 1, NULL)", {}), EngineError);
  exec.Execute("COMMIT", {});
  EXPECT_NE(Snapshot(db), before);
  before = Snapshot(db);

  // A failure half-way through a write (here while the cache writes back
  // a large blob) leaves the transaction able only to roll back.
  exec.Execute("START TRANSACTION", {});
  env.Arm(Fault::kDiskFull, 1);
  EXPECT_THROW(exec.Execute("INSERT INTO t VALUES (11, 'b', 1, REPEAT('z', 4000000))", {}),
               EngineError);
  env.Disarm();
  try {
    exec.Execute("COMMIT", {});
    ADD_FAILURE() << "commit after a half-done write";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), kv::err::kTransactionFailed);
  }
  exec.Execute("ROLLBACK", {});
  EXPECT_EQ(Snapshot(db), before);
}

}  // namespace
}  // namespace kvtest
