// The running transaction's before-images on disk, beside the tables
// ("engine.jnl"), so a transaction whose process dies before it commits can
// still be undone: the next session that finds the file while no
// transaction holds the database's lock puts every recorded range back,
// newest first, and cuts each file to its size before the transaction.
//
// The file is our own: a magic line, then entries, each with a CRC. An
// entry is written completely before the data write it protects, so a torn
// last entry protected nothing and is ignored. Files are named without
// their folder; names with separators or ".." in a journal are refused
// (the journal is read as outside input). Commit removes the file (the
// commit point), synced with the folder when the commit forces its data to
// disk. The entries reach the disk through the operating system's cache in
// write order, which a killed process cannot disturb; the journal is not
// synced before each data write, so an operating-system crash in the middle
// of a transaction is not covered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

class Env;
class File;

class TransactionJournalFile {
 public:
  // Creates the journal file in `folder` (it must not exist).
  TransactionJournalFile(Env& env, std::string folder);
  ~TransactionJournalFile();

  // Records the size a file had before the transaction touched it.
  void RecordSize(const std::string& path, uint64_t size);
  // Records the bytes at `offset` before the transaction overwrites them.
  void RecordBefore(const std::string& path, uint64_t offset, const uint8_t* bytes, size_t n);
  // Removes the file: the transaction is committed or rolled back. With
  // `durable`, the removal is synced too, so after a power failure the
  // journal cannot come back and undo a transaction reported committed.
  void Remove(bool durable);

  // Undoes what a journal left in `folder` by a dead transaction describes
  // and removes it; the caller holds the database's transaction lock.
  // Returns whether there was one.
  static bool RollBackLeftOver(Env& env, const std::string& folder);

 private:
  void Append(uint8_t type, const std::string& path, uint64_t value, const uint8_t* bytes,
              size_t n);

  Env& env_;
  std::string folder_;
  std::string path_;
  std::unique_ptr<File> file_;
  uint64_t end_ = 0;
};

}  // namespace kv
