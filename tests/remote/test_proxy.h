// A small TCP proxy on 127.0.0.1 between a client and kvserver, for the
// tests that must see or cut what travels: it records every message the
// client sends, and can drop the connection right after the server's reply
// to a given request arrived, before the client reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kvtest {

class TestProxy {
 public:
  explicit TestProxy(uint16_t serverPort);
  ~TestProxy();

  uint16_t Port() const { return port_; }
  // The messages the client sent, whole and as sent (encrypted ones stay so).
  std::vector<std::vector<uint8_t>> ClientMessages();
  // The next reply to a request with this code (read from the plain byte 21,
  // so only for unencrypted connections) is read whole and thrown away, and
  // both sides are closed.
  void CutAfterReplyTo(uint16_t code) { cutCode_ = code; }
  int Cuts() const { return cuts_; }

 private:
  void AcceptLoop();
  void Serve(int client);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  uint16_t serverPort_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cutCode_{-1};
  std::atomic<int> cuts_{0};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<std::thread> threads_;
  std::vector<int> fds_;
  std::vector<std::vector<uint8_t>> messages_;
};

}  // namespace kvtest
