/*
 * Maps Windows-1252 bytes between upper and lower case, covering the ASCII letters and the code
 * page's accented letters, and applies that mapping to whole strings.
 */
#include "storage/format/win1252_case.h"

#include <algorithm>
#include <array>

namespace kv {

uint8_t UpperByte(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: break;
  }
  // Latin-1 letters; 0xF7 is the division sign and has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return uint8_t(c - 32);
  return c;
}

uint8_t LowerByte(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: break;
  }
  // Mirrors UpperByte's range, skipping 0xD7, so LowerByte(UpperByte(c)) == c for every letter
  // that UpperByte changes.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return uint8_t(c + 32);
  return c;
}

std::string UpperText(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(UpperByte(uint8_t(ch)));
  return out;
}

std::string LowerText(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = char(LowerByte(uint8_t(ch)));
  return out;
}

int CompareUpperText(std::string_view a, std::string_view b) {
  // A 256-entry table is built once, on the first call, so each compared byte costs one lookup.
  static const auto kUpper = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = UpperByte(uint8_t(c));
    return t;
  }();
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = kUpper[uint8_t(a[i])], y = kUpper[uint8_t(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "AbC".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace kv
