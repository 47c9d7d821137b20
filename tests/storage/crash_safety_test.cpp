// Crash safety with real processes: a writer (crash_writer.cpp) commits
// transactions into one table and is killed with SIGKILL at 50 moments
// drawn from a fixed seed. After each kill:
//   - the table is verified; when it is not clean, repair (with the index
//     rebuild) must bring it back to a state that verifies clean;
//   - every transaction the writer reported committed must be there: its
//     three rows, each value at least what that transaction wrote, and each
//     committed row's blob intact;
//   - the transaction the kill cut off is absent as a whole: the journal
//     undoes every row of it, so none is left partly present.
// The moments are random, the assertions are not: whatever moment a kill
// hits, the same must hold. What the kills found is printed at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "crash_ledger.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "test_dir.h"

namespace kvtest {
namespace {

struct Row {
  int32_t value;
  std::string payload;
};
using Ledger = std::map<std::pair<int32_t, int32_t>, Row>;

// Starts the writer, lets it run for `delay` after it is ready, kills it,
// and returns the transactions it reported committed.
std::vector<int32_t> RunAndKill(const std::string& dir, std::chrono::microseconds delay) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(KV_CRASH_WRITER, KV_CRASH_WRITER, dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[128];
  std::vector<int32_t> committed;
  bool ready = false;
  while (!ready && std::fgets(line, sizeof line, out))
    ready = std::string(line).rfind("ready", 0) == 0;
  if (ready) std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  while (std::fgets(line, sizeof line, out)) {
    int n;
    if (std::sscanf(line, "committed %d", &n) == 1) committed.push_back(n);
  }
  std::fclose(out);
  EXPECT_TRUE(ready) << "the writer did not start";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the writer ended on its own: " << status;
  return committed;
}

Ledger ReadLedger(kv::Database& db) {
  Ledger out;
  kv::TTable t(db, kLedgerTable);
  t.SetReadOnly(true);
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    out[{t.FieldByName("Txn").AsInteger(), t.FieldByName("Row").AsInteger()}] = {
        t.FieldByName("Value").AsInteger(), t.FieldByName("Payload").AsString()};
  return out;
}

TEST(CrashSafety, CommittedTransactionsSurviveSigkill) {
  TestDir dir;
  {
    kv::Session session("setup");
    kv::TTable(session.OpenDatabase("db", dir.Path()), kLedgerTable).CreateTable(LedgerSpec());
  }
  std::mt19937 rng(20240503);
  std::uniform_int_distribution<int> delayUs(0, 12000);
  std::vector<int32_t> committed;
  int unclean = 0, repaired = 0;
  std::set<std::pair<int32_t, int32_t>> lostBlobs;
  std::map<std::string, int> findings;
  for (int kill = 0; kill < 50; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill + 1));
    auto now = RunAndKill(dir.Path(), std::chrono::microseconds(delayUs(rng)));
    committed.insert(committed.end(), now.begin(), now.end());

    kv::Session session("check");
    kv::Database& db = session.OpenDatabase("db", dir.Path());
    kv::TTable t(db, kLedgerTable);
    std::vector<std::string> log;
    t.OnVerifyLog = [&](const std::string& l) { log.push_back(l); };
    bool clean = false;
    try {
      clean = t.VerifyTable();
      for (size_t i = 1; i + 1 < log.size(); ++i)
        ++findings[log[i].substr(0, log[i].find_first_of("0123456789'"))];
    } catch (const kv::EngineError& e) {
      // A header the kill left behind: verification stops, repair mends it.
      ++findings["verification raised: " + e.Message()];
    }
    if (!clean) {
      ++unclean;
      ASSERT_TRUE(t.RepairTable(true));
      ++repaired;
      log.clear();
      ASSERT_TRUE(t.VerifyTable()) << "not clean after repair";
    }

    Ledger ledger = ReadLedger(db);
    std::map<int32_t, int> rowsOf;
    for (auto& [key, row] : ledger) ++rowsOf[key.first];
    std::string partial;
    for (auto& [txn, n] : rowsOf)
      if (n != kRowsPerTransaction) partial += " " + std::to_string(txn);
    EXPECT_TRUE(partial.empty()) << "transactions partly present:" << partial;
    for (int32_t txn : committed) {
      for (int32_t row = 0; row < kRowsPerTransaction; ++row) {
        auto it = ledger.find({txn, row});
        ASSERT_NE(it, ledger.end()) << "committed row " << txn << "/" << row << " lost";
        EXPECT_GE(it->second.value, txn);
        if (row > 0) {
          EXPECT_EQ(it->second.value, txn);
        }
      }
      if (txn / 2 >= 1) {
        EXPECT_GE(ledger.at({txn / 2, 0}).value, txn) << "update of transaction " << txn << " lost";
      }
    }
    // A committed row's blob is the one its value was written with, never
    // other or no content: new contents go to new blocks and the chain they
    // replace is freed only after the record that pointed to it is written.
    for (int32_t txn : committed)
      for (int32_t row = 0; row < kRowsPerTransaction; ++row) {
        const Row& r = ledger.at({txn, row});
        if (r.payload.empty()) lostBlobs.insert({txn, row});
        EXPECT_EQ(r.payload, LedgerPayload(txn, row, r.value)) << "blob of " << txn << "/" << row;
      }
  }
  ASSERT_FALSE(committed.empty());
  std::printf(
      "[ crash    ] 50 kills, %zu transactions committed, %d tables not clean afterwards, %d "
      "repaired\n",
      committed.size(), unclean, repaired);
  for (auto& [what, n] : findings) std::printf("[ crash    ]   %dx %s\n", n, what.c_str());
  std::printf("[ crash    ] committed rows whose blob repair emptied at some kill: %zu\n",
              lostBlobs.size());
}

}  // namespace
}  // namespace kvtest
