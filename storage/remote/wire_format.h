// Building and reading whole messages of the remote session protocol
// (header layout in message_header.h, body in packed_values.h):
//
// Sending:
//   1. Level: to a peer of version 4.11 or later with a configured level
//      above 0, a body below 17 bytes is not compressed, 17 to 1024 bytes
//      use level 1 and larger ones the configured level; an older peer gets
//      the configured level. A compressed body is one zlib stream.
//   2. The compression byte holds the level used, plus 10 x the configured
//      level when the two differ; the receiver reads it modulo 10.
//   3. BodySize is the body after compression; TotalSize 27 + that,
//      rounded up to a multiple of 8 (zero padding).
//   4. With a connection key, bytes 20 to TotalSize - 1 are encrypted as one
//      Blowfish-CBC buffer from a zero IV: whole 8-byte blocks only, so the
//      last 4 bytes stay plain, as do the signature and the total size.
//
// Receiving reverses it, in two steps so that nothing is allocated before
// the claimed size is checked: CheckPrefix on the first 20 bytes, then
// DecodeMessage on the whole message.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/remote/message_header.h"

namespace kv {
class TablePassword;
}

namespace kv::remote {

// Engine versions as fixed-point numbers with four decimals (4.38 = 43800).
constexpr int64_t kEngineVersion = 43800;
// From this peer version on, small bodies go uncompressed or at level 1.
constexpr int64_t kSizeDependentCompressionVersion = 41100;
constexpr size_t kSmallBodyLimit = 17;
constexpr size_t kLevelOneBodyLimit = 1024;
// The largest message either end accepts unless configured otherwise.
constexpr uint32_t kDefaultMaxMessageSize = 64u << 20;

struct WireSettings {
  uint8_t compression = 0;               // configured zlib level, 0 to 9
  int64_t peerVersion = kEngineVersion;  // decides the compression rule
  const TablePassword* key = nullptr;    // set when messages are encrypted
  uint32_t maxMessageSize = kDefaultMaxMessageSize;
};

uint8_t CompressionLevelFor(size_t bodySize, uint8_t configured, int64_t peerVersion);

// The whole message, ready to send.
std::vector<uint8_t> EncodeMessage(uint16_t code, const std::vector<uint8_t>& body,
                                   const WireSettings& settings);

// Checks the signature and the total size in the first 20 bytes of a
// message and returns the total size: at least a header, a multiple of 8,
// and at most `maxMessageSize` (ProtocolError otherwise).
uint32_t CheckPrefix(const uint8_t* prefix, uint32_t maxMessageSize);

struct Message {
  uint16_t code = 0;
  uint8_t compression = 0;  // as sent: used + 10 x configured
  std::vector<uint8_t> body;
};

// Decrypts (in place), checks the header's sizes and inflates the body of
// a message whose prefix CheckPrefix accepted; an inflated body may not
// grow past `maxMessageSize` (ProtocolError).
Message DecodeMessage(std::vector<uint8_t>& whole, const WireSettings& settings);

}  // namespace kv::remote
