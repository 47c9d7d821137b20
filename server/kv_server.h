// kvserver's core: listens for clients of the remote session protocol and
// gives each connection a thread of its own (client_connection.h), which
// runs the client's requests on a local session of the engine, so remote
// and local users share one folder under the same byte-range locks.
//
// The server admits connections by its configuration: blocked addresses
// (11283), not accepting logins (11281), the connection limits in all and
// per user (11282), encryption required (11277). Refused logins are slowed
// down per address and, after too many in a row, the address is blocked
// for a while.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/reply_cache.h"
#include "server/server_config.h"

namespace kv::server {

class ClientConnection;

class KvServer {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Without `log`, lines go to standard error.
  explicit KvServer(ServerConfig config, Log log = {});
  ~KvServer();
  KvServer(const KvServer&) = delete;
  KvServer& operator=(const KvServer&) = delete;

  // Binds and listens (std::runtime_error when it cannot) and starts
  // accepting.
  void Start();
  // The port listened on (the one the system chose for port 0).
  uint16_t Port() const { return port_; }
  // Stops accepting, ends every connection (a request that runs finishes,
  // an open transaction is rolled back) and waits for their threads.
  void Stop();
  // A new configuration for new connections and logins; the listen
  // address stays until a restart.
  void Reload(ServerConfig config);

  std::shared_ptr<const ServerConfig> Config() const;
  void LogLine(const std::string& line);
  ReplyCache& Replies() { return *replies_; }
  const std::string& PrivateDir() const { return privateDir_; }
  uint32_t NextSessionValue() { return ++sessionValues_; }
  // Counts an admitted connection; false when the server is at `limit`.
  // Refused connections never count, so a refusal cannot crowd out the
  // next client while its thread winds down.
  bool TakeConnectionSlot(int limit);
  void ReleaseConnectionSlot();

  // Login bookkeeping per client address (without port).
  bool AddressBlocked(const std::string& address);
  // A refused login: how long to wait before answering, and whether the
  // address is blocked from now on.
  std::chrono::milliseconds LoginRefused(const std::string& address, bool& nowBlocked);
  void LoginAccepted(const std::string& address);
  // Counts a logged-in connection of the user; false when the user is at
  // its limit.
  bool TakeUserSlot(const std::string& user, int limit);
  void ReleaseUserSlot(const std::string& user);

 private:
  void AcceptLoop();
  void Reap(bool all);

  mutable std::mutex mutex_;
  std::shared_ptr<const ServerConfig> config_;
  Log log_;
  std::mutex logMutex_;
  std::unique_ptr<ReplyCache> replies_;
  std::string privateDir_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> sessionValues_{0};
  std::thread acceptThread_;
  struct Running {
    std::shared_ptr<ClientConnection> connection;
    std::thread thread;
  };
  std::list<Running> connections_;
  struct Refusals {
    int inARow = 0;
    std::chrono::steady_clock::time_point blockedUntil{};
  };
  std::map<std::string, Refusals> refusals_;
  std::map<std::string, int> userSlots_;
  int connectionSlots_ = 0;
};

}  // namespace kv::server
