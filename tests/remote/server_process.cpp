/*
 * Starts the kvserver binary as a child process for tests and stops it again. Launch forks and
 * execs the binary with an added --port-file argument and sends the child's stderr to a log file
 * in the test folder. It then polls until the server writes its port to that file, the child
 * exits, or 15 seconds pass. Stop and the destructor signal and reap the child. ServerConfigText
 * builds the text that the first constructor writes as the configuration file.
 */
#include "remote/server_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "server/password_hash.h"

namespace kvtest {

ServerProcess::ServerProcess(const std::string& dir, const std::string& configText, uint16_t port)
    : dir_(dir) {
  std::string config = dir + "/kvserver.conf";
  std::ofstream(config) << configText;
  // Port 0 lets the system choose; a given port lets a restarted server listen where an earlier
  // one did.
  Launch({"--config", config, "--listen", "127.0.0.1:" + std::to_string(port)});
}

ServerProcess::ServerProcess(const std::string& dir, const std::vector<std::string>& args)
    : dir_(dir) {
  Launch(args);
}

void ServerProcess::Signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

void ServerProcess::Launch(const std::vector<std::string>& args) {
  std::string portFile = dir_ + "/kvserver.port";
  ::unlink(portFile.c_str());
  std::string log = dir_ + "/kvserver.log";
  std::vector<std::string> all = {KV_SERVER_BIN};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("--port-file");
  all.push_back(portFile);
  std::vector<char*> argv;
  // execv needs a null-terminated array of mutable char pointers. These point into `all`, which
  // lives until the call.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Only stderr goes to the log. If the file cannot be opened, the child keeps the test's
    // stderr.
    if (fd >= 0) ::dup2(fd, 2);
    ::execv(KV_SERVER_BIN, argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(portFile);
    unsigned p = 0;
    // A missing file or a port of 0 counts as not ready yet, and the polling goes on.
    if (in >> p && p) {
      port_ = uint16_t(p);
      return;
    }
    int status;
    // WNOHANG: a child that already exited is reaped here, and its log goes into the error
    // message.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("kvserver ended at start: " + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Kills and reaps a child that never wrote its port, so no process outlives the failed start.
  Stop(SIGKILL);
  throw std::runtime_error("kvserver did not start: " + Log());
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
}

int ServerProcess::Stop(int sig) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Checks every 5 ms for up to 10 seconds, then sends SIGKILL and waits with no limit.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Marks the process as gone, so the destructor and later Stop calls do nothing.
  pid_ = -1;
  return status;
}

std::string ServerProcess::Log() const {
  std::ifstream in(dir_ + "/kvserver.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ServerConfigText(const std::string& folder, const std::vector<std::string>& users,
                             const std::string& extra) {
  std::ostringstream out;
  // Refused logins wait little here, so the tests stay quick.
  out << "[server]\nlogin_delay_ms = 1\nlogin_delay_max_ms = 8\n" << extra << "\n";
  out << "[database demo]\nfolder = " << folder << "\n";
  for (const std::string& u : users) {
    std::istringstream in(u);
    std::string name, password, rights;
    in >> name >> password;
    std::getline(in, rights);
    // Each password is hashed here with 1000 iterations, so the written file holds only the hash.
    out << "[user " << name << "]\npassword_hash = " << kv::server::HashPassword(password, 1000)
        << "\ndatabases = " << rights << "\n";
  }
  return out.str();
}

}  // namespace kvtest
