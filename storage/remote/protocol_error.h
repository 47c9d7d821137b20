// A message that breaks the framing or packing rules: a wrong signature, a
// size out of bounds, a body that does not inflate or inflates too far, a
// packed value that runs past the body. The client treats it as a lost
// connection (11276); the server drops the connection and logs the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace kv::remote {

class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace kv::remote

namespace kv::remote {

// The peer closed the connection, a send or receive failed, or a read did
// not complete in time.
class ConnectionLost : public std::runtime_error {
 public:
  explicit ConnectionLost(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace kv::remote
