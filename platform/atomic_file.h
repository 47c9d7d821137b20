// Whole-file reads and crash-safe whole-file replacement for the small text
// files of the settings (registry store, ini file): storage's AtomicFile
// (storage/engine/atomic_file.h), so a crash or a full disk leaves either the
// old or the new file, never a torn one; and the lock that serialises
// read-modify-write cycles on them.
#pragma once

#include <string>

#include "storage/engine/atomic_file.h"

namespace kv::platform {

// The engine's helper, one level down, so EXPORT TABLE and the settings
// write their files the same way.
using kv::AtomicFile;
using kv::AtomicFileError;

// Serialises read-modify-write cycles on the files of one folder between
// processes (an flock on the folder itself, so no lock file is left behind).
// Locking is best effort: on a file system without flock the cycle runs
// unlocked rather than failing.
class FolderLock {
 public:
  explicit FolderLock(const std::string& filePath);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kv::platform
