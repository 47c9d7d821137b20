#include "storage/remote/wire_format.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "storage/engine/engine_settings.h"
#include "storage/format/byte_io.h"
#include "storage/format/md5_digest.h"
#include "storage/format/table_password.h"
#include "storage/remote/login_buffer.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/socket_stream.h"

namespace kv::remote {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + (i / 13));
  return b;
}

// Blowfish-CBC from a zero IV over whole blocks, keyed by the MD5 of the
// text, written here with nettle directly rather than through the engine's
// TablePassword, so a mistake shared by both ends of our code shows.
void ReferenceEncrypt(const std::string& keyText, uint8_t* p, size_t size) {
  TMD5Digest d = Md5(keyText);
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, d.size(), d.data());
  uint8_t chain[8] = {0};
  for (size_t off = 0; off + 8 <= size; off += 8) {
    for (int i = 0; i < 8; ++i) chain[i] ^= p[off + i];
    blowfish_encrypt(&ctx, 8, chain, chain);
    std::memcpy(p + off, chain, 8);
  }
}

TEST(WireFormatTest, FiveByteBodyIsLaidOutByteForByte) {
  std::vector<uint8_t> body = {'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> msg = EncodeMessage(1234, body, WireSettings{});
  // 27 + 5 = 32, already a multiple of 8.
  std::vector<uint8_t> expected(32, 0);
  const TMD5Digest& sig = EngineSettings::DefaultSignatureDigest();
  std::memcpy(expected.data(), sig.data(), 16);
  expected[16] = 32;
  expected[20] = 0;  // not compressed
  expected[21] = 1234 & 0xFF, expected[22] = 1234 >> 8;
  expected[23] = 5;
  std::memcpy(expected.data() + 27, body.data(), 5);
  EXPECT_EQ(expected, msg);

  // A body of 6 bytes needs padding to the next multiple of 8.
  std::vector<uint8_t> six = EncodeMessage(1, Bytes(6), WireSettings{});
  ASSERT_EQ(40u, six.size());
  EXPECT_EQ(40, GetI32(six.data() + 16));
  EXPECT_EQ(6, GetI32(six.data() + 23));
  for (size_t i = 33; i < 40; ++i) EXPECT_EQ(0, six[i]) << i;
}

TEST(WireFormatTest, CompressionLevelFollowsBodySizeAndPeerVersion) {
  struct Case {
    size_t bodySize;
    uint8_t configured;
    int64_t peerVersion;
    uint8_t used;
    uint8_t headerByte;
  };
  const Case cases[] = {
      {16, 9, kEngineVersion, 0, 90},  // small bodies are never compressed
      {17, 9, kEngineVersion, 1, 91},  // up to 1024 bytes at level 1
      {1024, 6, kEngineVersion, 1, 61},
      {1025, 6, kEngineVersion, 6, 6},  // larger ones at the configured level
      {2000, 6, kEngineVersion, 6, 6},
      {2000, 0, kEngineVersion, 0, 0},  // compression off
      {16, 9, 41100, 0, 90},            // 4.11 is the first with the rule
      {16, 9, 41099, 9, 9},             // an older peer gets the configured level
      {2000, 3, 40000, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bodySize << " bytes, level " << int(c.configured)
                                    << ", peer " << c.peerVersion);
    EXPECT_EQ(c.used, CompressionLevelFor(c.bodySize, c.configured, c.peerVersion));
    WireSettings s;
    s.compression = c.configured;
    s.peerVersion = c.peerVersion;
    std::vector<uint8_t> body = Bytes(c.bodySize);
    std::vector<uint8_t> msg = EncodeMessage(7, body, s);
    EXPECT_EQ(c.headerByte, msg[20]);
    int32_t bodySize = GetI32(msg.data() + 23);
    EXPECT_EQ(size_t(GetI32(msg.data() + 16)), msg.size());
    if (c.used == 0) {
      EXPECT_EQ(int32_t(c.bodySize), bodySize);
    } else {
      // One zlib stream that inflates to the body.
      std::vector<uint8_t> out(c.bodySize);
      uLongf outSize = out.size();
      ASSERT_EQ(Z_OK, uncompress(out.data(), &outSize, msg.data() + 27, uLong(bodySize)));
      EXPECT_EQ(body, out);
    }
    Message m = DecodeMessage(msg, s);
    EXPECT_EQ(7, m.code);
    EXPECT_EQ(body, m.body);
  }
}

TEST(WireFormatTest, EncryptionCoversBytesFromTwentyInWholeBlocks) {
  TablePassword key("quorblentix");
  WireSettings s;
  s.key = &key;
  std::vector<uint8_t> body = Bytes(29);
  std::vector<uint8_t> plain = EncodeMessage(42, body, WireSettings{});
  std::vector<uint8_t> msg = EncodeMessage(42, body, s);
  ASSERT_EQ(plain.size(), msg.size());
  ASSERT_EQ(56u, msg.size());
  // Signature and total size stay readable.
  EXPECT_EQ(0, std::memcmp(plain.data(), msg.data(), 20));
  std::vector<uint8_t> expected = plain;
  ReferenceEncrypt("quorblentix", expected.data() + 20, expected.size() - 20);
  EXPECT_EQ(expected, msg);
  // 36 bytes from offset 20: four whole blocks, the last 4 bytes plain.
  EXPECT_EQ(0, std::memcmp(plain.data() + 52, msg.data() + 52, 4));
  EXPECT_NE(0, std::memcmp(plain.data() + 20, msg.data() + 20, 32));

  Message m = DecodeMessage(msg, s);
  EXPECT_EQ(42, m.code);
  EXPECT_EQ(body, m.body);
}

TEST(WireFormatTest, CompressedAndEncryptedRoundTrip) {
  TablePassword key("quorblentix");
  WireSettings s;
  s.key = &key;
  s.compression = 6;
  std::vector<uint8_t> body(5000, 'x');
  std::vector<uint8_t> msg = EncodeMessage(3, body, s);
  EXPECT_LT(msg.size(), 200u);
  EXPECT_EQ(body, DecodeMessage(msg, s).body);
}

std::vector<uint8_t> Prefix(const TMD5Digest& sig, int32_t total) {
  std::vector<uint8_t> p(20);
  std::memcpy(p.data(), sig.data(), 16);
  PutI32(p.data() + 16, total);
  return p;
}

TEST(WireFormatTest, PrefixOutOfBoundsIsRefused) {
  const TMD5Digest& sig = EngineSettings::DefaultSignatureDigest();
  TMD5Digest wrong = sig;
  wrong[5] ^= 1;
  EXPECT_EQ(32u, CheckPrefix(Prefix(sig, 32).data(), 1024));
  EXPECT_EQ(1024u, CheckPrefix(Prefix(sig, 1024).data(), 1024));
  struct Case {
    const char* what;
    std::vector<uint8_t> prefix;
  };
  const Case cases[] = {
      {"wrong signature", Prefix(wrong, 32)},   {"smaller than a header", Prefix(sig, 24)},
      {"not a multiple of 8", Prefix(sig, 36)}, {"negative", Prefix(sig, -8)},
      {"above the limit", Prefix(sig, 1032)},   {"far above the limit", Prefix(sig, 0x7FFFFFF8)},
  };
  for (const Case& c : cases)
    EXPECT_THROW(CheckPrefix(c.prefix.data(), 1024), ProtocolError) << c.what;
}

TEST(WireFormatTest, MalformedMessagesAreRefused) {
  WireSettings s;
  std::vector<uint8_t> good = EncodeMessage(9, Bytes(10), s);
  auto withBodySize = [&](int32_t n) {
    std::vector<uint8_t> m = good;
    PutI32(m.data() + 23, n);
    return m;
  };
  std::vector<uint8_t> longer = withBodySize(14);  // past the total size
  std::vector<uint8_t> shorter = withBodySize(2);  // the total size would be 32
  std::vector<uint8_t> negative = withBodySize(-1);
  std::vector<uint8_t> notZlib = good;
  notZlib[20] = 1;  // claims compression, body is plain
  EXPECT_THROW(DecodeMessage(longer, s), ProtocolError);
  EXPECT_THROW(DecodeMessage(shorter, s), ProtocolError);
  EXPECT_THROW(DecodeMessage(negative, s), ProtocolError);
  EXPECT_THROW(DecodeMessage(notZlib, s), ProtocolError);

  // A small body that inflates past the limit stops at the limit.
  WireSettings big;
  big.compression = 9;
  std::vector<uint8_t> bomb = EncodeMessage(9, std::vector<uint8_t>(1 << 20, 0), big);
  ASSERT_LT(bomb.size(), 4096u);
  WireSettings small;
  small.maxMessageSize = 64 << 10;
  EXPECT_THROW(DecodeMessage(bomb, small), ProtocolError);
  EXPECT_EQ(size_t(1 << 20), DecodeMessage(bomb, big).body.size());

  // The sender keeps to the limit as well.
  WireSettings tiny;
  tiny.maxMessageSize = 1024;
  EXPECT_THROW(EncodeMessage(9, Bytes(2000), tiny), ProtocolError);
}

TEST(WireFormatTest, ReadFrameRefusesAnOversizedClaimBeforeReadingOn) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  SocketStream reader(fds[0]), writer(fds[1]);
  // Only the prefix is sent: reading on would wait for the time-out and
  // fail with ConnectionLost instead.
  writer.SendAll(Prefix(EngineSettings::DefaultSignatureDigest(), 0x7FFFFFF8));
  EXPECT_THROW(reader.ReadFrame(kDefaultMaxMessageSize, 5000), ProtocolError);

  // A whole message sent in several chunks arrives whole, with progress.
  std::vector<uint8_t> body = Bytes(200000);
  std::vector<uint8_t> msg = EncodeMessage(5, body, WireSettings{});
  std::vector<size_t> sent, received;
  std::thread t([&] { writer.SendAll(msg, [&](size_t done, size_t) { sent.push_back(done); }); });
  std::vector<uint8_t> got = reader.ReadFrame(
      kDefaultMaxMessageSize, 5000, [&](size_t done, size_t) { received.push_back(done); });
  t.join();
  EXPECT_EQ(msg, got);
  EXPECT_EQ((std::vector<size_t>{65536, 131072, 196608, msg.size()}), sent);
  EXPECT_EQ(msg.size(), received.back());
  EXPECT_EQ(body, DecodeMessage(got, WireSettings{}).body);

  // The peer closing mid-message is a lost connection.
  writer.SendAll(std::vector<uint8_t>(msg.begin(), msg.begin() + 100));
  writer.Close();
  EXPECT_THROW(reader.ReadFrame(kDefaultMaxMessageSize, 5000), ConnectionLost);
}

