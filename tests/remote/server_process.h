// A real kvserver process for the tests: started on 127.0.0.1 with a port
// the system chooses (or a given one, to start it again where it was),
// stopped with SIGTERM, or killed, when the test says or ends. Its log is
// kept in a file of the test's folder.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

class ServerProcess {
 public:
  ServerProcess(const std::string& dir, const std::string& configText, uint16_t port = 0);
  // Started with these arguments (and --port-file) instead of a
  // configuration file.
  ServerProcess(const std::string& dir, const std::vector<std::string>& args);
  ~ServerProcess();

  uint16_t Port() const { return port_; }
  // Sends the signal and waits for the process (at most 10 s, then
  // SIGKILL); returns its exit status as waitpid gives it.
  int Stop(int sig = SIGTERM);
  std::string Log() const;
  // Sends a signal without waiting.
  void Signal(int sig);

 private:
  void Launch(const std::vector<std::string>& args);

  std::string dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A [server] section on 127.0.0.1, a database "demo" in `folder`, and the
// users given as "NAME PASSWORD RIGHTS" (rights as the configuration file
// writes them, "demo: write"). `extra` lines join the [server] section.
std::string ServerConfigText(const std::string& folder, const std::vector<std::string>& users,
                             const std::string& extra = "");

}  // namespace kvtest
