// ALTER, OPTIMIZE and RESTORE replace a table's files by new ones. Whatever
// stops them — a SIGKILL before any one change of the folder, a SIGKILL at a
// random moment, a rename or folder sync that fails in the process — the
// next session finds the table whole: it opens, verifies clean and holds
// every row, under its old definition or its new one. A marker of a swap
// is outside input when read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "crash_ledger.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "storage/engine/session.h"
#include "storage/maintenance/database_backup.h"
#include "storage/maintenance/table_restructurer.h"
#include "test_dir.h"

namespace kvtest {
namespace {

namespace fs = std::filesystem;

using Rows = std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, std::string>>;

Rows ReadRows(kv::Database& db) {
  Rows out;
  kv::TTable t(db, kLedgerTable);
  t.SetReadOnly(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    out[{t.FieldByName("Txn").AsInteger(), t.FieldByName("Row").AsInteger()}] = {
        t.FieldByName("Value").AsInteger(), t.FieldByName("Payload").AsString()};
  return out;
}

// A folder whose ledger holds the wide definition in the backup file and
// the narrow one in the table, so ALTER and RESTORE both change it.
struct Pristine {
  TestDir dir;
  Rows rows;
  Pristine() {
    kv::Session session("setup");
    kv::Database& db = session.OpenDatabase("db", dir.Path());
    {
      kv::TTable t(db, kLedgerTable);
      t.CreateTable(WideLedgerSpec());
      t.Open();
      for (int32_t txn = 1; txn <= 12; ++txn)
        for (int32_t row = 0; row < kRowsPerTransaction; ++row) {
          t.Insert();
          t.FieldByName("Txn").SetAsInteger(txn);
          t.FieldByName("Row").SetAsInteger(row);
          t.FieldByName("Value").SetAsInteger(txn);
          t.FieldByName("Payload").SetAsString(LedgerPayload(txn, row, txn));
          t.Post();
        }
    }
    kv::BackupDatabase(db, kLedgerBackup, {kLedgerTable}, "", 0);
    kv::AlterOptions options;
    options.suppressBackups = true;
    kv::RestructureTable(db, kLedgerTable, LedgerSpec(), options);
    rows = ReadRows(db);
  }
  void CopyTo(const std::string& to) const {
    for (const auto& e : fs::directory_iterator(dir.Path()))
      fs::copy_file(e.path(), fs::path(to) / e.path().filename());
  }
};

const Pristine& Folder() {
  static Pristine pristine;
  return pristine;
}

// Files only a swap in progress has: its marker and the old files it moved
// aside.
std::vector<std::string> SwapLeftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension();
    if (ext == ".kvswap" || ext == ".old") out.push_back(e.path().filename());
  }
  return out;
}

// Opens the folder as the next session does and checks the ledger; returns
// how many fields its definition has.
size_t ExpectWhole(const std::string& dir) {
  kv::Session session("check");
  kv::Database& db = session.OpenDatabase("db", dir);
  kv::TTable t(db, kLedgerTable);
  std::string log;
  t.OnVerifyLog = [&](const std::string& line) { log += line + "\n"; };
  EXPECT_TRUE(t.VerifyTable()) << log;
  EXPECT_EQ(ReadRows(db), Folder().rows);
  EXPECT_EQ(SwapLeftovers(dir), std::vector<std::string>{});
  return kv::ReadTableSpec(db, kLedgerTable).fields.size();
}

// Starts the writer with `args`; with a delay, kills it that long after it
// is ready. Returns its wait status; `done` counts the operations it
// reported complete.
int RunWriter(const std::vector<std::string>& args, std::chrono::microseconds delay = {},
              int* done = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{const_cast<char*>(KV_CRASH_SWAP_WRITER)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KV_CRASH_SWAP_WRITER, argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  if (delay.count() > 0) {
    char line[64];
    if (std::fgets(line, sizeof line, out)) std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  char line[64];
  while (std::fgets(line, sizeof line, out))
    if (done && std::string(line).rfind("done", 0) == 0) ++*done;
  std::fclose(out);
  return status;
}

bool Killed(int status) {
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(CrashSwap, AKillBeforeAnyStepOfTheSwapLeavesTheOldOrTheNewTable) {
  const size_t narrow = LedgerSpec().fields.size(), wide = WideLedgerSpec().fields.size();
  for (const char* op : {"alter", "optimize", "restore"}) {
    std::map<size_t, int> seen;  // fields of the definition found -> times
    int step = 1;
    for (;; ++step) {
      SCOPED_TRACE(std::string(op) + ", killed before step " + std::to_string(step));
      ASSERT_LT(step, 80) << "the operation never ends";
      TestDir dir;
      Folder().CopyTo(dir.Path());
      int status = RunWriter({dir.Path(), op, std::to_string(step)});
      ASSERT_TRUE(Killed(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      size_t fields = ExpectWhole(dir.Path());
      if (::testing::Test::HasFailure()) return;
      ++seen[fields];
      if (!Killed(status)) break;
    }
    // Kills early and late in the run found the old and the new table.
    if (std::string(op) != "optimize") {
      EXPECT_GT(seen[narrow], 0) << op;
      EXPECT_GT(seen[wide], 0) << op;
    }
  }
}

TEST(CrashSwap, KillsAtRandomMomentsLeaveWholeTables) {
  TestDir dir;
  Folder().CopyTo(dir.Path());
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delayUs(1, 300000);
  int done = 0;
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill + 1));
    int status = RunWriter({dir.Path(), "cycle"}, std::chrono::microseconds(delayUs(rng)), &done);
    ASSERT_TRUE(Killed(status)) << "the writer ended on its own: " << status;
    ExpectWhole(dir.Path());
    if (::testing::Test::HasFailure()) return;
  }
  std::printf("[ crash    ] 20 kills, %d operations completed before them\n", done);
}

// The folder, with the N-th rename or folder sync failing.
class FailingEnv : public kv::Env {
 public:
  explicit FailingEnv(long failAt) : failAt_(failAt) {}
  bool Failed() const { return failed_; }
  std::unique_ptr<kv::File> Open(const std::string& path, kv::OpenMode mode) override {
    return base_->Open(path, mode);
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  bool Writable(const std::string& path) override { return base_->Writable(path); }
  void Remove(const std::string& path) override { base_->Remove(path); }
  void Rename(const std::string& from, const std::string& to) override {
    Step(from);
    base_->Rename(from, to);
  }
  void CreateDir(const std::string& path) override { base_->CreateDir(path); }
  std::vector<std::string> ListDir(const std::string& path) override {
    return base_->ListDir(path);
  }
  void SyncDir(const std::string& path) override {
    Step(path);
    base_->SyncDir(path);
  }

 private:
  void Step(const std::string& path) {
    if (++steps_ != failAt_) return;
    failed_ = true;
    throw kv::EngineError(kv::err::kWriteError, {path});
  }
  kv::Env* base_ = kv::Env::Default();
  long failAt_;
  long steps_ = 0;
  bool failed_ = false;
};

TEST(CrashSwap, AFailedRenameOrFolderSyncLeavesTheOldOrTheNewTable) {
  const size_t wide = WideLedgerSpec().fields.size();
  for (const char* op : {"alter", "restore"}) {
    for (long failAt = 1;; ++failAt) {
      SCOPED_TRACE(std::string(op) + ", failing call " + std::to_string(failAt));
      ASSERT_LT(failAt, 40) << "the operation never ends";
      TestDir dir;
      Folder().CopyTo(dir.Path());
      FailingEnv env(failAt);
      bool raised = false;
      {
        kv::Session session("swapper", &env);
        kv::Database& db = session.OpenDatabase("db", dir.Path());
        try {
          if (std::string(op) == "alter")
            kv::RestructureTable(db, kLedgerTable, WideLedgerSpec());
          else
            kv::RestoreDatabase(db, kLedgerBackup, {kLedgerTable});
        } catch (const kv::EngineError& e) {
          raised = true;
          EXPECT_EQ(e.Code(), kv::err::kWriteError);
        }
      }
      // Only a sync after the marker is gone may fail unreported: the swap
      // is complete by then.
      if (raised) {
        EXPECT_TRUE(env.Failed());
      }
      size_t fields = ExpectWhole(dir.Path());
      // A failure before the new data file took its name leaves the old
      // table; success, the new one.
      if (!raised) {
        EXPECT_EQ(fields, wide);
      }
      if (::testing::Test::HasFailure()) return;
      if (!env.Failed()) break;
    }
  }
}

// A marker written byte by byte: magic, nonce, entry count, names
// (current, fresh, aside) and the checksum.
std::string Marker(const std::vector<std::array<std::string, 3>>& entries) {
  std::string m = "KVSWAP1\n" + std::string(16, 'n');
  m.push_back(char(entries.size()));
  for (auto& e : entries)
    for (auto& name : e) {
      m.push_back(char(name.size()));
      m.push_back(char(name.size() >> 8));
      m += name;
    }
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data()), uInt(m.size())));
  for (int i = 0; i < 4; ++i) m.push_back(char(crc >> (8 * i)));
  return m;
}

TEST(CrashSwap, AMarkerIsReadAsOutsideInput) {
  const std::string dat = std::string(kLedgerTable) + ".dat";
  const std::string idx = std::string(kLedgerTable) + ".idx";
  // Would move the index aside and put "evil.idx" in its place.
  const std::string whole = Marker({{idx, "evil.idx", idx + ".old"}, {dat, "evil.dat", ""}});
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t error;  // on opening the table; 0: it opens, unchanged
    bool markerStays;
  } cases[] = {
      {"a marker cut short while it was written", whole.substr(0, whole.size() - 6), 0, false},
      {"a marker cut before its first byte", "", 0, false},
      {"a file of another program under the name", "not a marker at all", 0, true},
      {"a name outside the folder", Marker({{"../" + idx, "x.idx", ""}, {dat, "x.dat", ""}}),
       kv::err::kHeaderCorrupt, true},
      {"a file of another table", Marker({{"other.idx", "x.idx", ""}, {dat, "x.dat", ""}}),
       kv::err::kHeaderCorrupt, true},
      {"an aside name of its own", Marker({{idx, "x.idx", "keep.me"}, {dat, "x.dat", ""}}),
       kv::err::kHeaderCorrupt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    Folder().CopyTo(dir.Path());
    for (const char* evil : {"evil.idx", "evil.dat"}) std::ofstream(dir.File(evil)) << "evil";
    const std::string marker = dir.File(std::string(kLedgerTable) + ".kvswap");
    std::ofstream(marker, std::ios::binary) << c.bytes;
    const auto indexBefore = fs::file_size(dir.File(idx));
    {
      kv::Session session("next");
      kv::Database& db = session.OpenDatabase("db", dir.Path());
      kv::TTable t(db, kLedgerTable);
      uint32_t code = 0;
      try {
        t.Open();
      } catch (const kv::EngineError& e) {
        code = e.Code();
      }
      EXPECT_EQ(code, c.error);
    }
    EXPECT_EQ(fs::exists(marker), c.markerStays);
    EXPECT_EQ(fs::file_size(dir.File(idx)), indexBefore);
    EXPECT_TRUE(fs::exists(dir.File("evil.idx")) && fs::exists(dir.File("evil.dat")));
  }
}

}  // namespace
}  // namespace kvtest
