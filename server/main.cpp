// kvserver: the database server of the remote session protocol.
//
//   kvserver --config FILE
//   kvserver --listen 127.0.0.1:PORT --database NAME=FOLDER --user NAME --password-file FILE
//   kvserver --hash-password            (reads a password, prints its hash)
//
// The second form needs no configuration file: one user with every right
// on the databases given. --port-file FILE writes the port listened on
// (useful with port 0, which lets the system choose). Logs go to standard
// error, one line per connect, login and failure. SIGTERM and SIGINT stop
// the server (a running request finishes, open transactions are rolled
// back); SIGHUP reads the configuration file again.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "platform/crash_handler.h"
#include "platform/crash_reports.h"
#include "platform/program_version.h"
#include "server/kv_server.h"
#include "server/password_hash.h"
#include "server/server_config.h"
#include "tools/password_options.h"

using namespace kv::server;

namespace {

const char kSynopsis[] =
    "usage: kvserver --config FILE [--port-file FILE]\n"
    "       kvserver --listen ADDRESS:PORT --database NAME=FOLDER... --user NAME "
    "--password-file FILE [--port-file FILE]\n"
    "       kvserver --hash-password\n";

// The one description of the options; --help prints it.
const char kOptions[] =
    "\n"
    "Serves database folders to clients of the engine's remote session protocol.\n"
    "\n"
    "Options:\n"
    "  --config FILE           the configuration (kvserver.conf.example documents it)\n"
    "  --listen ADDRESS:PORT   the address to listen on (127.0.0.1 unless given)\n"
    "  --database NAME=FOLDER  without --config: serve FOLDER as NAME (may be repeated)\n"
    "  --user NAME             without --config: the one user, with every right\n"
    "  --password-file FILE    without --config: that user's password, the first line\n"
    "  --port-file FILE        write the port listened on to FILE (useful with port 0)\n"
    "  --hash-password         read a password, print its hash for the configuration\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "SIGTERM stops the server, SIGHUP reads the configuration again.\n"
    "Exit status: 0 after a stop, 1 after an error, 2 for a usage error.\n";

int Usage() {
  std::fputs(kSynopsis, stderr);
  std::fputs("Try 'kvserver --help' for more information.\n", stderr);
  return 2;
}

}  // namespace

// A death leaves a report in the state folder; the next start says so in
// its log, once.
static void InstallCrashHandler() {
  kv::platform::CrashHandlerSetup crash;
  crash.program = "kvserver";
  crash.details = {"Version: " + kv::platform::ProgramVersion::Current().Text()};
  kv::platform::CrashHandler::Install(crash);
  kv::platform::CrashReports reports(
      kv::platform::CrashHandler::CrashReportFolder(crash.program));
  if (std::optional<kv::platform::CrashReport> report = reports.TakeNewest())
    std::fprintf(stderr, "kvserver: the previous run ended by a crash; its report is %s\n",
                 report->path.c_str());
  reports.Prune(10);
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kSynopsis, stdout);
      std::fputs(kOptions, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("kvserver %s\n", kv::platform::ProgramVersion::Current().Text().c_str());
      return 0;
    }
  }
  InstallCrashHandler();
  std::string configFile, portFile, userName, passwordFile, listen;
  std::vector<std::pair<std::string, std::string>> databases;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--hash-password") {
      // Typed at a terminal, the password is not echoed.
      termios saved{};
      bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
      if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fprintf(stderr, "Password: ");
      }
      std::string password;
      bool read = bool(std::getline(std::cin, password));
      if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
      }
      if (!read || password.empty()) return Usage();
      std::cout << HashPassword(password) << "\n";
      return 0;
    } else if (arg == "--config")
      configFile = value();
    else if (arg == "--port-file")
      portFile = value();
    else if (arg == "--listen")
      listen = value();
    else if (arg == "--user")
      userName = value();
    else if (arg == "--password-file")
      passwordFile = value();
    else if (arg == "--database") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return Usage();
      databases.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      return Usage();
    }
  }

  ServerConfig config;
  try {
    if (!configFile.empty()) {
      config = LoadConfigFile(configFile);
    } else {
      if (databases.empty() || userName.empty() || passwordFile.empty()) return Usage();
      std::optional<std::string> password = kv::tools::PasswordFromFile(passwordFile);
      if (!password || password->empty()) {
        std::fprintf(stderr, "kvserver: cannot read a password from %s\n", passwordFile.c_str());
        return 2;
      }
      UserConfig user{userName, HashPassword(*password), {}, 0};
      for (auto& [name, folder] : databases) {
        config.databases[name] = folder;
        user.rights[Upper(name)] = kRightAll;
      }
      config.users.push_back(user);
    }
    if (!listen.empty() && !ParseListen(listen, config.listenAddress, config.port)) return Usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvserver: %s\n", e.what());
    return 2;
  }

  // Signals are taken by this thread alone, with sigwait, so the
  // connection threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    KvServer server(config);
    server.Start();
    if (!portFile.empty()) {
      std::string tmp = portFile + ".tmp";
      std::ofstream(tmp) << server.Port() << "\n";
      std::rename(tmp.c_str(), portFile.c_str());
    }
    for (;;) {
      int sig = 0;
      sigwait(&signals, &sig);
      if (sig != SIGHUP) break;
      if (configFile.empty()) {
        server.LogLine("SIGHUP: no configuration file to read again");
        continue;
      }
      try {
        ServerConfig fresh = LoadConfigFile(configFile);
        fresh.listenAddress = config.listenAddress;
        fresh.port = config.port;
        server.Reload(fresh);
        server.LogLine("configuration read again");
      } catch (const std::exception& e) {
        server.LogLine(std::string("configuration not changed: ") + e.what());
      }
    }
    server.LogLine("stopping");
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
