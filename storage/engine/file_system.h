// The engine's only door to the operating system's files. Every table file is
// read and written through File, and files are found and opened through Env,
// so tests can substitute an Env that injects short reads, failed writes or a
// full disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

class WriteJournal;

enum class OpenMode { kReadWrite, kReadOnly, kCreateNew };

// What tells one state of a file on disk from another without reading it:
// which file it is, its size and when its contents or attributes last
// changed. Equal versions mean nobody replaced, wrote or truncated it.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileVersion&) const = default;
};

class File {
 public:
  virtual ~File() = default;
  const std::string& Path() const { return path_; }

  // Reads exactly n bytes; a short read raises 9217.
  void ReadAt(uint64_t offset, void* buf, size_t n);
  // Writes n bytes; a failed or short write raises 9218. When a journal is
  // attached, the bytes about to be overwritten are handed to it first.
  void WriteAt(uint64_t offset, const void* buf, size_t n);
  void Truncate(uint64_t size);

  virtual size_t ReadSome(uint64_t offset, void* buf, size_t n) = 0;
  virtual uint64_t Size() = 0;
  virtual void Sync() = 0;
  virtual bool ReadOnly() const = 0;
  // Byte-range locks. Locks of different File objects conflict even within
  // one process, so every cursor may hold its own File on a table.
  virtual bool Lock(uint64_t offset, uint64_t length, bool exclusive, bool wait) = 0;
  virtual void Unlock(uint64_t offset, uint64_t length) = 0;
  // The file's version as its open descriptor sees it; nullopt where the
  // file system cannot tell (then nothing may rely on it being unchanged).
  virtual std::optional<FileVersion> Version() { return std::nullopt; }

  void AttachJournal(WriteJournal* journal) { journal_ = journal; }
  WriteJournal* Journal() const { return journal_; }

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}
  virtual bool DoWrite(uint64_t offset, const void* buf, size_t n) = 0;
  virtual bool DoTruncate(uint64_t size) = 0;

 private:
  std::string path_;
  WriteJournal* journal_ = nullptr;
};

class Env {
 public:
  virtual ~Env() = default;
  static Env* Default();
  // The same files, but what it creates only its owner may read or write:
  // for temporary copies of table contents.
  static Env* DefaultPrivate();

  // Opens a file; a missing file raises 11010, a permission failure 11013,
  // kCreateNew on an existing file 13060.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool Writable(const std::string& path) = 0;
  virtual void Remove(const std::string& path) = 0;
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  virtual void CreateDir(const std::string& path) = 0;
  virtual std::vector<std::string> ListDir(const std::string& path) = 0;
  // The version of the file the path names now (see File::Version).
  virtual std::optional<FileVersion> VersionAt(const std::string& /*path*/) { return std::nullopt; }
  // Makes the folder's entries (files created, renamed or removed) durable;
  // nothing to do where there is no disk.
  virtual void SyncDir(const std::string& /*path*/) {}
};

// Joins a folder and a file name with exactly one separator.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace kv
