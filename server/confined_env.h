// The files a remote client's statements reach: only those inside the
// folders given (its database's folder and the server's folder for
// temporary results). A table name, a backup or an export path that leads
// elsewhere ("../other/secret", "/etc/...") is refused with 11013, so a user
// with rights on one database cannot read or write beside it. A folder
// given as read-only is served as if its files were not writable, so a user
// without the write right changes nothing however the statement is put
// (SELECT ... INTO included).
#pragma once

#include <string>
#include <vector>

#include "storage/engine/file_system.h"

namespace kv::server {

class ConfinedEnv : public Env {
 public:
  struct Root {
    std::string path;
    bool writable;
  };
  ConfinedEnv(Env* base, const std::vector<Root>& roots);

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Exists(const std::string& path) override;
  bool Writable(const std::string& path) override;
  void Remove(const std::string& path) override;
  void Rename(const std::string& from, const std::string& to) override;
  void CreateDir(const std::string& path) override;
  std::vector<std::string> ListDir(const std::string& path) override;
  void SyncDir(const std::string& path) override;
  std::optional<FileVersion> VersionAt(const std::string& path) override;

  // The root that holds the path, or nullptr.
  const Root* Find(const std::string& path) const;

 private:
  const std::string& Check(const std::string& path, bool write) const;
  Env* base_;
  std::vector<Root> roots_;
};

}  // namespace kv::server
