#include "storage/format/blowfish_cbc_decrypt.h"

#include <nettle/blowfish.h>

namespace kv {
namespace {

// Blocks decrypted side by side; four keep the load ports busy without
// running out of registers.
constexpr size_t kLanes = 4;

uint32_t LoadBigEndian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBigEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t Round(const blowfish_ctx& k, uint32_t x) {
  return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 0xff]) ^ k.s[2][(x >> 8) & 0xff]) + k.s[3][x & 0xff];
}

// Decrypts N consecutive blocks at `p` in place and XORs each with the
// cipher block before it (`chainLeft`/`chainRight` for the first), which
// they then become.
template <size_t N>
inline void DecryptBlocks(const blowfish_ctx& k, uint8_t* p, uint32_t& chainLeft,
                          uint32_t& chainRight) {
  uint32_t cl[N], cr[N], l[N], r[N];
  for (size_t b = 0; b < N; ++b) {
    cl[b] = LoadBigEndian(p + 8 * b);
    cr[b] = LoadBigEndian(p + 8 * b + 4);
    l[b] = cl[b] ^ k.p[17];
    r[b] = cr[b];
  }
#pragma GCC unroll 8
  for (int i = 16; i > 0; i -= 2) {
#pragma GCC unroll 8
    for (size_t b = 0; b < N; ++b) r[b] ^= Round(k, l[b]) ^ k.p[i];
#pragma GCC unroll 8
    for (size_t b = 0; b < N; ++b) l[b] ^= Round(k, r[b]) ^ k.p[i - 1];
  }
  for (size_t b = 0; b < N; ++b) {
    // The halves come out swapped.
    StoreBigEndian(p + 8 * b, (r[b] ^ k.p[0]) ^ chainLeft);
    StoreBigEndian(p + 8 * b + 4, l[b] ^ chainRight);
    chainLeft = cl[b];
    chainRight = cr[b];
  }
}

}  // namespace

void BlowfishCbcDecrypt(const blowfish_ctx& key, uint8_t* buf, size_t size) {
  size_t blocks = size / 8;
  uint32_t chainLeft = 0, chainRight = 0;
  size_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes) DecryptBlocks<kLanes>(key, buf + 8 * b, chainLeft, chainRight);
  for (; b < blocks; ++b) DecryptBlocks<1>(key, buf + 8 * b, chainLeft, chainRight);
}

}  // namespace kv
