// A tiny writer of the tests' own for laying out table files byte by byte
// straight from the format tables, independent of the engine's encoders, so
// a field that the engine's reader and writer both misplace cannot pass.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void Be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
inline int32_t GetLe32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return int32_t(v);
}
inline void PutText(Bytes& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }
// A length-prefixed string: length byte, then the characters.
inline void PStr(Bytes& b, size_t at, const std::string& s) {
  b[at] = uint8_t(s.size());
  PutText(b, at + 1, s);
}

}  // namespace kvtest
