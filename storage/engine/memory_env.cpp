/*
 * Keeps each in-memory file as a Node of bytes and byte-range locks, held in the Env's path map
 * under the Env mutex. Open gives out a MemoryFile that shares the Node, so every File object on
 * one path sees the same bytes and lock table. Each file operation takes the Node's own mutex.
 * Remove and Rename change only the map, so a file already open keeps its Node.
 */
#include "storage/engine/memory_env.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/engine_error.h"

namespace kv {

struct MemoryEnv::Node {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  struct Lock {
    // Compared by address only, to tell this File object's locks from others'.
    const void* owner;
    uint64_t offset, length;
    bool exclusive;
  };
  std::vector<Lock> locks;
};

namespace {

class MemoryFile : public File {
 public:
  MemoryFile(std::string path, std::shared_ptr<MemoryEnv::Node> node, bool readOnly)
      : File(std::move(path)), node_(std::move(node)), readOnly_(readOnly) {}
  // Releases every lock this object still holds, so a closed file blocks no one.
  ~MemoryFile() override {
    std::lock_guard<std::mutex> guard(node_->mutex);
    std::erase_if(node_->locks, [&](auto& l) { return l.owner == this; });
  }

  size_t ReadSome(uint64_t offset, void* buf, size_t n) override {
    std::lock_guard<std::mutex> guard(node_->mutex);
    if (offset >= node_->bytes.size()) return 0;
    // Short read near the end: with size 100, offset 90 and n 20, 10 bytes are copied.
    size_t take = std::min<uint64_t>(n, node_->bytes.size() - offset);
    std::memcpy(buf, node_->bytes.data() + offset, take);
    return take;
  }
  uint64_t Size() override {
    std::lock_guard<std::mutex> guard(node_->mutex);
    return node_->bytes.size();
  }
  void Sync() override {}
  bool ReadOnly() const override { return readOnly_; }

  bool Lock(uint64_t offset, uint64_t length, bool exclusive, bool) override {
    std::lock_guard<std::mutex> guard(node_->mutex);
    for (auto& l : node_->locks) {
      // Half-open ranges: [0,10) and [10,20) do not overlap.
      bool overlap = l.offset < offset + length && offset < l.offset + l.length;
      // Shared locks coexist and an owner's own locks never conflict. A conflict is refused at
      // once, whatever the wait flag says.
      if (overlap && l.owner != this && (l.exclusive || exclusive)) return false;
    }
    // A repeated grant adds another entry, but one matching Unlock removes all of them.
    node_->locks.push_back({this, offset, length, exclusive});
    return true;
  }
  void Unlock(uint64_t offset, uint64_t length) override {
    std::lock_guard<std::mutex> guard(node_->mutex);
    std::erase_if(node_->locks,
                  [&](auto& l) { return l.owner == this && l.offset == offset && l.length == length; });
  }

 protected:
  bool DoWrite(uint64_t offset, const void* buf, size_t n) override {
    if (readOnly_) return false;
    std::lock_guard<std::mutex> guard(node_->mutex);
    // Writing past the end grows the bytes, and resize fills any gap with zeros.
    if (node_->bytes.size() < offset + n) node_->bytes.resize(offset + n);
    std::memcpy(node_->bytes.data() + offset, buf, n);
    return true;
  }
  bool DoTruncate(uint64_t size) override {
    if (readOnly_) return false;
    std::lock_guard<std::mutex> guard(node_->mutex);
    node_->bytes.resize(size);
    return true;
  }

 private:
  std::shared_ptr<MemoryEnv::Node> node_;
  bool readOnly_;
};

}  // namespace

MemoryEnv::MemoryEnv() = default;
MemoryEnv::~MemoryEnv() = default;

std::unique_ptr<File> MemoryEnv::Open(const std::string& path, OpenMode mode) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = files_.find(path);
  // kCreateNew needs a new path; every other mode needs an existing one.
  if (mode == OpenMode::kCreateNew) {
    if (it != files_.end()) throw EngineError(err::kTableExists, {path});
    it = files_.emplace(path, std::make_shared<Node>()).first;
  } else if (it == files_.end()) {
    throw EngineError(err::kTableNotFound, {path});
  }
  return std::make_unique<MemoryFile>(path, it->second, mode == OpenMode::kReadOnly);
}

bool MemoryEnv::Exists(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  return files_.count(path) > 0;
}

bool MemoryEnv::Writable(const std::string& path) { return Exists(path); }

void MemoryEnv::Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  files_.erase(path);
}

void MemoryEnv::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = files_.find(from);
  if (it == files_.end()) throw EngineError(err::kTableNotFound, {from});
  // A Node already at `to` leaves the map, but files open on it keep it.
  files_[to] = it->second;
  files_.erase(from);
}

void MemoryEnv::CreateDir(const std::string&) {}

std::vector<std::string> MemoryEnv::ListDir(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Only direct children count: for "/memory", "/memory/a" gives "a" and "/memory/x/b" is skipped.
  std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  std::vector<std::string> out;
  for (auto& [name, node] : files_)
    if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
      out.push_back(name.substr(prefix.size()));
  return out;
}

}  // namespace kv
