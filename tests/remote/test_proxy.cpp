/*
 * A loopback TCP proxy for tests. The constructor listens on a kernel-chosen port and starts
 * AcceptLoop. AcceptLoop gives each connection a Serve thread, which forwards whole frames both
 * ways and records client frames in messages_ under mutex_. The destructor stops accepting before
 * shutting down the registered sockets, so threads_ no longer grows while it is joined.
 */
#include "remote/test_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "storage/format/byte_io.h"
#include "storage/remote/socket_stream.h"

namespace kvtest {

using kv::remote::SocketStream;

TestProxy::TestProxy(uint16_t serverPort) : serverPort_(serverPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address leaves the port at 0, so the kernel picks one and getsockname reads it back
  // into port_.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("proxy cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestProxy::~TestProxy() {
  stop_ = true;
  acceptThread_.join();
  ::close(listenFd_);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Shutting down fds_ makes blocked ReadFrame calls fail, which ends each Serve loop so its
    // thread can be joined.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
}

std::vector<std::vector<uint8_t>> TestProxy::ClientMessages() {
  std::lock_guard<std::mutex> g(mutex_);
  return messages_;
}

void TestProxy::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms poll timeout lets the loop see stop_ without a blocking accept.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> g(mutex_);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void TestProxy::Serve(int clientFd) {
  SocketStream client(clientFd);
  SocketStream server;
  try {
    server = SocketStream::Connect("127.0.0.1", std::to_string(serverPort_), 5000);
  } catch (const std::exception&) {
    return;
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    // These fds are registered only after the server connect succeeds; a failed connect returns
    // before registering anything.
    fds_.push_back(client.Fd());
    fds_.push_back(server.Fd());
  }
  std::atomic<bool> cutNext{false};
  // Server to client: whole messages, so a reply can be held back whole.
  std::thread back([&] {
    try {
      for (;;) {
        std::vector<uint8_t> reply = server.ReadFrame(1u << 30, 60000);
        // The exchange claims the cut once, after the matching reply was read whole.
        if (cutNext.exchange(false)) {
          ++cuts_;
          client.Shutdown();
          server.Shutdown();
          return;
        }
        client.SendAll(reply);
      }
    } catch (const std::exception&) {
      client.Shutdown();
    }
  });
  try {
    for (;;) {
      std::vector<uint8_t> message = client.ReadFrame(1u << 30, 60000);
      {
        std::lock_guard<std::mutex> g(mutex_);
        messages_.push_back(message);
      }
      int code = kv::GetU16(message.data() + 21);
      int expected = cutCode_;
      // The compare-exchange lets only one connection claim a cut set by CutAfterReplyTo,
      // resetting cutCode_ to -1.
      if (expected >= 0 && code == expected && cutCode_.compare_exchange_strong(expected, -1))
        cutNext = true;
      server.SendAll(message);
    }
  } catch (const std::exception&) {
    server.Shutdown();
  }
  // The reply thread captures client and server by reference, so it must be joined before they go
  // out of scope.
  back.join();
  std::lock_guard<std::mutex> g(mutex_);
  std::erase(fds_, client.Fd());
  std::erase(fds_, server.Fd());
}

}  // namespace kvtest
