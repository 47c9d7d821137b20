#include "storage/engine/blob_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/file_system.h"
#include "fixture_writer.h"
#include "test_dir.h"

namespace kv {
namespace {

using kvtest::Be32;
using kvtest::GetLe32;
using kvtest::Le16;
using kvtest::Le32;
using kvtest::PStr;
using kvtest::PutText;

using Bytes = std::vector<uint8_t>;

constexpr int32_t kBs = 64;         // smallest legal block size: chains stay short to lay out
constexpr size_t kData = kBs - 18;  // data bytes per block

// ---------------------------------------------------------------------------
// A tiny writer of its own, straight from the format tables, so a field that
// the engine's reader and writer both misplace cannot pass.


const uint8_t kDefaultDigest[16] = {0x8a, 0xbe, 0x8e, 0x59, 0x23, 0x64, 0xcb, 0x40,
                                    0x3d, 0x71, 0xd2, 0xe3, 0xbc, 0x64, 0xd0, 0x01};

Bytes FixtureHeader(int32_t nextFree, int32_t nextEnding, uint8_t version = 6) {
  Bytes h(512, 0);
  Le32(h, 0, 7);  // UpdateStamp
  h[8] = version;
  std::memcpy(&h[9], kDefaultDigest, 16);
  Le32(h, 25, nextFree);
  Le32(h, 29, nextEnding);
  h[33] = 1;  // IsDirty
  return h;
}

Bytes FixtureBlock(int32_t prev, int32_t next, uint16_t length, int32_t sig, int32_t total,
                   const uint8_t* data, size_t n) {
  Bytes b(kBs, 0);
  Le32(b, 0, prev);
  Le32(b, 4, next);
  Le16(b, 8, length);
  Le32(b, 10, sig);
  Le32(b, 14, total);
  std::memcpy(&b[18], data, n);
  return b;
}

void WriteRaw(const std::string& path, const std::vector<Bytes>& buffers, const TablePassword* pw) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (Bytes b : buffers) {
    if (pw) pw->EncryptBuffer(b.data(), b.size());
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
}

Bytes ReadRaw(const std::string& path, uint64_t offset, size_t n, const TablePassword* pw) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(std::streamoff(offset));
  Bytes b(n);
  f.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
  EXPECT_EQ(size_t(f.gcount()), n);
  if (pw) pw->DecryptBuffer(b.data(), b.size());
  return b;
}

void PatchRaw(const std::string& path, uint64_t offset, const Bytes& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void PatchI32(const std::string& path, uint64_t offset, int32_t v) {
  Bytes b(4);
  Le32(b, 0, v);
  PatchRaw(path, offset, b);
}
uint64_t BlockAt(int32_t n) {
  return 512 + uint64_t(n - 1) * kBs;
}

uint64_t FileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return uint64_t(f.tellg());
}

std::unique_ptr<File> OpenExisting(const std::string& path) {
  return Env::Default()->Open(path, OpenMode::kReadWrite);
}

Bytes Pattern(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + i / 251);
  return b;
}

uint32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

// A fresh blob file at dir/t.blb, created through the engine.
std::unique_ptr<BlobFile> NewBlobFile(const kvtest::TestDir& dir, const TablePassword* pw = nullptr,
                                      int32_t bs = kBs) {
  auto blob = std::make_unique<BlobFile>("t", pw, bs);
  blob->Create(Env::Default()->Open(dir.File("t.blb"), OpenMode::kCreateNew));
  return blob;
}

std::unique_ptr<BlobFile> Reopen(const kvtest::TestDir& dir, const TablePassword* pw = nullptr) {
  auto blob = std::make_unique<BlobFile>("t", pw, kBs);
  blob->Open(OpenExisting(dir.File("t.blb")));
  return blob;
}

// ---------------------------------------------------------------------------

