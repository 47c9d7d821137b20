#include "storage/format/table_password.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>

#include <cstring>
#include <vector>

namespace kv {
namespace {

TEST(TablePasswordTest, CheckValueMatchesOnlyItsOwnPassword) {
  TablePassword right("plovendask");
  TablePassword wrong("plovendasK");
  TMD5Digest stored = right.CheckValue();
  EXPECT_NE(stored, right.Digest());
  EXPECT_TRUE(right.Matches(stored));
  EXPECT_FALSE(wrong.Matches(stored));
}

TEST(TablePasswordTest, CbcRestartsPerBufferAndLeavesTrailingBytesPlain) {
  TablePassword pw("secret");
  std::vector<uint8_t> buf(21);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i);
  auto original = buf;
  pw.EncryptBuffer(buf.data(), buf.size());
  // The last 5 bytes are not a whole block and stay as they were.
  EXPECT_EQ(0, std::memcmp(buf.data() + 16, original.data() + 16, 5));
  EXPECT_NE(0, std::memcmp(buf.data(), original.data(), 16));
  // The first block does not depend on what follows: the chain starts at a zero IV.
  std::vector<uint8_t> first(original.begin(), original.begin() + 8);
  pw.EncryptBuffer(first.data(), first.size());
  EXPECT_EQ(0, std::memcmp(buf.data(), first.data(), 8));
  // Identical plain blocks encrypt differently within one buffer (chaining).
  std::vector<uint8_t> same(16, 0x41);
  pw.EncryptBuffer(same.data(), same.size());
  EXPECT_NE(0, std::memcmp(same.data(), same.data() + 8, 8));
  pw.DecryptBuffer(buf.data(), buf.size());
  EXPECT_EQ(original, buf);
}

TEST(TablePasswordTest, DecryptionMatchesPlainBlockByBlockCbc) {
  // Decryption runs several blocks side by side; it must give what
  // Blowfish-CBC one block at a time gives, for every buffer length.
  TablePassword pw("plovendask");
  blowfish_ctx key;
  blowfish_set_key(&key, pw.Digest().size(), pw.Digest().data());
  uint32_t seed = 12345;
  for (size_t size : {0, 1, 7, 8, 9, 16, 24, 31, 32, 33, 40, 48, 56, 63, 64, 72, 744, 4096}) {
    std::vector<uint8_t> cipher(size);
    for (auto& b : cipher) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<uint8_t> want = cipher;
    uint8_t chain[8] = {0};
    for (size_t off = 0; off + 8 <= size; off += 8) {
      blowfish_decrypt(&key, 8, want.data() + off, cipher.data() + off);
      for (int i = 0; i < 8; ++i) want[off + i] ^= chain[i];
      std::memcpy(chain, cipher.data() + off, 8);
    }
    std::vector<uint8_t> got = cipher;
    pw.DecryptBuffer(got.data(), got.size());
    EXPECT_EQ(got, want) << size << " bytes";
  }
}

}  // namespace
}  // namespace kv
