// Reads that miss a table's caches and go to its files pass a guard that
// the table's owner (SharedTable) installs. Another process may be writing
// the files at that moment, or may have written them since the caches were
// filled; the guard holds such writers off while the bytes are read and
// makes sure the bytes belong to the state the caches hold.
#pragma once

namespace kv {

// Raised by a guard when the files changed since the caches were filled:
// the read step that met it drops the caches and runs again.
struct StaleCache {};

class ReadGuard {
 public:
  virtual void BeginDiskRead() = 0;  // may raise StaleCache
  virtual void EndDiskRead() = 0;

 protected:
  ~ReadGuard() = default;
};

// One read from a file, under the guard when there is one.
class GuardedDiskRead {
 public:
  explicit GuardedDiskRead(ReadGuard* guard) : guard_(guard) {
    if (guard_) guard_->BeginDiskRead();
  }
  ~GuardedDiskRead() {
    if (guard_) guard_->EndDiskRead();
  }
  GuardedDiskRead(const GuardedDiskRead&) = delete;
  GuardedDiskRead& operator=(const GuardedDiskRead&) = delete;

 private:
  ReadGuard* guard_;
};

}  // namespace kv
