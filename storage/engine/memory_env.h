// An Env whose files live in memory: the session's in-memory database
// ("\Memory\" tables) runs the same table code on it, and tests use it to
// inject failures. Byte-range locks are kept in a lock table of the Env so
// that locks of different File objects conflict as OFD locks do; a waiting
// lock is refused rather than blocking, since only one process can see
// these files.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/engine/file_system.h"

namespace kv {

class MemoryEnv : public Env {
 public:
  MemoryEnv();
  ~MemoryEnv() override;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool Writable(const std::string& path) override;
  void Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void CreateDir(const std::string& path) override;
  std::vector<std::string> ListDir(const std::string& path) override;

  struct Node;  // one file's bytes and locks

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Node>> files_;
};

}  // namespace kv
