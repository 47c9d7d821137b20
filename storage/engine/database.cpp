#include "storage/engine/database.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "storage/engine/parked_tables.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/engine/transaction_journal_file.h"
#include "storage/format/win1252_case.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"

namespace kv {

namespace {
// The lock file's only byte range: read-locked by every write operation
// outside a transaction, write-locked for the length of a transaction.
constexpr uint64_t kTransactionLockOffset = 0;
}  // namespace

Database::Database(Session& session, std::string name, std::string directory, Env* env)
    : session_(session),
      env_(env ? env : session.GetEnv()),
      name_(std::move(name)),
      directory_(std::move(directory)),
      parked_(std::make_shared<ParkedTables>(Engine().MaxParkedTables)),
      journal_(env_) {
  // Tables whose files were being swapped when their process died are
  // made whole (old or new) before anything reads them.
  TableFileSwap::FinishAll(*env_, directory_);
  RollBackInterruptedTransaction();
}

Database::Database(Session& session, std::string name, std::string serverDatabase,
                   remote::RemoteSession& link)
    : session_(session),
      env_(session.GetEnv()),
      name_(std::move(name)),
      directory_(std::move(serverDatabase)),
      remote_(std::make_unique<remote::RemoteDatabase>(link)),
      parked_(std::make_shared<ParkedTables>(0)),
      journal_(env_) {
  // The passwords first: the server needs them once a table opens.
  for (const std::string& password : session.PasswordTexts()) remote_->AddPassword(password);
  remote_->Open(directory_);
}

namespace {
[[noreturn]] void NotOnAServer(const std::string& what) {
  throw EngineError(err::kSqlExecution, {what + " is not available on a server database"});
}
}  // namespace

bool Database::LeftOverJournal() const {
  return env_->Exists(JoinPath(directory_, Engine().TransactionJournalName));
}

void Database::RollBackInterruptedTransaction() {
  if (!LeftOverJournal()) return;
  // A journal whose transaction still runs (its session holds the lock) is
  // not ours to undo.
  File& lock = LockFile();
  // On a lock file we may only read, the lock would be shared and would not
  // keep another session's writes out while the files are put back.
  if (lock.ReadOnly()) throw EngineError(err::kLockFileWriteLock, {name_});
  if (!lock.Lock(kTransactionLockOffset, 1, true, false)) return;
  try {
    TransactionJournalFile::RollBackLeftOver(*env_, directory_);
  } catch (...) {
    lock.Unlock(kTransactionLockOffset, 1);
    throw;
  }
  lock.Unlock(kTransactionLockOffset, 1);
}

Database::~Database() {
  if (remote_) {
    // The server rolls back a transaction its client leaves open; it is
    // said here so the server's tables are free at once.
    if (inTransaction_) {
      try {
        remote_->Rollback();
      } catch (...) {
      }
    }
    return;
  }
  if (inTransaction_) {
    try {
      Rollback();
    } catch (...) {
    }
  }
  parked_->Clear();
}

std::string Database::FileBase(const std::string& table) const {
  if (remote_) NotOnAServer("The files of table " + table);
  const std::string& ext = Engine().TableDataExtension;
  if (env_->Exists(JoinPath(directory_, table + ext))) return table;
  std::string wanted = UpperText(table + ext);
  for (auto& name : env_->ListDir(directory_))
    if (UpperText(name) == wanted) return name.substr(0, name.size() - ext.size());
  return table;
}

std::string Database::DataPath(const std::string& table) const {
  return JoinPath(directory_, FileBase(table) + Engine().TableDataExtension);
}
std::string Database::IndexPath(const std::string& table) const {
  return JoinPath(directory_, FileBase(table) + Engine().TableIndexExtension);
}
std::string Database::BlobPath(const std::string& table) const {
  return JoinPath(directory_, FileBase(table) + Engine().TableBlobExtension);
}

bool Database::TableExists(const std::string& table) const {
  if (remote_) {
    for (const std::string& name : remote_->TableNames())
      if (UpperText(name) == UpperText(table)) return true;
    return false;
  }
  return env_->Exists(DataPath(table));
}

std::vector<std::string> Database::TableNames() const {
  if (remote_) {
    std::vector<std::string> names = remote_->TableNames();
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> out;
  const std::string& ext = Engine().TableDataExtension;
  for (auto& name : env_->ListDir(directory_))
    if (name.size() > ext.size() &&
        UpperText(name.substr(name.size() - ext.size())) == UpperText(ext))
      out.push_back(name.substr(0, name.size() - ext.size()));
  std::sort(out.begin(), out.end());
  return out;
}

void Database::CreateTable(const std::string& table, const TableSpec& definition) {
  parked_->Drop(UpperText(table));
  FinishLeftOverSwap(table);
  SharedTable::Create(*this, table, definition);
}

void Database::FinishLeftOverSwap(const std::string& table) {
  if (TableFileSwap::Finish(*env_, directory_, FileBase(table)) == TableFileSwap::LeftOver::kBusy)
    throw EngineError(err::kCannotLockTable, {table});
}

void Database::SwapTableFiles(const std::string& table, const std::vector<SwapFile>& files) {
  parked_->Drop(UpperText(table));
  TableFileSwap::Run(*env_, directory_, FileBase(table), files);
}

void Database::DeleteTable(const std::string& table) {
  auto it = tables_.find(UpperText(table));
  if (it != tables_.end() && !it->second.expired())
    throw EngineError(err::kCannotLockTable, {table});
  if (!TableExists(table)) throw EngineError(err::kTableNotFound, {table});
  parked_->Drop(UpperText(table));
  Env* env = env_;
  env->Remove(DataPath(table));
  env->Remove(IndexPath(table));
  env->Remove(BlobPath(table));
}

void Database::RenameTable(const std::string& table, const std::string& newName) {
  if (!TableExists(table)) throw EngineError(err::kTableNotFound, {table});
  bool sameTable = UpperText(table) == UpperText(newName);
  if (!sameTable && TableExists(newName)) throw EngineError(err::kTableExists, {newName});
  parked_->Drop(UpperText(table));
  parked_->Drop(UpperText(newName));
  // Held exclusively while the files move, so no other session has them
  // open under the old name.
  auto open = OpenTable(table, false, true);
  std::string from[] = {DataPath(table), IndexPath(table), BlobPath(table)};
  std::string base = JoinPath(directory_, newName);
  std::string to[] = {base + Engine().TableDataExtension, base + Engine().TableIndexExtension,
                      base + Engine().TableBlobExtension};
  size_t moved = 0;
  try {
    for (; moved < 3; ++moved)
      if (env_->Exists(from[moved])) env_->Rename(from[moved], to[moved]);
  } catch (...) {
    // Put back what moved, so the table is whole under one name.
    while (moved-- > 0)
      if (env_->Exists(to[moved])) env_->Rename(to[moved], from[moved]);
    throw;
  }
  open.reset();
  tables_.erase(UpperText(table));
}

std::shared_ptr<SharedTable> Database::OpenTable(const std::string& table, bool readOnly,
                                                 bool exclusive) {
  if (remote_) NotOnAServer("Opening the files of table " + table);
  std::string key = UpperText(table);
  auto it = tables_.find(key);
  if (it != tables_.end()) {
    if (auto open = it->second.lock()) {
      if (exclusive) throw EngineError(err::kCannotLockTable, {table});
      return open;
    }
  }
  auto parked = parked_->Take(key);
  if (parked && !exclusive && parked->Unpark(readOnly)) return Share(key, std::move(parked));
  parked.reset();
  FinishLeftOverSwap(table);
  return Share(key, std::make_unique<SharedTable>(*this, table, readOnly, exclusive));
}

std::shared_ptr<SharedTable> Database::Share(const std::string& key,
                                             std::unique_ptr<SharedTable> table) {
  std::weak_ptr<ParkedTables> lot = parked_;
  std::shared_ptr<SharedTable> open(table.release(), [lot, key](SharedTable* t) {
    std::unique_ptr<SharedTable> owned(t);
    try {
      if (auto parked = lot.lock(); parked && owned->Park()) parked->Park(key, std::move(owned));
    } catch (...) {
      // Closing instead of parking loses nothing but the caches.
    }
  });
  tables_[key] = open;
  if (inTransaction_) transactionTables_.push_back(open);
  return open;
}

Database::ReadBatch::~ReadBatch() {
  if (--db_.readBatchDepth_ == 0) db_.ForEachOpenTable([](SharedTable& t) { t.EndReadBatch(); });
}

void Database::ForEachOpenTable(const std::function<void(SharedTable&)>& fn) {
  for (auto& [key, weak] : tables_)
    if (auto t = weak.lock()) fn(*t);
}

File& Database::LockFile() {
  if (remote_) NotOnAServer("The lock file");
  if (!lockFile_) {
    Env* env = env_;
    std::string path = JoinPath(directory_, Engine().LockFileName);
    if (!env->Exists(path)) {
      try {
        env->Open(path, OpenMode::kCreateNew);
      } catch (const EngineError&) {
        // Another session created it first, or the folder is read-only.
      }
    }
    lockFile_ = env->Open(path, env->Writable(path) ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  }
  return *lockFile_;
}

void Database::LockForWrite() {
  if (inTransaction_) return;
  File& f = LockFile();
  for (uint32_t attempt = 0;; ++attempt) {
    if (f.Lock(kTransactionLockOffset, 1, false, false)) {
      // With the lock held no transaction runs, so a journal is one that a
      // dead session left: it is undone before anything is written on top.
      if (!LeftOverJournal()) return;
      f.Unlock(kTransactionLockOffset, 1);
      RollBackInterruptedTransaction();
      if (!LeftOverJournal()) continue;
    }
    if (attempt >= Engine().LockRetryCount) throw EngineError(err::kLockFileReadLock, {name_});
    std::this_thread::sleep_for(std::chrono::milliseconds(Engine().LockWaitTime));
  }
}

void Database::UnlockForWrite() {
  if (inTransaction_) return;
  LockFile().Unlock(kTransactionLockOffset, 1);
}

void Database::StartTransaction() {
  if (inTransaction_) throw EngineError(err::kTransactionActive, {name_});
  if (remote_) {
    remote_->StartTransaction();
    inTransaction_ = true;
    transactionFailed_ = false;
    return;
  }
  File& f = LockFile();
  // A read-only descriptor can only take a shared lock, which would let
  // other sessions write in the middle of the transaction.
  if (f.ReadOnly()) throw EngineError(err::kLockFileWriteLock, {name_});
  for (uint32_t attempt = 0;; ++attempt) {
    if (f.Lock(kTransactionLockOffset, 1, true, false)) break;
    if (attempt >= Engine().LockRetryCount) throw EngineError(err::kLockFileWriteLock, {name_});
    std::this_thread::sleep_for(std::chrono::milliseconds(Engine().LockWaitTime));
  }
  try {
    // A transaction of a session that died is undone before this one starts.
    TransactionJournalFile::RollBackLeftOver(*env_, directory_);
    journal_.Begin(directory_);
  } catch (...) {
    f.Unlock(kTransactionLockOffset, 1);
    throw;
  }
  // Start from what is on disk, then journal every byte written from here on.
  ForEachOpenTable([&](SharedTable& t) {
    t.FlushAll();
    t.AttachJournal(&journal_);
    transactionTables_.push_back(tables_[UpperText(t.Name())].lock());
  });
  inTransaction_ = true;
  transactionFailed_ = false;
}

void Database::Commit(bool forceFlush) {
  if (!inTransaction_) throw EngineError(err::kNoTransaction, {name_});
  if (transactionFailed_) throw EngineError(err::kTransactionFailed, {name_});
  if (remote_) {
    remote_->Commit();
    inTransaction_ = false;
    return;
  }
  try {
    for (auto& t : transactionTables_) {
      t->FlushAll();
      if (forceFlush) t->SyncAll();
    }
  } catch (...) {
    // Part of the transaction may be on disk: the journal still undoes it.
    transactionFailed_ = true;
    throw;
  }
  for (auto& t : transactionTables_) t->AttachJournal(nullptr);
  // The commit point: without the journal nothing undoes the transaction.
  journal_.Clear(forceFlush);
  transactionTables_.clear();
  inTransaction_ = false;
  LockFile().Unlock(kTransactionLockOffset, 1);
}

void Database::Rollback() {
  if (!inTransaction_) throw EngineError(err::kNoTransaction, {name_});
  if (remote_) {
    // Whatever the server says, the transaction is over here: a lost
    // connection has rolled it back there.
    inTransaction_ = false;
    remote_->Rollback();
    return;
  }
  for (auto& t : transactionTables_) t->AttachJournal(nullptr);
  journal_.Rollback();
  // Cached pages and headers may hold changes that never reached the disk.
  for (auto& t : transactionTables_) t->ReloadAll();
  transactionTables_.clear();
  inTransaction_ = false;
  transactionFailed_ = false;
  LockFile().Unlock(kTransactionLockOffset, 1);
}

}  // namespace kv