// Hand-laid files: a 70-byte blob whose chain runs from block 2 to block 1,
// so only following NextNumber (not file order) gives the right content;
// plain, encrypted, and as a zlib stream.
TEST(BlobFileTest, ReadsHandLaidChain) {
  TablePassword pw("plovendask");
  const std::string text = "Ruime eengezinswoning met tuin op het zuiden, dichtbij het centrum.";
  Bytes zipped(compressBound(text.size()));
  uLongf zippedLen = zipped.size();
  ASSERT_EQ(Z_OK, compress2(zipped.data(), &zippedLen, reinterpret_cast<const Bytef*>(text.data()),
                            text.size(), 6));
  zipped.resize(zippedLen);
  ASSERT_GT(zipped.size(), kData);  // still two blocks

  struct Case {
    const char* name;
    const TablePassword* pw;
    uint8_t compression;
    Bytes stored;
  } cases[] = {
      {"plain", nullptr, 0, Bytes(text.begin(), text.end())},
      {"encrypted", &pw, 0, Bytes(text.begin(), text.end())},
      {"compressed", nullptr, 6, zipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    const Bytes& s = c.stored;
    const int32_t total = int32_t(s.size());
    const size_t rest = s.size() - kData;
    WriteRaw(dir.File("t.blb"),
             {FixtureHeader(0, 3),
              FixtureBlock(2, 0, uint16_t(rest), 4711, total, s.data() + kData, rest),
              FixtureBlock(0, 1, uint16_t(kData), 4711, total, s.data(), kData)},
             c.pw);
    auto blob = Reopen(dir, c.pw);
    EXPECT_EQ(2, blob->BlockCount());
    EXPECT_EQ(7, blob->Header().UpdateStamp);
    Bytes out;
    ASSERT_EQ(BlobFile::ReadResult::kOk, blob->Read(2, 4711, c.compression, out));
    EXPECT_EQ(text, std::string(out.begin(), out.end()));
    // Another signature in the record: nothing of the content is handed out.
    EXPECT_EQ(BlobFile::ReadResult::kChanged, blob->Read(2, 4712, c.compression, out));
    EXPECT_TRUE(out.empty());
    TBlockHeader h = blob->ReadBlockHeader(1);
    EXPECT_EQ(2, h.PrevNumber);
    EXPECT_EQ(0, h.NextNumber);
    EXPECT_EQ(rest, h.Length);
    EXPECT_EQ(4711, h.Signature);
    EXPECT_EQ(total, h.TotalLength);
  }
}

// Sizes around the block boundary, plain and encrypted, written by the
// engine and checked both through a fresh BlobFile and byte by byte.
TEST(BlobFileTest, RoundTripAroundBlockBoundary) {
  const TablePassword pw("geheim");
  for (const TablePassword* p : {static_cast<const TablePassword*>(nullptr), &pw}) {
    for (size_t n : {size_t(1), kData - 1, kData, kData + 1, 3 * kData, 3 * kData + 1}) {
      SCOPED_TRACE(std::string(p ? "encrypted " : "plain ") + std::to_string(n));
      kvtest::TestDir dir;
      const std::string path = dir.File("t.blb");
      const Bytes content = Pattern(n);
      const int32_t blocks = int32_t((n + kData - 1) / kData);
      {
        auto blob = NewBlobFile(dir, p);
        ASSERT_EQ(512u, FileSize(path));
        EXPECT_EQ(1, blob->Write(0, 9, 0, content.data(), n));
        blob->Flush();
      }
      ASSERT_EQ(512u + uint64_t(blocks) * kBs, FileSize(path));
      Bytes head = ReadRaw(path, 0, 512, p);
      EXPECT_EQ(1, GetLe32(head, 0));  // one header write after the create
      EXPECT_EQ(6, head[8]);
      EXPECT_EQ(0, std::memcmp(&head[9], kDefaultDigest, 16));
      EXPECT_EQ(0, GetLe32(head, 25));
      EXPECT_EQ(blocks + 1, GetLe32(head, 29));
      Bytes gathered;
      for (int32_t b = 1; b <= blocks; ++b) {
        Bytes raw = ReadRaw(path, BlockAt(b), kBs, p);
        EXPECT_EQ(b - 1, GetLe32(raw, 0));                   // PrevNumber
        EXPECT_EQ(b < blocks ? b + 1 : 0, GetLe32(raw, 4));  // NextNumber
        const size_t len = std::min(kData, n - gathered.size());
        EXPECT_EQ(len, size_t(raw[8] | (raw[9] << 8)));  // Length
        EXPECT_EQ(9, GetLe32(raw, 10));                  // Signature
        EXPECT_EQ(int32_t(n), GetLe32(raw, 14));         // TotalLength
        gathered.insert(gathered.end(), raw.begin() + 18, raw.begin() + 18 + len);
      }
      EXPECT_EQ(content, gathered);
      Bytes out;
      ASSERT_EQ(BlobFile::ReadResult::kOk, Reopen(dir, p)->Read(1, 9, 0, out));
      EXPECT_EQ(content, out);
    }
  }
}

TEST(BlobFileTest, CompressedBlobStoresTheStreamLength) {
  kvtest::TestDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "Vrijstaande villa, 6 kamers, " + std::to_string(i % 7) + ". ";
  const Bytes content(text.begin(), text.end());
  auto blob = NewBlobFile(dir);
  const int32_t first = blob->Write(0, 3, 6, content.data(), content.size());
  const TBlockHeader h = blob->ReadBlockHeader(first);
  ASSERT_LT(size_t(h.TotalLength), content.size());
  // The stored bytes are one zlib stream of exactly TotalLength bytes.
  blob->Flush();
  Bytes stored;
  for (int32_t b = first; b != 0; b = blob->ReadBlockHeader(b).NextNumber) {
    Bytes raw = ReadRaw(dir.File("t.blb"), BlockAt(b), kBs, nullptr);
    stored.insert(stored.end(), raw.begin() + 18, raw.begin() + 18 + (raw[8] | (raw[9] << 8)));
  }
  ASSERT_EQ(size_t(h.TotalLength), stored.size());
  Bytes plain(content.size());
  uLongf plainLen = plain.size();
  ASSERT_EQ(Z_OK, uncompress(plain.data(), &plainLen, stored.data(), stored.size()));
  EXPECT_EQ(content, plain);
  Bytes out;
  ASSERT_EQ(BlobFile::ReadResult::kOk, blob->Read(first, 3, 6, out));
  EXPECT_EQ(content, out);
}

// The first read of a blob fetches the blocks after it too; with a password
// each is decrypted only when asked for. Neighbours read later, out of
// order, and a blob read twice must all come back as written.
TEST(BlobFileTest, EncryptedNeighboursReadInAnyOrder) {
  const TablePassword pw("geheim");
  kvtest::TestDir dir;
  std::vector<Bytes> contents;
  std::vector<int32_t> firsts;
  {
    auto blob = NewBlobFile(dir, &pw);
    for (uint8_t i = 0; i < 4; ++i) {
      contents.push_back(Pattern(kData + 5 + i, uint8_t(10 + i)));  // two blocks each
      firsts.push_back(blob->Write(0, 20 + i, 0, contents.back().data(), contents.back().size()));
    }
    blob->Flush();
  }
  auto blob = Reopen(dir, &pw);
  for (int i : {0, 2, 0, 1, 3, 2}) {
    SCOPED_TRACE(i);
    Bytes out;
    ASSERT_EQ(BlobFile::ReadResult::kOk, blob->Read(firsts[size_t(i)], 20 + i, 0, out));
    EXPECT_EQ(contents[size_t(i)], out);
  }
}

// A second session holding the old signature sees the record as changed once
// it notices the stamp moved, even though it had the old block cached.
TEST(BlobFileTest, RewriteGivesOldSignatureChanged) {
  kvtest::TestDir dir;
  // Same size: the rewrite changes blocks only, yet the stamp must move.
  const Bytes v1 = Pattern(100, 1), v2 = Pattern(100, 2);
  auto a = NewBlobFile(dir);
  const int32_t first = a->Write(0, 1, 0, v1.data(), v1.size());
  a->Flush();
  auto b = Reopen(dir);
  Bytes out;
  ASSERT_EQ(BlobFile::ReadResult::kOk, b->Read(first, 1, 0, out));
  EXPECT_FALSE(b->CheckForChanges());

  EXPECT_EQ(first, a->Write(first, 2, 0, v2.data(), v2.size()));
  a->Flush();
  EXPECT_TRUE(b->CheckForChanges());
  EXPECT_EQ(BlobFile::ReadResult::kChanged, b->Read(first, 1, 0, out));
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(BlobFile::ReadResult::kOk, b->Read(first, 2, 0, out));
  EXPECT_EQ(v2, out);
}

// Run with a three-block cache, so blocks are evicted (and written) in the
// middle of walks and rewrites.
TEST(BlobFileTest, ShrinkAndFreeFeedTheNextWrites) {
  const uint32_t savedCount = Engine().MaxTableBlobBufferCount;
  Engine().MaxTableBlobBufferCount = 3;
  struct Restore {
    uint32_t count;
    ~Restore() { Engine().MaxTableBlobBufferCount = count; }
  } restore{savedCount};

  kvtest::TestDir dir;
  auto blob = NewBlobFile(dir);
  const Bytes five = Pattern(5 * kData, 1), one = Pattern(kData, 2), three = Pattern(3 * kData, 3);
  const int32_t a = blob->Write(0, 1, 0, five.data(), five.size());  // blocks 1-5
  const int32_t b = blob->Write(0, 2, 0, one.data(), one.size());    // block 6
  ASSERT_EQ(1, a);
  ASSERT_EQ(6, b);

  // Shrinking keeps the first block and frees 2..5 in chain order.
  EXPECT_EQ(a, blob->Write(a, 3, 0, one.data(), one.size()));
  EXPECT_EQ(0, blob->ReadBlockHeader(a).NextNumber);
  EXPECT_EQ(2, blob->Header().NextFreeBlock);
  for (int32_t n = 2; n <= 5; ++n)
    EXPECT_EQ(n < 5 ? n + 1 : 0, blob->ReadBlockHeader(n).NextNumber);

  // A new blob takes 2, 3, 4 from the free chain.
  const int32_t c = blob->Write(0, 4, 0, three.data(), three.size());
  EXPECT_EQ(2, c);
  EXPECT_EQ(5, blob->Header().NextFreeBlock);
  EXPECT_EQ(6, blob->BlockCount());

  // Freeing b, then emptying a, puts 1 -> 6 -> 5 on the chain.
  blob->Free(b, 2);
  EXPECT_EQ(0, blob->Write(a, 5, 0, nullptr, 0));
  EXPECT_EQ(1, blob->Header().NextFreeBlock);
  EXPECT_EQ(6, blob->ReadBlockHeader(1).NextNumber);
  EXPECT_EQ(5, blob->ReadBlockHeader(6).NextNumber);

  // Growing c by three blocks uses exactly the free ones: the file stays put.
  const Bytes six = Pattern(6 * kData, 4);
  EXPECT_EQ(c, blob->Write(c, 6, 0, six.data(), six.size()));
  EXPECT_EQ(0, blob->Header().NextFreeBlock);
  blob->Flush();
  EXPECT_EQ(512u + 6 * kBs, FileSize(dir.File("t.blb")));
  Bytes out;
  auto again = Reopen(dir);
  ASSERT_EQ(BlobFile::ReadResult::kOk, again->Read(c, 6, 0, out));
  EXPECT_EQ(six, out);
  // One block more than is free grows the file by one block.
  const Bytes small = Pattern(10, 5);
  EXPECT_EQ(7, again->Write(0, 7, 0, small.data(), small.size()));
  again->Flush();
  EXPECT_EQ(512u + 7 * kBs, FileSize(dir.File("t.blb")));
  // A chain is freed only under its own signature: one that carries
  // another was handed out again and belongs to someone else.
  EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { again->Free(7, 6); }));
  EXPECT_EQ(7, again->BlockCount());
  EXPECT_EQ(0, again->Header().NextFreeBlock);
  // Freeing a chain twice would link its block to itself on the free chain.
  again->Free(7, 7);
  EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { again->Free(7, 7); }));
  EXPECT_EQ(7, again->Header().NextFreeBlock);
  EXPECT_EQ(0, again->ReadBlockHeader(7).NextNumber);
}