TEST(PackedValuesTest, ValuesComeBackInOrderAndMalformedBodiesAreRefused) {
  PackWriter w;
  w.PackI64(kEngineVersion);
  w.PackU8(1);
  w.PackString("client");
  w.PackU32(0xDEADBEEF);
  w.PackU16(7);
  w.PackF64(2.5);
  std::vector<uint8_t> body = w.Take();
  // Each value is a uint32 length and the bytes: 4+8, 4+1, 4+6, 4+4, 4+2, 4+8.
  ASSERT_EQ(53u, body.size());
  EXPECT_EQ(8u, GetU32(body.data()));
  EXPECT_EQ(43800, GetI64(body.data() + 4));
  PackReader r(body);
  EXPECT_EQ(kEngineVersion, r.UnpackI64());
  EXPECT_EQ(1, r.UnpackU8());
  EXPECT_EQ("client", r.UnpackString());
  EXPECT_EQ(0xDEADBEEFu, r.UnpackU32());
  EXPECT_EQ(7, r.UnpackU16());
  EXPECT_EQ(2.5, r.UnpackF64());
  EXPECT_TRUE(r.AtEnd());
  EXPECT_THROW(r.UnpackU8(), ProtocolError);

  std::vector<uint8_t> tooLong = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  std::vector<uint8_t> cutLength = {4, 0};
  std::vector<uint8_t> wrongSize = {2, 0, 0, 0, 1, 2};
  EXPECT_THROW(PackReader(tooLong).UnpackString(), ProtocolError);
  EXPECT_THROW(PackReader(cutLength).UnpackString(), ProtocolError);
  EXPECT_THROW(PackReader(wrongSize).UnpackU32(), ProtocolError);
}

