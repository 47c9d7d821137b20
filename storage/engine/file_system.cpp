/*
 * Implements File's journaled write path and the POSIX back end of Env. PosixEnv opens descriptors
 * and turns open failures into engine error codes; PosixFile does positional reads and writes,
 * open-file-description byte-range locks and stat-based versions. File::WriteAt and File::Truncate
 * hand the affected range to an attached WriteJournal before the change is made. Default and
 * DefaultPrivate are lazily built singletons that differ only in the permission bits given to the
 * files and folders they create.
 */
#include "storage/engine/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "storage/engine/engine_error.h"
#include "storage/engine/write_journal.h"

namespace kv {

void File::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (ReadSome(offset, buf, n) != n) throw EngineError(err::kReadError, {path_});
}

void File::WriteAt(uint64_t offset, const void* buf, size_t n) {
  // The journal is told before DoWrite, while the range on disk still holds its old contents.
  if (journal_) journal_->BeforeWrite(*this, offset, n);
  if (!DoWrite(offset, buf, n)) throw EngineError(err::kWriteError, {path_});
}

void File::Truncate(uint64_t size) {
  // Likewise before truncating, while the bytes past size still exist.
  if (journal_) journal_->BeforeTruncate(*this, size);
  if (!DoTruncate(size)) throw EngineError(err::kWriteError, {path_});
}

namespace {

FileVersion VersionFromStat(const struct stat& st) {
  FileVersion v;
  v.device = uint64_t(st.st_dev);
  v.inode = uint64_t(st.st_ino);
  v.size = uint64_t(st.st_size);
  // Nanosecond stamps combine both parts, e.g. 2 s and 5 ns give 2000000005, so writes within one
  // second can still give different versions.
  v.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  v.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return v;
}

class PosixFile : public File {
 public:
  PosixFile(std::string path, int fd, bool readOnly)
      : File(std::move(path)), fd_(fd), readOnly_(readOnly) {}
  ~PosixFile() override { ::close(fd_); }

  size_t ReadSome(uint64_t offset, void* buf, size_t n) override {
    // pread may return fewer bytes than asked; the loop goes on from where it stopped, retries on
    // EINTR, and stops at end of file (0) or on an error, returning what it has; ReadAt turns any
    // shortfall into 9217.
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += size_t(r);
    }
    return done;
  }

  uint64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw EngineError(err::kReadError, {Path()});
    return uint64_t(st.st_size);
  }

  void Sync() override {
    // A read-only descriptor has nothing of its own to flush, so Sync does nothing there.
    if (!readOnly_ && ::fdatasync(fd_) != 0) throw EngineError(err::kWriteError, {Path()});
  }

  bool ReadOnly() const override { return readOnly_; }

  std::optional<FileVersion> Version() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return VersionFromStat(st);
  }

  bool Lock(uint64_t offset, uint64_t length, bool exclusive, bool wait) override {
    struct flock fl = {};
    // A read-only descriptor cannot take a write lock; it only ever needs to
    // keep writers out, which a read lock on the same range does as well.
    fl.l_type = (exclusive && !readOnly_) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    for (;;) {
      // F_OFD locks belong to the open file description, not to the process, which is why two
      // PosixFile objects in one process conflict; with wait false a range held elsewhere returns
      // false at once instead of blocking.
      if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
      if (errno == EINTR) continue;
      return false;
    }
  }

  void Unlock(uint64_t offset, uint64_t length) override {
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
  }

 protected:
  bool DoWrite(uint64_t offset, const void* buf, size_t n) override {
    // Writes through a read-only file fail here, which WriteAt reports as 9218.
    if (readOnly_) return false;
    size_t done = 0;
    while (done < n) {
      ssize_t r =
          ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, off_t(offset + done));
      if (r < 0 && errno == EINTR) continue;
      // A failed pwrite (other than EINTR) or one that writes nothing ends the write as failed;
      // bytes written before it stay in the file.
      if (r <= 0) return false;
      done += size_t(r);
    }
    return true;
  }

  bool DoTruncate(uint64_t size) override {
    return !readOnly_ && ::ftruncate(fd_, off_t(size)) == 0;
  }

 private:
  int fd_;
  bool readOnly_;
};

class PosixEnv : public Env {
 public:
  // The permissions new files and folders get (before the umask).
  PosixEnv(mode_t fileMode, mode_t dirMode) : fileMode_(fileMode), dirMode_(dirMode) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
    // O_CLOEXEC closes the descriptor in any program started with exec.
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kReadOnly: flags |= O_RDONLY; break;
      // O_EXCL makes creation fail with EEXIST when the path already exists, which becomes 13060
      // below.
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd = ::open(path.c_str(), flags, fileMode_);
    if (fd < 0) {
      // ENOENT gives 11010 and EEXIST 13060; every other failure, permissions or otherwise, gives
      // 11013.
      if (errno == ENOENT) throw EngineError(err::kTableNotFound, {path});
      if (errno == EEXIST) throw EngineError(err::kTableExists, {path});
      throw EngineError(err::kAccessDenied, {path});
    }
    return std::make_unique<PosixFile>(path, fd, mode == OpenMode::kReadOnly);
  }

  bool Exists(const std::string& path) override { return ::access(path.c_str(), F_OK) == 0; }
  bool Writable(const std::string& path) override { return ::access(path.c_str(), W_OK) == 0; }

  void Remove(const std::string& path) override {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw EngineError(err::kAccessDenied, {path});
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw EngineError(err::kAccessDenied, {from});
  }

  void CreateDir(const std::string& path) override {
    // Any EEXIST is accepted, so creating a folder that already exists succeeds.
    if (::mkdir(path.c_str(), dirMode_) != 0 && errno != EEXIST)
      throw EngineError(err::kAccessDenied, {path});
  }

  void SyncDir(const std::string& path) override {
    // Best effort: a folder that cannot be synced (some file systems refuse)
    // keeps the operating system's own write-back.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped silently.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
  }

  std::vector<std::string> ListDir(const std::string& path) override {
    std::vector<std::string> out;
    DIR* d = ::opendir(path.c_str());
    // A missing or unreadable folder gives an empty list, not an error.
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // Names come in readdir order, unsorted, without the . and .. entries.
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    return out;
  }

  std::optional<FileVersion> VersionAt(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return VersionFromStat(st);
  }

 private:
  mode_t fileMode_;
  mode_t dirMode_;
};

}  // namespace

Env* Env::Default() {
  // Modes 0666 and 0777 before the umask; DefaultPrivate's 0600 and 0700 keep what it creates to
  // its owner.
  static PosixEnv env(0666, 0777);
  return &env;
}

Env* Env::DefaultPrivate() {
  static PosixEnv env(0600, 0700);
  return &env;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // e.g. ("db", "t.dat") and ("db/", "t.dat") both give "db/t.dat", and ("", "t.dat") gives
  // "t.dat".
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace kv