// With a four-block cache, blocks leave it in runs of neighbours while blobs
// are written and rewritten: every block must reach its own place in the
// file, encrypted on its own, and hold the latest content.
TEST(BlobFileTest, BlocksWrittenInRunsReadBackEncrypted) {
  const uint32_t savedCount = Engine().MaxTableBlobBufferCount;
  Engine().MaxTableBlobBufferCount = 4;
  struct Restore {
    uint32_t count;
    ~Restore() { Engine().MaxTableBlobBufferCount = count; }
  } restore{savedCount};
  const TablePassword pw("runs");
  kvtest::TestDir dir;
  std::vector<std::pair<int32_t, Bytes>> blobs;
  {
    auto blob = NewBlobFile(dir, &pw);
    for (size_t k = 0; k < 12; ++k) {
      Bytes content = Pattern((k % 5 + 1) * kData + k, uint8_t(k));
      blobs.emplace_back(blob->Write(0, int32_t(k + 1), 0, content.data(), content.size()),
                         content);
    }
    // Rewrites in place while some of the old blocks are still cached.
    for (size_t k = 0; k < blobs.size(); k += 3) {
      Bytes content = Pattern(blobs[k].second.size(), uint8_t(100 + k));
      ASSERT_EQ(blobs[k].first,
                blob->Write(blobs[k].first, int32_t(50 + k), 0, content.data(), content.size()));
      blobs[k].second = content;
    }
    blob->Flush();
  }
  auto again = Reopen(dir, &pw);
  for (size_t k = 0; k < blobs.size(); ++k) {
    SCOPED_TRACE(k);
    Bytes out;
    int32_t signature = k % 3 == 0 ? int32_t(50 + k) : int32_t(k + 1);
    ASSERT_EQ(BlobFile::ReadResult::kOk, again->Read(blobs[k].first, signature, 0, out));
    EXPECT_EQ(blobs[k].second, out);
    Bytes raw = ReadRaw(dir.File("t.blb"), BlockAt(blobs[k].first), kBs, &pw);
    EXPECT_EQ(signature, GetLe32(raw, 10));
  }
  // A blob larger than what reads keep cached, read twice between small ones.
  const Bytes large = Pattern(9000, 7);
  const int32_t first = again->Write(0, 99, 0, large.data(), large.size());
  again->Flush();
  auto third = Reopen(dir, &pw);
  for (int round = 0; round < 2; ++round) {
    Bytes out;
    ASSERT_EQ(BlobFile::ReadResult::kOk, third->Read(first, 99, 0, out));
    EXPECT_EQ(large, out);
    ASSERT_EQ(BlobFile::ReadResult::kOk, third->Read(blobs[1].first, 2, 0, out));
    EXPECT_EQ(blobs[1].second, out);
  }
}

