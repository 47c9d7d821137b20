// Whole-file reads and crash-safe whole-file replacement for the small text
// files of the settings (registry store, ini file). A replacement is written
// to a temporary file in the same folder, flushed to disk and renamed over
// the old file, so a crash or a full disk leaves either the old or the new
// file, never a torn one.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kv::platform {

class AtomicFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // The file's bytes, or nothing when it does not exist. Raises
  // AtomicFileError when it exists but cannot be read.
  static std::optional<std::string> Read(const std::string& path);

  // Replaces the file's contents (creating the file and its missing parent
  // folders). An existing file keeps its permissions. Raises AtomicFileError
  // on failure; the old file is then untouched and no temporary file stays.
  static void Write(const std::string& path, const std::string& contents);
};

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
