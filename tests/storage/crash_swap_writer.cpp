// A maintenance process for the swap crash test:
//   crash_swap_writer DIR alter|optimize|restore STEP
// runs the operation once on the ledger table of DIR and kills itself with
// SIGKILL just before its STEP-th change of the folder (a file created,
// renamed or removed, or the folder synced); it exits 0 when the operation
// ended before that step.
//   crash_swap_writer DIR cycle
// runs ALTER, OPTIMIZE and RESTORE one after the other until the test
// kills it, printing "done N" after each.
// ALTER switches the table between the two ledger definitions
// (crash_ledger.h); RESTORE reads the backup file "ledger.kvb" the test made.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash_ledger.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/maintenance/database_backup.h"
#include "storage/maintenance/table_restructurer.h"

namespace {

// Counts the folder changes once armed and dies before the chosen one.
class KillingEnv : public kv::Env {
 public:
  explicit KillingEnv(kv::Env* base) : base_(base) {}
  void Arm(long step) { killAt_ = step; }

  std::unique_ptr<kv::File> Open(const std::string& path, kv::OpenMode mode) override {
    if (mode == kv::OpenMode::kCreateNew) Step();
    return base_->Open(path, mode);
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  bool Writable(const std::string& path) override { return base_->Writable(path); }
  void Remove(const std::string& path) override {
    Step();
    base_->Remove(path);
  }
  void Rename(const std::string& from, const std::string& to) override {
    Step();
    base_->Rename(from, to);
  }
  void CreateDir(const std::string& path) override { base_->CreateDir(path); }
  std::vector<std::string> ListDir(const std::string& path) override {
    return base_->ListDir(path);
  }
  void SyncDir(const std::string& path) override {
    Step();
    base_->SyncDir(path);
  }

 private:
  void Step() {
    if (killAt_ > 0 && ++steps_ == killAt_) kill(getpid(), SIGKILL);
  }
  kv::Env* base_;
  long killAt_ = 0;
  long steps_ = 0;
};

void RunOnce(kv::Database& db, const std::string& op) {
  if (op == "alter") {
    size_t fields = kv::ReadTableSpec(db, kvtest::kLedgerTable).fields.size();
    bool wide = fields == kvtest::WideLedgerSpec().fields.size();
    kv::RestructureTable(db, kvtest::kLedgerTable,
                         wide ? kvtest::LedgerSpec() : kvtest::WideLedgerSpec());
  } else if (op == "optimize") {
    kv::OptimizeTable(db, kvtest::kLedgerTable);
  } else if (op == "restore") {
    kv::RestoreDatabase(db, kvtest::kLedgerBackup, {kvtest::kLedgerTable});
  } else {
    throw std::runtime_error("unknown operation " + op);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: crash_swap_writer DIR alter|optimize|restore STEP | cycle\n");
    return 2;
  }
  try {
    KillingEnv env(kv::Env::Default());
    kv::Session session("swapper", &env);
    kv::Database& db = session.OpenDatabase("db", argv[1]);
    const std::string op = argv[2];
    if (op != "cycle") {
      env.Arm(argc == 4 ? std::atol(argv[3]) : 0);
      RunOnce(db, op);
      return 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const char* ops[] = {"alter", "optimize", "restore"};
    for (long n = 0;; ++n) {
      RunOnce(db, ops[n % 3]);
      std::printf("done %ld\n", n);
      std::fflush(stdout);
    }
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "%s\n", e.Display().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
