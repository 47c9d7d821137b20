// A table the session closed stays open with its caches, without its locks,
// so that opening it again reads nothing it already had. Meanwhile others
// may do anything to it; opening it again must show the table as it is
// now, never what the caches remember. And a statement keeps the read lock
// its first disk read took only while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/dataset/query.h"
#include "storage/dataset/table.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "table_fixture.h"

namespace kv {
namespace {

using kvtest::AddAdvert;
using kvtest::AdvertSpec;
namespace fs = std::filesystem;

// The real files, with every byte read counted.
class CountingEnv : public Env {
 public:
  uint64_t bytesRead = 0;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    return std::make_unique<CountingFile>(*this, base_->Open(path, mode));
  }
  bool Exists(const std::string& p) override { return base_->Exists(p); }
  bool Writable(const std::string& p) override { return base_->Writable(p); }
  void Remove(const std::string& p) override { base_->Remove(p); }
  void Rename(const std::string& a, const std::string& b) override { base_->Rename(a, b); }
  void CreateDir(const std::string& p) override { base_->CreateDir(p); }
  std::vector<std::string> ListDir(const std::string& p) override { return base_->ListDir(p); }
  std::optional<FileVersion> VersionAt(const std::string& p) override {
    return base_->VersionAt(p);
  }

 private:
  class CountingFile : public File {
   public:
    CountingFile(CountingEnv& env, std::unique_ptr<File> f)
        : File(f->Path()), env_(env), f_(std::move(f)) {}
    size_t ReadSome(uint64_t offset, void* buf, size_t n) override {
      size_t got = f_->ReadSome(offset, buf, n);
      env_.bytesRead += got;
      return got;
    }
    uint64_t Size() override { return f_->Size(); }
    void Sync() override { f_->Sync(); }
    bool ReadOnly() const override { return f_->ReadOnly(); }
    bool Lock(uint64_t o, uint64_t l, bool x, bool w) override { return f_->Lock(o, l, x, w); }
    void Unlock(uint64_t o, uint64_t l) override { f_->Unlock(o, l); }
    std::optional<FileVersion> Version() override { return f_->Version(); }

   protected:
    bool DoWrite(uint64_t o, const void* b, size_t n) override {
      f_->WriteAt(o, b, n);
      return true;
    }
    bool DoTruncate(uint64_t s) override {
      f_->Truncate(s);
      return true;
    }

   private:
    CountingEnv& env_;
    std::unique_ptr<File> f_;
  };
  Env* base_ = Env::Default();
};

// Every row of the table in primary key order, one string per row.
std::vector<std::string> Rows(Database& db, const std::string& table = "adverts") {
  TTable t(db, table);
  t.Open();
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (auto& f : t.Fields()) row += f.AsString() + "|";
    rows.push_back(row);
  }
  return rows;
}

void Exec(Database& db, const std::string& sql) {
  TQuery q(db);
  q.SetSQL(sql);
  q.ExecSQL();
}

void Fill(Database& db, const std::string& table, int rows, int priceBase,
          const std::string& password = "", size_t textLength = 300) {
  TTable t(db, table);
  t.CreateTable(AdvertSpec(password));
  t.Open();
  for (int i = 0; i < rows; ++i)
    AddAdvert(t, "Place" + std::to_string(i % 7), "Street " + std::to_string(i), priceBase + i,
              std::string(textLength, char('a' + i % 26)));
}

TEST(ParkedTableTest, OpeningAClosedTableAgainReadsFromItsCaches) {
  kvtest::TestDir dir;
  CountingEnv env;
  Session session("test", &env);
  Database& db = session.OpenDatabase("db", dir.Path());
  // No texts: blobs are read past the caches by design.
  Fill(db, "adverts", 300, 1000, "", 0);
  auto first = Rows(db);
  uint64_t before = env.bytesRead;
  EXPECT_EQ(Rows(db), first);
  uint64_t again = env.bytesRead - before;
  // Only headers and stamps are read to see that nothing changed.
  EXPECT_LT(again, 8192u) << "the second read of the table read " << again << " bytes";
}

// What another session does to the table while ours has it parked; ours
// must then see the table as that session left it.
struct Meanwhile {
  const char* name;
  std::function<void(Database& other, const std::string& folder)> act;
};

