// The body of a request or reply: a sequence of packed values, each a
// uint32 length followed by that many bytes. Numbers are packed as a value
// of their own size (little-endian), strings as their single-byte
// characters without terminator. Values are unpacked in packing order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::remote {

class PackWriter {
 public:
  void PackValue(const void* data, size_t size);
  void PackString(std::string_view s) { PackValue(s.data(), s.size()); }
  void PackBytes(const std::vector<uint8_t>& b) { PackValue(b.data(), b.size()); }
  void PackU8(uint8_t v) { PackValue(&v, 1); }
  void PackBool(bool v) { PackU8(v ? 1 : 0); }
  void PackU16(uint16_t v);
  void PackU32(uint32_t v);
  void PackI32(int32_t v) { PackU32(uint32_t(v)); }
  void PackI64(int64_t v);
  void PackU64(uint64_t v) { PackI64(int64_t(v)); }
  void PackF64(double v);
  // Bytes that are packed values already, appended as they are.
  void PackRaw(const std::vector<uint8_t>& packed) {
    body_.insert(body_.end(), packed.begin(), packed.end());
  }

  const std::vector<uint8_t>& Body() const { return body_; }
  std::vector<uint8_t> Take() { return std::move(body_); }

 private:
  std::vector<uint8_t> body_;
};

// Reads what a PackWriter wrote. Every length is checked against what is
// left of the body, and numbers against their size, before anything is
// copied: a malformed body raises ProtocolError, never reads past its end
// nor allocates a claimed size.
class PackReader {
 public:
  PackReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  explicit PackReader(const std::vector<uint8_t>& body) : PackReader(body.data(), body.size()) {}

  std::string_view UnpackView();
  std::string UnpackString() { return std::string(UnpackView()); }
  std::vector<uint8_t> UnpackBytes();
  uint8_t UnpackU8();
  bool UnpackBool() { return UnpackU8() != 0; }
  uint16_t UnpackU16();
  uint32_t UnpackU32();
  int32_t UnpackI32() { return int32_t(UnpackU32()); }
  int64_t UnpackI64();
  uint64_t UnpackU64() { return uint64_t(UnpackI64()); }
  double UnpackF64();

  bool AtEnd() const { return p_ == end_; }

 private:
  const uint8_t* Fixed(size_t size);
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace kv::remote
