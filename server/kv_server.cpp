/*
 * Runs the listening socket, one thread per accepted client, and the shared bookkeeping those
 * threads consult: configuration snapshots, connection and per-user slot counts, and per-address
 * login refusals. Start binds and launches AcceptLoop, which polls, reaps finished connections and
 * starts a thread per client. Stop ends the loop, closes the socket, then interrupts and joins
 * every connection. mutex_ guards the configuration pointer, the connection list, the slot counts
 * and the refusal table, while logMutex_ guards only log output.
 */
#include "server/kv_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "server/client_connection.h"

namespace kv::server {

KvServer::KvServer(ServerConfig config, Log log)
    : config_(std::make_shared<ServerConfig>(std::move(config))), log_(std::move(log)) {
  replies_ = std::make_unique<ReplyCache>(config_->replyCacheSeconds);
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // Temporary result tables of the clients' queries.
  char pattern[] = "kvserver-XXXXXX";
  std::string dir = base + "/" + pattern;
  // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated copy; it
  // creates a uniquely named folder with mode 0700.
  std::vector<char> buf(dir.begin(), dir.end());
  buf.push_back(0);
  if (!::mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder in " + base);
  privateDir_ = buf.data();
}

KvServer::~KvServer() {
  // Connections are ended before the folder holding their temporary tables is removed, and the
  // error_code overload keeps the destructor from throwing.
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(privateDir_, ec);
}

std::shared_ptr<const ServerConfig> KvServer::Config() const {
  std::lock_guard<std::mutex> g(mutex_);
  // The caller keeps this snapshot even after Reload swaps in a new one.
  return config_;
}

void KvServer::Reload(ServerConfig config) {
  std::lock_guard<std::mutex> g(mutex_);
  config_ = std::make_shared<ServerConfig>(std::move(config));
}

void KvServer::LogLine(const std::string& line) {
  std::lock_guard<std::mutex> g(logMutex_);
  if (log_) {
    log_(line);
    return;
  }
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s kvserver: %s\n", stamp, line.c_str());
}

void KvServer::Start() {
  auto config = Config();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(config->port);
  int rc = ::getaddrinfo(config->listenAddress.c_str(), service.c_str(), &hints, &list);
  if (rc != 0)
    throw std::runtime_error("cannot resolve " + config->listenAddress + ": " + gai_strerror(rc));
  std::string why = "no address";
  // Tries each resolved address until one binds and listens; why keeps the last failure for the
  // error message.
  for (addrinfo* ai = list; ai && listenFd_ < 0; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
      listenFd_ = fd;
    } else {
      why = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(list);
  if (listenFd_ < 0)
    throw std::runtime_error("cannot listen on " + config->listenAddress + ":" + service + ": " +
                             why);
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
  // Reads back the bound port, which differs from the configured one when that was 0.
  port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  LogLine("listening on " + config->listenAddress + ":" + std::to_string(port_));
  if (config->listenAddress != "127.0.0.1" && config->listenAddress != "::1" &&
      config->listenAddress != "localhost")
    LogLine(
        "warning: listening beyond this machine; the connection's encryption shares one "
        "built-in key and checks nothing, so reach the server through an SSH tunnel");
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void KvServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 200 ms timeout lets the loop see stopping_ and reap finished connections even when no
    // client arrives.
    int rc = ::poll(&p, 1, 200);
    Reap(false);
    if (rc <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto connection = std::make_shared<ClientConnection>(*this, remote::SocketStream(fd));
    std::lock_guard<std::mutex> g(mutex_);
    // Checked again under the lock so no connection starts once Stop has begun; the thread's
    // lambda holds its own shared_ptr, keeping the connection alive while it runs.
    if (stopping_) break;
    connections_.push_back(Running{connection, std::thread([connection] { connection->Run(); })});
  }
}

void KvServer::Reap(bool all) {
  std::list<Running> done;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || it->connection->Finished()) {
        // Entries are moved out under the lock and joined after it is dropped, since a thread
        // still winding down may need mutex_ (slot release, Config) before it can end.
        done.splice(done.end(), connections_, it++);
      } else {
        ++it;
      }
    }
  }
  for (Running& r : done) {
    // Shuts the socket down so a thread blocked in a read returns and the join can finish.
    if (all) r.connection->Interrupt();
    r.thread.join();
  }
}

bool KvServer::TakeConnectionSlot(int limit) {
  std::lock_guard<std::mutex> g(mutex_);
  // Test and increment happen under one lock, so two threads cannot both take the last slot.
  if (connectionSlots_ >= limit) return false;
  ++connectionSlots_;
  return true;
}

void KvServer::ReleaseConnectionSlot() {
  std::lock_guard<std::mutex> g(mutex_);
  --connectionSlots_;
}

void KvServer::Stop() {
  // exchange lets only the first call do the work; the accept thread is joined before its socket
  // is closed.
  if (stopping_.exchange(true)) return;
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  Reap(true);
  if (port_) LogLine("stopped");
}

bool KvServer::AddressBlocked(const std::string& address) {
  auto config = Config();
  for (const std::string& b : config->blockedAddresses)
    if (b == address) return true;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = refusals_.find(address);
  if (it == refusals_.end()) return false;
  // An expired block answers false, but its entry stays until the next refusal or accepted login.
  if (std::chrono::steady_clock::now() < it->second.blockedUntil) return true;
  return false;
}

std::chrono::milliseconds KvServer::LoginRefused(const std::string& address, bool& nowBlocked) {
  auto config = Config();
  std::lock_guard<std::mutex> g(mutex_);
  Refusals& r = refusals_[address];
  auto now = std::chrono::steady_clock::now();
  // A default time point means never blocked, so only a block that has run out resets the count.
  if (r.blockedUntil != std::chrono::steady_clock::time_point{} && now >= r.blockedUntil) {
    // A block that ran out starts the count again.
    r = Refusals{};
  }
  ++r.inARow;
  // Each further refusal at or past the limit pushes blockedUntil forward again.
  nowBlocked = r.inARow >= config->maxFailedLogins;
  if (nowBlocked) r.blockedUntil = now + std::chrono::seconds(config->blockSeconds);
  long long delay = config->loginDelayMs;
  // The delay doubles per earlier refusal in a row and stops at the cap: with 500 and a maximum of
  // 4000, the 3rd refusal waits 2000 and the 5th 4000.
  for (int i = 1; i < r.inARow && delay < config->loginDelayMaxMs; ++i) delay *= 2;
  if (delay > config->loginDelayMaxMs) delay = config->loginDelayMaxMs;
  return std::chrono::milliseconds(delay);
}

void KvServer::LoginAccepted(const std::string& address) {
  std::lock_guard<std::mutex> g(mutex_);
  refusals_.erase(address);
}

bool KvServer::TakeUserSlot(const std::string& user, int limit) {
  std::lock_guard<std::mutex> g(mutex_);
  int& n = userSlots_[user];
  if (n >= limit) return false;
  ++n;
  return true;
}

void KvServer::ReleaseUserSlot(const std::string& user) {
  std::lock_guard<std::mutex> g(mutex_);
  // A missing entry is created at zero and goes below it; any entry at zero or less is erased, so
  // the map holds only users with connections.
  if (--userSlots_[user] <= 0) userSlots_.erase(user);
}

}  // namespace kv::server