TEST(ParkedTableTest, OpeningItAgainShowsWhatOthersDidMeanwhile) {
  const Meanwhile cases[] = {
      {"a row added",
       [](Database& o, const std::string&) {
         TTable t(o, "adverts");
         t.Open();
         AddAdvert(t, "Elsewhere", "New 1", 7);
       }},
      {"a price changed by SQL",
       [](Database& o, const std::string&) {
         Exec(o, "UPDATE adverts SET Price = 5 WHERE Id = 3");
       }},
      {"the table emptied",
       [](Database& o, const std::string&) { Exec(o, "EMPTY TABLE adverts"); }},
      // Needs the table exclusively: the parked table must not hold it open.
      {"a field added",
       [](Database& o, const std::string&) { Exec(o, "ALTER TABLE adverts ADD Extra INTEGER"); }},
      {"dropped and made again with other rows",
       [](Database& o, const std::string&) {
         Exec(o, "DROP TABLE adverts");
         Fill(o, "adverts", 20, 50000);
       }},
      // A twin with the very same history (so the same header stamps) but
      // other prices, copied over the files in place.
      {"its files overwritten in place by a twin's",
       [](Database& o, const std::string& folder) {
         Fill(o, "twin", 40, 90000);
         for (const char* ext : {".dat", ".idx", ".blb"})
           fs::copy_file(fs::path(folder) / (std::string("twin") + ext),
                         fs::path(folder) / (std::string("adverts") + ext),
                         fs::copy_options::overwrite_existing);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    Session ours("ours");
    Database& db = ours.OpenDatabase("db", dir.Path());
    Fill(db, "adverts", 40, 1000);
    auto parked = Rows(db);
    {
      Session other("other");
      c.act(other.OpenDatabase("db", dir.Path()), dir.Path());
    }
    Session fresh("fresh");
    auto now = Rows(fresh.OpenDatabase("db", dir.Path()));
    ASSERT_NE(now, parked);
    EXPECT_EQ(Rows(db), now);
  }
}

TEST(ParkedTableTest, AForgottenPasswordKeepsTheTableClosed) {
  kvtest::TestDir dir;
  Session session("test");
  Database& db = session.OpenDatabase("db", dir.Path());
  session.AddPassword("geheim");
  Fill(db, "adverts", 10, 1000, "geheim");
  ASSERT_EQ(Rows(db).size(), 10u);
  session.RemovePassword("geheim");
  try {
    Rows(db);
    ADD_FAILURE() << "the table opened without its password";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kPasswordRequired) << e.Message();
  }
}

TEST(ParkedTableTest, AStatementLetsGoOfItsReadLockWhenItEnds) {
  kvtest::TestDir dir;
  Session ours("ours");
  Database& db = ours.OpenDatabase("db", dir.Path());
  Fill(db, "adverts", 200, 1000);
  Session other("other");
  Database& otherDb = other.OpenDatabase("db", dir.Path());
  TTable writer(otherDb, "adverts");
  writer.Open();
  // No waiting: a lock still held makes the write fail at once.
  uint32_t retries = Engine().LockRetryCount;
  Engine().LockRetryCount = 0;
  struct Restore {
    uint32_t n;
    ~Restore() { Engine().LockRetryCount = n; }
  } restore{retries};
  // Our session keeps the table open, so only the statement's end can
  // give the lock back.
  TTable reader(db, "adverts");
  reader.Open();
  for (int round = 0; round < 3; ++round) {
    TQuery q(db);
    q.SetSQL("SELECT Place, SUM(Price) FROM adverts WHERE Text LIKE '%b%' GROUP BY Place");
    q.Open();
    EXPECT_GT(q.RecordCount(), 0u);
    EXPECT_NO_THROW(AddAdvert(writer, "Writer", "W " + std::to_string(round), round));
    // A write in the same script takes the lock whole and gives it back.
    Exec(db, "SELECT COUNT(*) FROM adverts; UPDATE adverts SET Price = Price + 1 WHERE Id = 1");
    EXPECT_NO_THROW(AddAdvert(writer, "Writer", "X " + std::to_string(round), round));
  }
  EXPECT_EQ(Rows(db).size(), 206u);
}

}  // namespace
}  // namespace kv
