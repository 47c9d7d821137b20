/*
 * Copies a header field by field to and from its 27-byte wire form. Integers go through byte_io's
 * helpers at fixed offsets, so struct padding never reaches the wire.
 */
#include "storage/remote/message_header.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv::remote {

void TMessageHeader::EncodeTo(uint8_t* out) const {
  std::memcpy(out, Signature.data(), 16);
  PutI32(out + 16, TotalSize);
  PutU8(out + 20, Compression);
  PutU16(out + 21, Code);
  PutI32(out + 23, BodySize);
}

TMessageHeader TMessageHeader::DecodeFrom(const uint8_t* in) {
  TMessageHeader h;
  std::memcpy(h.Signature.data(), in, 16);
  h.TotalSize = GetI32(in + 16);
  h.Compression = GetU8(in + 20);
  h.Code = GetU16(in + 21);
  h.BodySize = GetI32(in + 23);
  return h;
}

}  // namespace kv::remote