TEST(LoginBufferTest, BufferIsEncryptedWithTheKeyAndPadded) {
  TablePassword key("quorblentix");
  std::vector<uint8_t> buf = EncodeLoginBuffer("Karvelin", "MirqoTal", key);
  // 1 + 8 + 1 + 8 = 18 bytes, padded to 24, encrypted as a whole.
  std::vector<uint8_t> expected(24, 0);
  expected[0] = 8;
  std::memcpy(expected.data() + 1, "Karvelin", 8);
  expected[9] = 8;
  std::memcpy(expected.data() + 10, "MirqoTal", 8);
  ReferenceEncrypt("quorblentix", expected.data(), expected.size());
  EXPECT_EQ(expected, buf);

  PackWriter w;
  PackLogin(w, "Karvelin", "MirqoTal", key);
  PackReader r(w.Body());
  LoginCredentials c = UnpackLogin(r, key);
  EXPECT_EQ("Karvelin", c.user);
  EXPECT_EQ("MirqoTal", c.password);

  // Another key reads garbage lengths or other text, never past the buffer.
  TablePassword other("other");
  PackReader r2(w.Body());
  try {
    LoginCredentials bad = UnpackLogin(r2, other);
    EXPECT_NE("MirqoTal", bad.password);
  } catch (const ProtocolError&) {
  }
}

}  // namespace
}  // namespace kv::remote
