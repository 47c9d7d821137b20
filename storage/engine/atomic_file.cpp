/*
 * Writes a replacement file through a randomly named temporary file beside the target, and renames
 * it over the target only after the data is written and synced. AtomicFileWriter collects appended
 * bytes and writes them out in 64 KiB batches. Commit writes the rest, syncs, closes, renames and
 * then syncs the folder. Any failure discards the temporary file before raising. AtomicFile::Read
 * returns a whole file, or no value when it is missing; AtomicFile::Write creates missing parent
 * folders and runs one writer over the contents.
 */
#include "storage/engine/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace kv {
namespace {

// Append writes the buffer out once it holds at least this many bytes (64 KiB).
constexpr size_t kBufferBytes = 1 << 16;

std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Two 32-bit draws give a dot and 16 hex digits, which fits the 24-byte array with its terminator.
std::string RandomSuffix() {
  std::random_device device;
  char text[24];
  std::snprintf(text, sizeof text, ".%08x%08x", unsigned(device()), unsigned(device()));
  return text;
}

}  // namespace

// A name that already exists is retried with a fresh suffix, up to nine attempts in all; any other
// error fails at once. A replacement for an existing target is created 0600 and then given the old
// file's permission bits.
AtomicFileWriter::AtomicFileWriter(std::string path, mode_t newFileMode) : path_(std::move(path)) {
  struct stat old;
  const bool exists = ::stat(path_.c_str(), &old) == 0;
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = path_ + RandomSuffix();
    // O_EXCL: never a file or link that is there already.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 exists ? 0600 : newFileMode);
    if (fd_ < 0 && (errno != EEXIST || attempt == 8)) {
      int error = errno;
      temp_.clear();
      throw AtomicFileError(Describe("Cannot create a file beside", path_, error));
    }
  }
  if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0)
    Fail("Cannot copy the permissions of", errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

// Resets fd_ and temp_, so a later call does nothing. After a successful Commit, temp_ is empty,
// so the destructor does not unlink the renamed file.
void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void AtomicFileWriter::Fail(const std::string& what, int error) {
  Discard();
  throw AtomicFileError(Describe(what, path_, error));
}

void AtomicFileWriter::Append(std::string_view bytes) {
  if (fd_ < 0) throw AtomicFileError("Cannot write " + path_ + ": already ended");
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) WriteBuffer();
}

// Loops until every byte is written, because write may take only part of the data; interrupted
// calls are retried.
void AtomicFileWriter::WriteBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", errno);
    }
    done += size_t(n);
  }
  buffer_.clear();
}

// fd_ is set to -1 before close's result is checked, so Fail does not close the descriptor twice.
// temp_ is cleared only after the rename, so a failed rename still removes the temporary file.
void AtomicFileWriter::Commit() {
  if (fd_ < 0) throw AtomicFileError("Cannot write " + path_ + ": already ended");
  WriteBuffer();
  if (::fsync(fd_) != 0) Fail("Cannot flush", errno);
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) Fail("Cannot write", errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail("Cannot replace", errno);
  temp_.clear();
  // The rename itself must reach the disk too, or a crash could bring back
  // the old file after the caller was told the new one is stored.
  int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or sync the folder is ignored; the new file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::optional<std::string> AtomicFile::Read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw AtomicFileError(Describe("Cannot open", path, errno));
  }
  std::string data;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      throw AtomicFileError(Describe("Cannot read", path, error));
    }
    if (n == 0) break;
    data.append(buf, size_t(n));
  }
  ::close(fd);
  return data;
}

// create_directories reports no error when the folders already exist. The writer uses its default
// mode of 0600 for a new file.
void AtomicFile::Write(const std::string& path, const std::string& contents) {
  std::string folder = FolderOf(path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw AtomicFileError("Cannot create folder " + folder + ": " + ec.message());
  AtomicFileWriter writer(path);
  writer.Append(contents);
  writer.Commit();
}

}  // namespace kv
