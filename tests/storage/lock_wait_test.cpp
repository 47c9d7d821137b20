// Locks that cannot be had are refused with the engine's lock errors
// instead of being weakened or waited for without end: a transaction needs
// a lock file it may write-lock, and a write waits for a table held by
// another session only as long as the engine's lock retry settings allow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "storage/engine/data_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "storage/engine/shared_table.h"
#include "table_fixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The files of the folder as a user sees them who may write the tables but
// only read the lock file (tests run as root, where file modes would not
// stop the writes).
class ReadOnlyLockFileEnv : public Env {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    if (IsLockFile(path) && mode == OpenMode::kReadWrite) mode = OpenMode::kReadOnly;
    return base_->Open(path, mode);
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  bool Writable(const std::string& path) override {
    return !IsLockFile(path) && base_->Writable(path);
  }
  void Remove(const std::string& path) override { base_->Remove(path); }
  void Rename(const std::string& from, const std::string& to) override { base_->Rename(from, to); }
  void CreateDir(const std::string& path) override { base_->CreateDir(path); }
  std::vector<std::string> ListDir(const std::string& path) override {
    return base_->ListDir(path);
  }

 private:
  static bool IsLockFile(const std::string& path) {
    return fs::path(path).filename() == Engine().LockFileName;
  }
  Env* base_ = Env::Default();
};

uint32_t CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

TEST(LockWaitTest, AReadOnlyLockFileRefusesWhatNeedsItExclusively) {
  kvtest::Fixture fx;
  {
    TTable t(*fx.db, "adverts");
    t.CreateTable(kvtest::AdvertSpec());
  }
  ReadOnlyLockFileEnv env;
  {
    Session reader("reader", &env);
    Database& db = reader.OpenDatabase("db", fx.dir.Path());
    // A shared lock would let other sessions write in the middle of it.
    EXPECT_EQ(CodeOf([&] { db.StartTransaction(); }), err::kLockFileWriteLock);
    EXPECT_FALSE(db.InTransaction());
    // Writes outside a transaction only need the lock file shared.
    TTable t(db, "adverts");
    t.Open();
    kvtest::AddAdvert(t, "Delft", "Markt 1", 100);
    EXPECT_EQ(t.RecordCount(), 1u);
  }
  // Undoing a dead session's transaction needs the lock exclusively too;
  // the journal stays for a session that can take it.
  const fs::path journal = fs::path(fx.dir.Path()) / Engine().TransactionJournalName;
  std::ofstream(journal) << "KVJRNL1\n";
  Session reader("reader", &env);
  EXPECT_EQ(CodeOf([&] { reader.OpenDatabase("db", fx.dir.Path()); }), err::kLockFileWriteLock);
  EXPECT_TRUE(fs::exists(journal));
}

TEST(LockWaitTest, AWriteGivesUpOnATableAnotherSessionHoldsTooLong) {
  struct Settings {
    uint32_t count = Engine().LockRetryCount, wait = Engine().LockWaitTime;
    ~Settings() {
      Engine().LockRetryCount = count;
      Engine().LockWaitTime = wait;
    }
  } restore;
  Engine().LockRetryCount = 3;
  Engine().LockWaitTime = 20;

  kvtest::Fixture fx;
  TTable t(*fx.db, "adverts");
  t.CreateTable(kvtest::AdvertSpec());
  t.Open();
  // Another session in the middle of a write that does not end.
  DataFile holder("adverts");
  holder.Adopt(Env::Default()->Open(fx.db->DataPath("adverts"), OpenMode::kReadWrite));
  ASSERT_TRUE(holder.LockSemaphore(SharedTable::kWriteSemaphore, true, false));

  auto write = std::async(std::launch::async, [&] {
    return CodeOf([&] { kvtest::AddAdvert(t, "Delft", "Markt 1", 100); });
  });
  if (write.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    holder.UnlockSemaphore(SharedTable::kWriteSemaphore);
    write.wait();
    FAIL() << "the write waited for the table without end";
  }
  EXPECT_EQ(write.get(), err::kCannotLockTable);
  holder.UnlockSemaphore(SharedTable::kWriteSemaphore);
  t.Cancel();
  kvtest::AddAdvert(t, "Delft", "Markt 2", 200);
  EXPECT_EQ(t.RecordCount(), 1u);
}

}  // namespace
}  // namespace kv