// Damaged chains raise their codes from Read, and Free and Write refuse the
// chain before changing anything. The blob is 3 blocks, 1 -> 2 -> 3; a
// second blob holds blocks 4 -> 5.
TEST(BlobFileTest, DamagedChainsRaiseWithoutHanging) {
  struct Case {
    const char* name;
    int32_t block;
    size_t field;  // offset in the block header
    int32_t value;
    uint32_t readCode;
    uint32_t freeCode;  // 0: the chain is still walkable
  } cases[] = {
      {"next beyond the last block", 2, 4, 99, err::kBlobBuffersCorrupt, err::kBlobBuffersCorrupt},
      {"negative next", 2, 4, -2, err::kBlobBuffersCorrupt, err::kBlobBuffersCorrupt},
      {"cycle back to the first", 2, 4, 1, err::kBlobBuffersCorrupt, err::kBlobBuffersCorrupt},
      {"self loop", 2, 4, 2, err::kBlobBuffersCorrupt, err::kBlobBuffersCorrupt},
      {"cycle after the data", 3, 4, 1, 0, err::kBlobBuffersCorrupt},
      {"linked into another blob", 3, 4, 5, 0, err::kBlobBuffersCorrupt},
      {"chain ends early", 2, 4, 0, err::kEndOfBlob, 0},
      {"length above a block", 1, 8, int32_t(kData + 1), err::kInvalidBlobLength, 0},
      {"negative total length", 1, 14, -5, err::kInvalidBlobLength, 0},
      {"foreign block in the chain", 3, 10, 77, err::kBlobBuffersCorrupt, err::kBlobBuffersCorrupt},
  };
  const Bytes content = Pattern(3 * kData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    {
      auto blob = NewBlobFile(dir);
      ASSERT_EQ(1, blob->Write(0, 5, 0, content.data(), content.size()));
      ASSERT_EQ(4, blob->Write(0, 8, 0, content.data(), 2 * kData));
      blob->Flush();
    }
    const std::string path = dir.File("t.blb");
    if (c.field == 8) {
      PatchRaw(path, BlockAt(c.block) + 8, {uint8_t(c.value), uint8_t(c.value >> 8)});
    } else {
      PatchI32(path, BlockAt(c.block) + c.field, c.value);
    }
    auto blob = Reopen(dir);
    Bytes out;
    EXPECT_EQ(c.readCode, CodeOf([&] { blob->Read(1, 5, 0, out); }));
    // Rewriting walks the chain without asking whose it is; freeing checks.
    if (c.field != 10) EXPECT_EQ(c.freeCode, CodeOf([&] { blob->Write(1, 6, 0, content.data(), 1); }));
    if (c.freeCode != 0) {
      EXPECT_EQ(c.freeCode, CodeOf([&] { blob->Free(1, 5); }));
      blob->Flush();
      EXPECT_EQ(0, blob->Header().NextFreeBlock);
      EXPECT_EQ(5, ReadRaw(path, BlockAt(1), kBs, nullptr)[10]);  // signature untouched
    }
    ASSERT_EQ(BlobFile::ReadResult::kOk, blob->Read(4, 8, 0, out));
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 2 * kData), out);
  }
  // A free chain whose head links to itself or out of the file.
  for (int32_t next : {1, 9}) {
    SCOPED_TRACE(next);
    kvtest::TestDir dir;
    {
      auto blob = NewBlobFile(dir);
      blob->Free(blob->Write(0, 5, 0, content.data(), 10), 5);
      blob->Flush();
    }
    PatchI32(dir.File("t.blb"), BlockAt(1) + 4, next);
    auto blob = Reopen(dir);
    EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { blob->Write(0, 6, 0, content.data(), 10); }));
    EXPECT_EQ(1, blob->Header().NextFreeBlock);
    EXPECT_EQ(2, blob->Header().NextEndingBlock);
  }
  // A first block number outside the file.
  kvtest::TestDir dir;
  auto blob = NewBlobFile(dir);
  Bytes out;
  EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { blob->Read(1, 1, 0, out); }));
  EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { blob->Read(-1, 1, 0, out); }));
  EXPECT_EQ(err::kBlobBuffersCorrupt, CodeOf([&] { blob->Free(3, 1); }));
}

