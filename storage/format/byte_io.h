// Little-endian and big-endian helpers over raw byte buffers, and the
// length-prefixed single-byte strings that headers and definitions use.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kv {

inline uint8_t GetU8(const uint8_t* p) { return p[0]; }
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }
inline uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32); }
inline int64_t GetI64(const uint8_t* p) { return int64_t(GetU64(p)); }
inline int16_t GetI16(const uint8_t* p) { return int16_t(GetU16(p)); }
inline double GetF64(const uint8_t* p) {
  uint64_t bits = GetU64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, uint32_t(v)); }
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, uint16_t(v)); }
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutI64(uint8_t* p, int64_t v) { PutU64(p, uint64_t(v)); }
inline void PutF64(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  PutU64(p, bits);
}

inline void PutBE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = uint8_t(v);
    v >>= 8;
  }
}
inline uint64_t GetBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// A length-prefixed string occupies 1 + maxLen bytes: the length byte, the
// characters, and zeros for the rest of the slot. A stored length above
// maxLen is clamped so that a damaged slot never reads past itself.
inline std::string GetPString(const uint8_t* p, size_t maxLen) {
  size_t n = p[0];
  if (n > maxLen) n = maxLen;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
inline void PutPString(uint8_t* p, size_t maxLen, std::string_view s) {
  size_t n = s.size() < maxLen ? s.size() : maxLen;
  std::memset(p, 0, 1 + maxLen);
  p[0] = uint8_t(n);
  std::memcpy(p + 1, s.data(), n);
}

}  // namespace kv
