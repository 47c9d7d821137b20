/*
 * Wraps one TCP socket descriptor for the remote session protocol. It connects with a time-out,
 * sends and reads in 64 KiB chunks with progress callbacks, and reads one whole framed message. A
 * SocketStream owns its descriptor, is move-only, and closes the descriptor on destruction or
 * Close. A moved-from object holds -1, and every I/O call on it throws ConnectionLost. ReadFrame
 * reads the fixed prefix first and lets CheckPrefix validate the claimed size before allocating
 * the rest.
 */
#include "storage/remote/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/remote/protocol_error.h"

namespace kv::remote {

namespace {

// Waits for `events` on fd; false on time-out.
bool PollFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    // An interrupted poll is retried with the full time-out again, so signals can lengthen the
    // wait.
    int rc = ::poll(&p, 1, timeoutMs);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) throw ConnectionLost(std::string("poll: ") + std::strerror(errno));
  }
}

int ConnectOne(const addrinfo* ai, int timeoutMs) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    try {
      if (PollFor(fd, POLLOUT, timeoutMs)) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        // Writability alone does not mean success; SO_ERROR tells a refused or failed connect
        // apart. A poll time-out leaves rc non-zero, so the socket is closed.
        rc = err == 0 ? 0 : -1;
      }
    } catch (const ConnectionLost&) {
      rc = -1;
    }
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags);
  // Requests are small and answered one at a time: do not let Nagle hold
  // the last segment of one back.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

SocketStream& SocketStream::operator=(SocketStream&& o) noexcept {
  if (this != &o) {
    // The descriptor held now is closed before the other's is taken. The self-check stops a
    // self-move from closing its own descriptor.
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

SocketStream SocketStream::Connect(const std::string& host, const std::string& service,
                                   int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw ConnectionLost(std::string("address lookup: ") + gai_strerror(rc));
  int fd = -1;
  // Addresses are tried in the resolver's order until one connects. Each gets its own full
  // time-out, so the total wait can be several times timeoutMs.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) fd = ConnectOne(ai, timeoutMs);
  ::freeaddrinfo(list);
  if (fd < 0) throw ConnectionLost("no answer from " + host + ":" + service);
  return SocketStream(fd);
}

void SocketStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 means a second Close or the destructor does not close a descriptor number that
  // may have been reused.
  fd_ = -1;
}

void SocketStream::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SocketStream::SendAll(const std::vector<uint8_t>& bytes, const Progress& progress) {
  if (fd_ < 0) throw ConnectionLost("not connected");
  size_t done = 0;
  while (done < bytes.size()) {
    size_t chunk = std::min(kChunkSize, bytes.size() - done);
    size_t sent = 0;
    while (sent < chunk) {
      // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE. A
      // return of 0 is treated as failure too.
      ssize_t n = ::send(fd_, bytes.data() + done + sent, chunk - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ConnectionLost(std::string("send: ") + std::strerror(errno));
      sent += size_t(n);
    }
    done += chunk;
    // Example: 150000 bytes are sent as 65536, 65536 and 18928, reporting 65536, 131072 and 150000
    // of 150000.
    if (progress) progress(done, bytes.size());
  }
}

bool SocketStream::WaitReadable(int timeoutMs) {
  if (fd_ < 0) throw ConnectionLost("not connected");
  return PollFor(fd_, POLLIN, timeoutMs);
}

void SocketStream::ReadExact(uint8_t* out, size_t size, int timeoutMs, const Progress& progress,
                             size_t progressBase, size_t progressTotal) {
  if (fd_ < 0) throw ConnectionLost("not connected");
  size_t done = 0;
  while (done < size) {
    size_t chunk = std::min(kChunkSize, size - done);
    size_t got = 0;
    while (got < chunk) {
      // The time-out bounds each wait for data, not the whole read, so a slow but steady peer
      // never times out.
      if (!PollFor(fd_, POLLIN, timeoutMs)) throw ConnectionLost("read timed out");
      ssize_t n = ::recv(fd_, out + done + got, chunk - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) throw ConnectionLost("closed by the peer");
      if (n < 0) throw ConnectionLost(std::string("recv: ") + std::strerror(errno));
      got += size_t(n);
    }
    done += chunk;
    // Without a given total, this read's size is the total. ReadFrame passes its own base and
    // total so progress covers the whole message.
    if (progress) progress(progressBase + done, progressTotal ? progressTotal : size);
  }
}

std::vector<uint8_t> SocketStream::ReadFrame(uint32_t maxMessageSize, int timeoutMs,
                                             const Progress& progress) {
  uint8_t prefix[kPlainPrefix];
  ReadExact(prefix, sizeof prefix, timeoutMs);
  uint32_t total = CheckPrefix(prefix, maxMessageSize);
  std::vector<uint8_t> whole(total);
  std::memcpy(whole.data(), prefix, sizeof prefix);
  // CheckPrefix ensures total is at least a header, so total - kPlainPrefix cannot wrap. For a
  // 1000-byte message this reads 980 bytes and reports 20 + done of 1000.
  ReadExact(whole.data() + kPlainPrefix, total - kPlainPrefix, timeoutMs, progress, kPlainPrefix,
            total);
  return whole;
}

std::string SocketStream::PeerAddress() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  // Host and port are returned in numeric form only, so no name lookup happens.
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return std::string(host) + ":" + port;
}

}  // namespace kv::remote
