// A writer process for the crash test: crash_writer DIR. It continues the
// ledger table of DIR (made by the test) with one transaction after the
// other, each inserting three rows and updating an older row with its blob,
// and prints "committed N" once Commit has returned for transaction N. The
// test kills it with SIGKILL whenever it likes; nothing here cleans up.
#include <cstdio>
#include <string>

#include "crash_ledger.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crash_writer DIR\n");
    return 2;
  }
  try {
    kv::Session session("writer");
    kv::Database& db = session.OpenDatabase("db", argv[1]);
    kv::TTable t(db, kvtest::kLedgerTable);
    t.Open();
    // Numbers are never reused: the last kill may have come after a commit
    // but before its "committed" line, leaving the transaction on disk.
    int32_t next = 1;
    t.Last();
    if (t.RecordCount() > 0) next = t.FieldByName("Txn").AsInteger() + 1;
    std::printf("ready %d\n", next);
    std::fflush(stdout);
    for (int32_t txn = next;; ++txn) {
      db.StartTransaction();
      for (int32_t row = 0; row < kvtest::kRowsPerTransaction; ++row) {
        t.Insert();
        t.FieldByName("Txn").SetAsInteger(txn);
        t.FieldByName("Row").SetAsInteger(row);
        t.FieldByName("Value").SetAsInteger(txn);
        t.FieldByName("Payload").SetAsString(kvtest::LedgerPayload(txn, row, txn));
        t.Post();
      }
      if (txn / 2 >= 1 && t.FindKey({std::to_string(txn / 2), "0"})) {
        t.Edit();
        t.FieldByName("Value").SetAsInteger(txn);
        t.FieldByName("Payload").SetAsString(kvtest::LedgerPayload(txn / 2, 0, txn));
        t.Post();
      }
      db.Commit(false);
      std::printf("committed %d\n", txn);
      std::fflush(stdout);
    }
  } catch (const kv::EngineError& e) {
    std::fprintf(stderr, "%s\n", e.Display().c_str());
    return 1;
  }
}
