/*
 * Turns a code and body into one framed, optionally compressed and encrypted message, and back
 * again, following the steps in wire_format.h. EncodeMessage picks the level with
 * CompressionLevelFor, deflates, writes the header through TMessageHeader, then encrypts
 * everything after the plain prefix. On receipt, CheckPrefix runs on the first 20 bytes before
 * anything is allocated. DecodeMessage then decrypts, checks the header sizes against the total,
 * and inflates under the same size limit. Every format problem throws ProtocolError.
 */
#include "storage/remote/wire_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "storage/engine/engine_settings.h"
#include "storage/format/byte_io.h"
#include "storage/format/table_password.h"
#include "storage/remote/protocol_error.h"

namespace kv::remote {

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& body, int level) {
  // compressBound gives zlib's worst-case output size, so compress2 cannot run out of room; the
  // buffer is then cut to the real size.
  uLongf size = compressBound(uLong(body.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, body.data(), uLong(body.size()), level) != Z_OK)
    throw ProtocolError("body could not be compressed");
  out.resize(size);
  return out;
}

// Inflates one zlib stream that must fill exactly `in`, growing the output
// step by step so that a small body claiming a huge result stops at `limit`.
std::vector<uint8_t> Inflate(const uint8_t* in, size_t size, uint32_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ProtocolError("inflate could not start");
  std::vector<uint8_t> out;
  zs.next_in = const_cast<uint8_t*>(in);
  zs.avail_in = uInt(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    size_t have = out.size();
    // Output grows by at least 4096 bytes, then doubles, capped at limit. With limit 10000 the
    // steps are 4096, 4096, then 1808; then step 0 ends the loop at 10000 bytes, which is reported
    // as past the limit.
    size_t step = std::max<size_t>(4096, have);
    if (have + step > limit) step = limit - have;
    if (step == 0) break;
    out.resize(have + step);
    zs.next_out = out.data() + have;
    zs.avail_out = uInt(step);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(have + step - zs.avail_out);
    // All input is used up without reaching the stream's end, meaning the body was cut short.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // stream ends short
  }
  // Trailing bytes after the end of the zlib stream also make the body incomplete.
  bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  if (!complete) {
    if (out.size() >= limit) throw ProtocolError("body inflates past the size limit");
    throw ProtocolError("body is not one whole zlib stream");
  }
  return out;
}

}  // namespace

uint8_t CompressionLevelFor(size_t bodySize, uint8_t configured, int64_t peerVersion) {
  if (configured == 0 || peerVersion < kSizeDependentCompressionVersion) return configured;
  // With level 6 and a current peer, a 10-byte body goes plain, a 500-byte body at level 1 and a
  // 5000-byte body at level 6.
  if (bodySize < kSmallBodyLimit) return 0;
  if (bodySize <= kLevelOneBodyLimit) return 1;
  return configured;
}

std::vector<uint8_t> EncodeMessage(uint16_t code, const std::vector<uint8_t>& body,
                                   const WireSettings& settings) {
  uint8_t configured = settings.compression > 9 ? 9 : settings.compression;
  uint8_t used = CompressionLevelFor(body.size(), configured, settings.peerVersion);
  std::vector<uint8_t> compressed;
  const std::vector<uint8_t>* payload = &body;
  if (used > 0) {
    compressed = Deflate(body, used);
    payload = &compressed;
  }
  size_t total = TotalMessageSize(payload->size());
  if (total > settings.maxMessageSize) throw ProtocolError("message exceeds the size limit");
  TMessageHeader h;
  h.Signature = Engine().SignatureDigest();
  h.TotalSize = int32_t(total);
  // Example: configured 6 and used 1 give 61, and a small plain body gives 60. The receiver takes
  // 61 % 10 = 1 and inflates, while 60 % 10 = 0 means no inflation.
  h.Compression = used == configured ? used : uint8_t(used + 10 * configured);
  h.Code = code;
  h.BodySize = int32_t(payload->size());
  // The buffer is zero-filled, so the padding up to the next multiple of 8 is zeros.
  std::vector<uint8_t> out(total, 0);
  h.EncodeTo(out.data());
  if (!payload->empty()) std::memcpy(out.data() + kHeaderSize, payload->data(), payload->size());
  if (settings.key) settings.key->EncryptBuffer(out.data() + kPlainPrefix, total - kPlainPrefix);
  return out;
}

uint32_t CheckPrefix(const uint8_t* prefix, uint32_t maxMessageSize) {
  TMD5Digest sig;
  std::memcpy(sig.data(), prefix, 16);
  if (!Engine().AcceptsSignature(sig)) throw ProtocolError("wrong message signature");
  int32_t total = GetI32(prefix + 16);
  // The signed compare also rejects a negative size before it is cast to unsigned.
  if (total < int32_t(TotalMessageSize(0)) || total % 8 != 0)
    throw ProtocolError("message size out of bounds");
  if (uint32_t(total) > maxMessageSize) throw ProtocolError("message exceeds the size limit");
  return uint32_t(total);
}

Message DecodeMessage(std::vector<uint8_t>& whole, const WireSettings& settings) {
  uint32_t total = CheckPrefix(whole.data(), settings.maxMessageSize);
  if (whole.size() != total) throw ProtocolError("message shorter than its size");
  // Decryption comes before the header is read, because only the first 20 bytes travel plain.
  if (settings.key) settings.key->DecryptBuffer(whole.data() + kPlainPrefix, total - kPlainPrefix);
  TMessageHeader h = TMessageHeader::DecodeFrom(whole.data());
  if (h.BodySize < 0 || size_t(h.BodySize) > total - kHeaderSize ||
      TotalMessageSize(size_t(h.BodySize)) != total)
    throw ProtocolError("body size does not match the message size");
  Message m;
  m.code = h.Code;
  m.compression = h.Compression;
  const uint8_t* body = whole.data() + kHeaderSize;
  if (h.Compression % 10 != 0)
    m.body = Inflate(body, size_t(h.BodySize), settings.maxMessageSize);
  else
    m.body.assign(body, body + h.BodySize);
  return m;
}

}  // namespace kv::remote
