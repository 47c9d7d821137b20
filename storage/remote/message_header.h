// The 27-byte header in front of every request and reply of the remote
// session protocol, little-endian:
//
//   offset size  request field        reply field      meaning
//   0      16    RequestSignature     ReplySignature   MD5 of the engine signature
//   16     4     TotalRequestSize     TotalReplySize   bytes of the whole message,
//                                                      header included, a multiple of 8
//   20     1     RequestCompression   ReplyCompression zlib level of the body; used +
//                                                      10 x configured when they differ
//   21     2     RequestCode          ResultCode       operation / 0, 11284 or an error
//   23     4     RequestParamSize     ResultSize       body bytes after the header
//
// Requests and replies share the layout, so one struct serves both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/format/md5_digest.h"

namespace kv::remote {

constexpr size_t kHeaderSize = 27;
// Bytes from the start of a message that stay plain with encryption on:
// the signature and the total size, which the receiver needs before it can
// read the rest.
constexpr size_t kPlainPrefix = 20;

struct TMessageHeader {
  TMD5Digest Signature{};   // 0
  int32_t TotalSize = 0;    // 16
  uint8_t Compression = 0;  // 20
  uint16_t Code = 0;        // 21
  int32_t BodySize = 0;     // 23

  void EncodeTo(uint8_t* out) const;
  static TMessageHeader DecodeFrom(const uint8_t* in);
};

// 27 + bodySize rounded up to a multiple of 8.
constexpr size_t TotalMessageSize(size_t bodySize) {
  return (kHeaderSize + bodySize + 7) & ~size_t(7);
}

}  // namespace kv::remote