TEST(BlobFileTest, BadZlibStreamsRaiseUncompressError) {
  std::string text(3000, 'x');
  for (size_t i = 0; i < text.size(); i += 13) text[i] = char('a' + i % 26);
  const Bytes content(text.begin(), text.end());
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const TBlockHeader& h)> damage;
  } cases[] = {
      {"flipped byte",
       [](const std::string& path, const TBlockHeader&) {
         PatchRaw(path, BlockAt(1) + 18 + 2, {0xff, 0xff, 0xff});
       }},
      {"stream cut short",
       [](const std::string& path, const TBlockHeader& h) {
         PatchI32(path, BlockAt(1) + 14, h.TotalLength - 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    TBlockHeader h;
    {
      auto blob = NewBlobFile(dir);
      ASSERT_EQ(1, blob->Write(0, 5, 9, content.data(), content.size()));
      h = blob->ReadBlockHeader(1);
      blob->Flush();
    }
    c.damage(dir.File("t.blb"), h);
    Bytes out;
    EXPECT_EQ(err::kUncompressError, CodeOf([&] { Reopen(dir)->Read(1, 5, 9, out); }));
  }
  // Bytes stored after the end of a whole stream are left unread and counted.
  kvtest::TestDir dir;
  TBlockHeader h;
  {
    auto blob = NewBlobFile(dir);
    ASSERT_EQ(1, blob->Write(0, 5, 9, content.data(), content.size()));
    h = blob->ReadBlockHeader(1);
    blob->Flush();
  }
  ASSERT_NE(0u, size_t(h.TotalLength) % kData);  // room for one more byte in the last block
  PatchI32(dir.File("t.blb"), BlockAt(1) + 14, h.TotalLength + 1);
  Bytes out;
  size_t after = 0;
  ASSERT_EQ(BlobFile::ReadResult::kOk, Reopen(dir)->Read(1, 5, 9, out, &after));
  EXPECT_EQ(out, content);
  EXPECT_EQ(after, 1u);
}

// A compressed field inflates only up to the engine's cap: a stream of a
// few kilobytes that would unpack to far more is refused before the memory
// is taken, and a content just within the cap still reads.
TEST(BlobFileTest, InflatingStopsAtTheConfiguredCap) {
  const uint64_t saved = Engine().MaxInflatedBlobSize;
  Engine().MaxInflatedBlobSize = 200000;
  struct Restore {
    uint64_t v;
    ~Restore() { Engine().MaxInflatedBlobSize = v; }
  } restore{saved};
  kvtest::TestDir dir;
  const Bytes within(200000, 'a'), beyond(200001, 'a');
  auto blob = NewBlobFile(dir);
  const int32_t a = blob->Write(0, 5, 9, within.data(), within.size());
  const int32_t b = blob->Write(0, 6, 9, beyond.data(), beyond.size());
  blob->Flush();
  Bytes out;
  ASSERT_EQ(BlobFile::ReadResult::kOk, Reopen(dir)->Read(a, 5, 9, out));
  EXPECT_EQ(within, out);
  try {
    Reopen(dir)->Read(b, 6, 9, out);
    ADD_FAILURE() << "an over-long content was inflated";
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kBlobTooLarge, e.Code());
    EXPECT_NE(std::string::npos, e.Message().find("200000"));
  }
}

// Header checks on open, each from a hand-laid file of one 64-byte block.
TEST(BlobFileTest, OpenChecksTheHeader) {
  const Bytes block = FixtureBlock(0, 0, 1, 1, 1, reinterpret_cast<const uint8_t*>("x"), 1);
  struct Case {
    const char* name;
    std::function<Bytes()> header;
    size_t extra;  // bytes appended after the block
    uint32_t code;
  } cases[] = {
      {"sound", [] { return FixtureHeader(0, 2); }, 0, 0},
      {"older version", [] { return FixtureHeader(0, 2, 5); }, 0, err::kWrongVersion},
      {"newer version", [] { return FixtureHeader(0, 2, 7); }, 0, err::kNotValid},
      {"foreign signature",
       [] {
         Bytes h = FixtureHeader(0, 2);
         h[12] ^= 1;
         return h;
       },
       0, err::kNotValid},
      {"more blocks claimed", [] { return FixtureHeader(0, 3); }, 0, err::kHeaderCorrupt},
      {"fewer blocks claimed", [] { return FixtureHeader(0, 1); }, 0, err::kHeaderCorrupt},
      {"free head outside", [] { return FixtureHeader(2, 2); }, 0, err::kHeaderCorrupt},
      {"partial block", [] { return FixtureHeader(0, 2); }, 5, err::kBlobBuffersCorrupt},
      {"header cut short", [] { return Bytes(100, 0); }, 0, err::kNotValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::TestDir dir;
    Bytes h = c.header();
    std::vector<Bytes> buffers = {h};
    if (h.size() == 512) buffers.push_back(block);
    if (c.extra) buffers.push_back(Bytes(c.extra, 0));
    WriteRaw(dir.File("t.blb"), buffers, nullptr);
    EXPECT_EQ(c.code, CodeOf([&] { Reopen(dir); }));
  }
  for (int32_t bs : {56, 32776}) {
    SCOPED_TRACE(bs);
    EXPECT_EQ(err::kBlobFieldsOrBlockSize, CodeOf([&] { BlobFile("t", nullptr, bs); }));
  }
}

// A file one block short of the size limit (sparse, so it costs no disk).
TEST(BlobFileTest, GrowingPastTheMaximumFileSizeIsRefused) {
  ASSERT_FALSE(Engine().LargeFileSupport);
  constexpr int32_t bs = 32768;
  const int32_t blocks = int32_t((Engine().MaxFileBytes() - 512) / bs);
  kvtest::TestDir dir;
  WriteRaw(dir.File("t.blb"), {FixtureHeader(0, blocks + 1)}, nullptr);
  {
    auto f = OpenExisting(dir.File("t.blb"));
    f->Truncate(512 + uint64_t(blocks) * bs);
  }
  BlobFile blob("t", nullptr, bs);
  blob.Open(OpenExisting(dir.File("t.blb")));
  const Bytes content = Pattern(10);
  EXPECT_EQ(err::kTableFull, CodeOf([&] { blob.Write(0, 1, 0, content.data(), content.size()); }));
  EXPECT_EQ(blocks + 1, blob.Header().NextEndingBlock);
}

}  // namespace
}  // namespace kv
