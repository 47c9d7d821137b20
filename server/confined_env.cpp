/*
 * Wraps another Env so that every path must lie inside one of a fixed set of roots, normalized
 * once at construction. Find picks the root, and Check turns a miss, or a write to a read-only
 * root, into an access-denied error. Queries that only ask (Exists, VersionAt, Writable) answer
 * false or empty instead of throwing.
 */
#include "server/confined_env.h"

#include <filesystem>

#include "storage/engine/engine_error.h"

namespace kv::server {

namespace {

// Collapses "." and ".." and trailing slashes so that roots and paths compare as plain strings:
// "/a/b/../c/" becomes "/a/c", while "/" stays as it is.
std::string Normal(const std::string& path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

}  // namespace

ConfinedEnv::ConfinedEnv(Env* base, const std::vector<Root>& roots) : base_(base) {
  for (const Root& r : roots)
    roots_.push_back(Root{Normal(std::filesystem::absolute(r.path).string()), r.writable});
}

const ConfinedEnv::Root* ConfinedEnv::Find(const std::string& path) const {
  // Relative paths never match, since every root is stored absolute.
  if (path.empty() || path[0] != '/') return nullptr;
  std::string n = Normal(path);
  for (const Root& root : roots_) {
    const std::string& p = root.path;
    // The byte after the prefix must be a slash: root "/data/db" holds "/data/db/t" but not
    // "/data/dbx/t", and root "/" holds every absolute path.
    if (n == p ||
        (n.size() > p.size() && n.compare(0, p.size(), p) == 0 && (p == "/" || n[p.size()] == '/')))
      return &root;
  }
  return nullptr;
}

const std::string& ConfinedEnv::Check(const std::string& path, bool write) const {
  const Root* root = Find(path);
  if (!root || (write && !root->writable)) throw EngineError(err::kAccessDenied, {path});
  return path;
}

std::unique_ptr<File> ConfinedEnv::Open(const std::string& path, OpenMode mode) {
  const Root* root = Find(path);
  // A read-write open on a read-only root is opened read-only rather than refused; other write
  // modes still fail in Check.
  if (root && !root->writable && mode == OpenMode::kReadWrite)
    return base_->Open(path, OpenMode::kReadOnly);
  return base_->Open(Check(path, mode != OpenMode::kReadOnly), mode);
}
bool ConfinedEnv::Exists(const std::string& path) {
  return Find(path) && base_->Exists(path);
}
std::optional<FileVersion> ConfinedEnv::VersionAt(const std::string& path) {
  if (!Find(path)) return std::nullopt;
  return base_->VersionAt(path);
}
bool ConfinedEnv::Writable(const std::string& path) {
  const Root* root = Find(path);
  return root && root->writable && base_->Writable(path);
}
void ConfinedEnv::Remove(const std::string& path) {
  base_->Remove(Check(path, true));
}
void ConfinedEnv::Rename(const std::string& from, const std::string& to) {
  base_->Rename(Check(from, true), Check(to, true));
}
void ConfinedEnv::CreateDir(const std::string& path) {
  base_->CreateDir(Check(path, true));
}
std::vector<std::string> ConfinedEnv::ListDir(const std::string& path) {
  return base_->ListDir(Check(path, false));
}
void ConfinedEnv::SyncDir(const std::string& path) {
  base_->SyncDir(Check(path, false));
}

}  // namespace kv::server
