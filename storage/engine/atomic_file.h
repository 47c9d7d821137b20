// Whole-file replacement that a crash, a full disk or a planted link cannot
// tear: the new contents go to a fresh file beside the target (created
// exclusively under a name nobody can guess, so no link or earlier file is
// written through), are flushed to disk and renamed over the target, and
// the folder is synced so the rename lasts. The settings files and EXPORT
// TABLE write this way. It holds nothing of the engine, so the layers above
// may use it too.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

class AtomicFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes one replacement, piece by piece. Until Commit the target is
// untouched; a writer dropped without Commit (or whose Commit failed)
// removes its temporary file.
class AtomicFileWriter {
 public:
  // `newFileMode` is the permission a new target gets (the umask applies);
  // an existing target keeps its own. Raises AtomicFileError.
  explicit AtomicFileWriter(std::string path, mode_t newFileMode = 0600);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Append(std::string_view bytes);
  // Flush, sync, rename over the target, sync the folder. Raises
  // AtomicFileError; the target is then the old file.
  void Commit();

 private:
  void WriteBuffer();
  [[noreturn]] void Fail(const std::string& what, int error);
  void Discard();

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::string buffer_;
};

class AtomicFile {
 public:
  // The file's bytes, or nothing when it does not exist. Raises
  // AtomicFileError when it exists but cannot be read.
  static std::optional<std::string> Read(const std::string& path);

  // Replaces the file's contents (creating the file, readable by its owner
  // only, and its missing parent folders). An existing file keeps its
  // permissions. Raises AtomicFileError on failure; the old file is then
  // untouched and no temporary file stays.
  static void Write(const std::string& path, const std::string& contents);
};

}  // namespace kv
