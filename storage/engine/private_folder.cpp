#include "storage/engine/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"

namespace kv {

namespace {

constexpr char kTemporaryPrefix[] = "__kvq_";

[[noreturn]] void Refuse(const std::string& folder) {
  throw EngineError(err::kAccessDenied, {folder});
}

// The id of the process that made a temporary table, from its file name;
// 0 when the name is not one of ours.
pid_t OwnerOf(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  long long pid = 0;
  size_t at = prefix.size();
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid < (1ll << 31); ++at)
    pid = pid * 10 + (name[at] - '0');
  if (at == prefix.size() || at >= name.size() || name[at] != '_' || pid >= (1ll << 31)) return 0;
  return pid_t(pid);
}

}  // namespace

std::string PreparePrivateFolder(const std::string& base) {
  const uid_t uid = ::geteuid();
  const std::string folder = JoinPath(base, "karvelin-" + std::to_string(uid));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Refuse(folder);
  // Checked through a descriptor of the folder itself: O_NOFOLLOW refuses a
  // symbolic link put in its place, and what fstat sees is what was opened.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Refuse(folder);
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
            // Someone else who could write here may have laid traps (a lock
            // file or journal pointing elsewhere): not ours to trust.
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ok) Refuse(folder);
  return folder;
}

std::string NewTemporaryTableName() {
  // Drawn from the system's random source each time: a spill is rare, and
  // a name must not follow from the one before.
  std::random_device device;
  const uint64_t bits = (uint64_t(device()) << 32) | device();
  char random[17];
  std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(bits));
  return kTemporaryPrefix + std::to_string(::getpid()) + "_" + random;
}

void SweepStaleTemporaryTables(Env& env, const std::string& folder) {
  const pid_t self = ::getpid();
  for (const std::string& name : env.ListDir(folder)) {
    pid_t owner = OwnerOf(name);
    if (owner <= 0 || owner == self) continue;
    // Only a process that is certainly gone: EPERM means it runs under
    // another user, which still makes it alive.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    try {
      env.Remove(JoinPath(folder, name));
    } catch (const EngineError&) {
      // Left for a later sweep.
    }
  }
}

}  // namespace kv
