// One TCP connection of the remote session protocol (POSIX sockets), used by
// both ends: sends in chunks of at most 64 KiB with progress, waits for data
// with a time-out, and reads a whole message whose size it checks before
// allocating (wire_format.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/remote/wire_format.h"

namespace kv::remote {

constexpr size_t kChunkSize = 65536;

class SocketStream {
 public:
  // Bytes done and bytes in all, after each chunk.
  using Progress = std::function<void(size_t done, size_t total)>;

  SocketStream() = default;
  explicit SocketStream(int fd) : fd_(fd) {}
  ~SocketStream() { Close(); }
  SocketStream(SocketStream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  SocketStream& operator=(SocketStream&& o) noexcept;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Connects to a host name or address and a port or service name; throws
  // ConnectionLost when no address answers within `timeoutMs`.
  static SocketStream Connect(const std::string& host, const std::string& service, int timeoutMs);

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  // Ends both directions without closing the descriptor, so a thread
  // blocked on it returns; safe to call from another thread.
  void Shutdown();

  // Throws ConnectionLost when a chunk cannot be sent.
  void SendAll(const std::vector<uint8_t>& bytes, const Progress& progress = {});
  // True when data (or the peer's close) is waiting, false after
  // `timeoutMs` without any; a negative time-out waits without end.
  bool WaitReadable(int timeoutMs);
  // Reads exactly `size` bytes, waiting at most `timeoutMs` for each chunk;
  // throws ConnectionLost on close, failure or time-out.
  void ReadExact(uint8_t* out, size_t size, int timeoutMs, const Progress& progress = {},
                 size_t progressBase = 0, size_t progressTotal = 0);
  // Reads one whole message: the 20-byte prefix, checked by CheckPrefix
  // (ProtocolError), then the rest in chunks.
  std::vector<uint8_t> ReadFrame(uint32_t maxMessageSize, int timeoutMs,
                                 const Progress& progress = {});

  // "host:port" of the peer, for log lines and refusals by address.
  std::string PeerAddress() const;

 private:
  int fd_ = -1;
};

}  // namespace kv::remote
