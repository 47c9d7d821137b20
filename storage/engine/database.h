// A database: a named folder of tables within a session. It shares open
// tables among the session's cursors and runs transactions: while one is
// active the database's lock file is write-locked (other sessions cannot
// write), changes stay in the caches until commit, and every byte written
// to a file is journaled so rollback restores the files exactly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/table_file_swap.h"
#include "storage/engine/table_spec.h"
#include "storage/engine/write_journal.h"

namespace kv {

class File;
class Env;
class ParkedTables;
class Session;
class SharedTable;
namespace remote {
class RemoteSession;
class RemoteDatabase;
}  // namespace remote

class Database {
 public:
  // `env` holds the database's files; the session's Env when null.
  Database(Session& session, std::string name, std::string directory, Env* env = nullptr);
  // The database `serverDatabase` on the server `link` is connected to:
  // it opens no files here. Tables and queries on it (TTable, TQuery) send
  // their work to the server, transactions are the server's, and the
  // session's passwords are registered there.
  Database(Session& session, std::string name, std::string serverDatabase,
           remote::RemoteSession& link);
  ~Database();

  // The server's database, or null for a folder.
  remote::RemoteDatabase* Remote() const { return remote_.get(); }

  Session& GetSession() { return session_; }
  Env* GetEnv() const { return env_; }
  const std::string& Name() const { return name_; }
  const std::string& Directory() const { return directory_; }

  // Table names match their files without regard to case, as on the
  // systems the databases come from: an existing "ioz_addinfo.dat" is the
  // table "IOZ_AddInfo". A table that does not exist yet keeps its name.
  std::string DataPath(const std::string& table) const;
  std::string IndexPath(const std::string& table) const;
  std::string BlobPath(const std::string& table) const;
  bool TableExists(const std::string& table) const;
  std::vector<std::string> TableNames() const;

  void CreateTable(const std::string& table, const TableSpec& definition);
  void DeleteTable(const std::string& table);
  // Gives a table's files a new name; the table must not be open anywhere
  // (10259 otherwise) and the new name must be free (13060 otherwise).
  void RenameTable(const std::string& table, const std::string& newName);
  // Replaces the table's files by new ones written beside them, crash-safe
  // (TableFileSwap): index and blob file first, the data file last.
  void SwapTableFiles(const std::string& table, const std::vector<SwapFile>& files);
  // The session's shared files of a table, opened on first use. When the
  // last user lets go, the table is parked with its caches (ParkedTables)
  // and the next open takes it back if its files did not change.
  std::shared_ptr<SharedTable> OpenTable(const std::string& table, bool readOnly = false,
                                         bool exclusive = false);

  // One SQL statement's reads: within it a table keeps the read lock its
  // first disk read took (for a few milliseconds at most, see SharedTable),
  // so a lookup of a few records costs one lock and one stamp check instead
  // of one per step. Batches nest; the outermost end lets go of the locks.
  class ReadBatch {
   public:
    explicit ReadBatch(Database& db) : db_(db) { ++db_.readBatchDepth_; }
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

   private:
    Database& db_;
  };
  int ReadBatchDepth() const { return readBatchDepth_; }

  void StartTransaction();
  void Commit(bool forceFlush = true);
  void Rollback();
  bool InTransaction() const { return inTransaction_; }
  // On a server database the rest of the file-level operations below
  // (paths, files, swaps, locks) refuse with 11950.
  // A write in the running transaction failed after it had changed cached
  // pages: committing would publish half of it, so only Rollback remains.
  void MarkTransactionFailed() { transactionFailed_ = true; }
  WriteJournal* Journal() { return inTransaction_ ? &journal_ : nullptr; }

  // The session's folder of temporary result tables: no other session or
  // process ever opens its tables (random names in a folder of this user's
  // own), so their writes take no locks, keep no undo journal, are not
  // flushed one by one and store no record hashes (see SharedTable).
  void MarkSessionPrivate() { sessionPrivate_ = true; }
  bool SessionPrivate() const { return sessionPrivate_; }

  // Write operations of this session outside a transaction read-lock the
  // lock file, so they wait while another session's transaction runs.
  void LockForWrite();
  void UnlockForWrite();

 private:
  File& LockFile();
  // Undoes the transaction of a session that died, found as its journal
  // file, unless a running transaction owns the journal.
  void RollBackInterruptedTransaction();
  bool LeftOverJournal() const;
  // Finishes a swap of the table's files whose process died; 10259 while a
  // live process swaps them.
  void FinishLeftOverSwap(const std::string& table);
  // The name the table's files carry on disk.
  std::string FileBase(const std::string& table) const;
  void ForEachOpenTable(const std::function<void(SharedTable&)>& fn);
  // Hands out a table; the handle parks it when its last copy goes.
  std::shared_ptr<SharedTable> Share(const std::string& key, std::unique_ptr<SharedTable> table);

  Session& session_;
  Env* env_;
  std::string name_;
  std::string directory_;
  std::unique_ptr<remote::RemoteDatabase> remote_;
  std::unique_ptr<File> lockFile_;
  std::map<std::string, std::weak_ptr<SharedTable>> tables_;
  // Shared with the handles given out, which may outlive the database.
  std::shared_ptr<ParkedTables> parked_;
  int readBatchDepth_ = 0;
  bool inTransaction_ = false;
  bool transactionFailed_ = false;
  bool sessionPrivate_ = false;
  WriteJournal journal_;
  // Tables touched by the running transaction, kept open until it ends.
  std::vector<std::shared_ptr<SharedTable>> transactionTables_;
};

}  // namespace kv
