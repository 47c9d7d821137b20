#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kv::platform {

bool XdgShellOpen::Open(const std::string& target) {
  if (target.empty() || target[0] == '-' || target.find('\0') != std::string::npos) return false;
  std::string program = program_;
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp reports a program that cannot be started, unlike a fork
  // whose child fails its exec.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The handler may run as long as the browser does; reap it on the side so
  // it neither blocks the caller nor stays behind as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace kv::platform
