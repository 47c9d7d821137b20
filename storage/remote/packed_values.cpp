/*
 * Writes and reads the length-prefixed values of a body. Every number takes the same path as a
 * string: PackWriter turns it into bytes and passes them to PackValue. On the reading side,
 * UnpackView returns the next value and Fixed checks that it has the expected width.
 */
#include "storage/remote/packed_values.h"

#include <cstring>

#include "storage/format/byte_io.h"
#include "storage/remote/protocol_error.h"

namespace kv::remote {

void PackWriter::PackValue(const void* data, size_t size) {
  // The length prefix is 32 bits, so a longer value cannot be framed.
  if (size > UINT32_MAX) throw ProtocolError("packed value too long");
  size_t at = body_.size();
  // Grows the body once for the prefix and the data. memcpy is skipped for size 0, so an empty
  // value never passes its pointer.
  body_.resize(at + 4 + size);
  PutU32(body_.data() + at, uint32_t(size));
  if (size) std::memcpy(body_.data() + at + 4, data, size);
}

void PackWriter::PackU16(uint16_t v) {
  uint8_t b[2];
  PutU16(b, v);
  PackValue(b, 2);
}

void PackWriter::PackU32(uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  PackValue(b, 4);
}

void PackWriter::PackI64(int64_t v) {
  uint8_t b[8];
  PutI64(b, v);
  PackValue(b, 8);
}

void PackWriter::PackF64(double v) {
  uint8_t b[8];
  PutF64(b, v);
  PackValue(b, 8);
}

std::string_view PackReader::UnpackView() {
  if (end_ - p_ < 4) throw ProtocolError("packed value length past the end of the body");
  uint32_t size = GetU32(p_);
  // Compared against the bytes left after the 4-byte prefix, so p_ + 4 + size is never formed for
  // a size that would pass end_.
  if (size > size_t(end_ - p_) - 4) throw ProtocolError("packed value longer than the body");
  std::string_view v(reinterpret_cast<const char*>(p_ + 4), size);
  p_ += 4 + size;
  return v;
}

std::vector<uint8_t> PackReader::UnpackBytes() {
  std::string_view v = UnpackView();
  return std::vector<uint8_t>(v.begin(), v.end());
}

const uint8_t* PackReader::Fixed(size_t size) {
  std::string_view v = UnpackView();
  // A number packed at another width is refused; for example, a 2-byte value where UnpackU32
  // expects 4.
  if (v.size() != size) throw ProtocolError("packed number of the wrong size");
  return reinterpret_cast<const uint8_t*>(v.data());
}

uint8_t PackReader::UnpackU8() {
  return *Fixed(1);
}
uint16_t PackReader::UnpackU16() {
  return GetU16(Fixed(2));
}
uint32_t PackReader::UnpackU32() {
  return GetU32(Fixed(4));
}
int64_t PackReader::UnpackI64() {
  return GetI64(Fixed(8));
}
double PackReader::UnpackF64() {
  return GetF64(Fixed(8));
}

}  // namespace kv::remote
