#include "storage/engine/blob_file.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"

namespace kv {

namespace {

constexpr int32_t kMinBlockSize = 64;
// Deflate cannot expand data by more than about 1032 to 1, so a stream that
// claims more is damaged; contents are addressed with 32-bit lengths.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kMaxContentBytes = INT32_MAX;
// Read-ahead of blob blocks: what the first block of a blob brings along,
// and the most one read takes in.
constexpr size_t kFirstReadAheadBytes = 8192;
constexpr size_t kMaxReadAheadBytes = 1 << 20;

std::vector<uint8_t> Deflate(const uint8_t* data, size_t n, int level) {
  uLongf outLen = compressBound(uLong(n));
  std::vector<uint8_t> out(outLen);
  if (compress2(out.data(), &outLen, data, uLong(n), level) != Z_OK)
    throw EngineError(err::kCompressError);
  out.resize(outLen);
  return out;
}

// Inflates one complete zlib stream. The output grows geometrically (a
// fixed step would copy a large picture over and over) up to the most a
// valid stream of this length can produce, and never past the engine's
// MaxInflatedBlobSize: a few megabytes of stream can claim gigabytes.
// Bytes after the stream's end are not read; their count goes to `after`.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in, const std::string& tableName,
                             size_t& after) {
  struct Stream {
    z_stream zs{};
    bool live = false;
    ~Stream() {
      if (live) inflateEnd(&zs);
    }
  } s;
  if (inflateInit(&s.zs) != Z_OK) throw EngineError(err::kUncompressError);
  s.live = true;
  const uint64_t cap = std::min<uint64_t>(Engine().MaxInflatedBlobSize, kMaxContentBytes);
  const uint64_t limit = std::min<uint64_t>(in.size() * kMaxInflateRatio + 65536, cap);
  std::vector<uint8_t> out(std::min<uint64_t>(limit, std::max<uint64_t>(65536, in.size() * 4)));
  s.zs.next_in = const_cast<Bytef*>(in.data());
  s.zs.avail_in = uInt(in.size());
  size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= cap)
        throw EngineError(err::kBlobTooLarge, {tableName, std::to_string(cap)});
      if (out.size() >= limit) throw EngineError(err::kUncompressError);
      out.resize(std::min<uint64_t>(limit, uint64_t(out.size()) * 2));
    }
    s.zs.next_out = out.data() + produced;
    s.zs.avail_out = uInt(std::min<size_t>(out.size() - produced, UINT_MAX));
    const uInt before = s.zs.avail_out;
    int rc = inflate(&s.zs, Z_NO_FLUSH);
    produced += before - s.zs.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with room left means the input ended inside the stream.
    if (rc == Z_OK || (rc == Z_BUF_ERROR && s.zs.avail_out == 0)) continue;
    throw EngineError(err::kUncompressError);
  }
  // The stream ends itself. Another writer may store more after it (a
  // padded length): the content is whole, so it is read and the rest left.
  after = s.zs.avail_in;
  out.resize(produced);
  return out;
}

}  // namespace

BlobFile::BlobFile(std::string tableName, const TablePassword* password, int32_t blockSize)
    : tableName_(std::move(tableName)), password_(password), blockSize_(blockSize) {
  // Length counts a block's data bytes in 16 bits. Any size above that of
  // our smallest block reads: the cipher leaves a block's last bytes plain
  // when its size is not a multiple of 8, as every writer of the format does
  // (we create multiples of 8 only).
  if (blockSize < kMinBlockSize || uint32_t(blockSize) > Engine().MaxTableBlobBufferSize ||
      blockSize - int32_t(kBlockHeaderSize) > 65535)
    throw EngineError(err::kBlobFieldsOrBlockSize, {tableName_});
  cache_ = std::make_unique<BufferCache>(
      Engine().MaxTableBlobBufferCount,
      [this](uint32_t unit, const BufferCache::Bytes& bytes) { WriteBlock(unit, bytes); });
  // Up to 64 KiB per write: the blocks of a large BLOB follow each other.
  cache_->SetRunWriter(
      [this](uint32_t first, const std::vector<const BufferCache::Bytes*>& blocks) {
        WriteBlocks(first, blocks);
      },
      std::max<size_t>(1, (size_t(64) << 10) / size_t(blockSize_)));
}

BlobFile::~BlobFile() = default;

void BlobFile::Corrupt() const {
  throw EngineError(err::kBlobBuffersCorrupt, {tableName_});
}

uint64_t BlobFile::BlockOffset(int32_t n) const {
  return kBlobHeaderSize + uint64_t(n - 1) * uint64_t(blockSize_);
}

void BlobFile::CheckBlockNumber(int32_t n) const {
  if (n < 1 || n > BlockCount()) Corrupt();
}

// ---------------------------------------------------------------------------
// Header

void BlobFile::Create(std::unique_ptr<File> file) {
  TBlobHeader h;
  h.FileSignature = Engine().SignatureDigest();
  h.NextEndingBlock = 1;
  h.IsDirty = 1;
  uint8_t buf[kBlobHeaderSize];
  h.EncodeTo(buf);
  if (password_) password_->EncryptBuffer(buf, sizeof buf);
  file->WriteAt(0, buf, sizeof buf);
  if (file->Size() > kBlobHeaderSize) file->Truncate(kBlobHeaderSize);
  cache_->DropAll();
  windowCount_ = 0;
  file_ = std::move(file);
  header_ = h;
  headerDirty_ = false;
}

void BlobFile::Open(std::unique_ptr<File> file) {
  uint64_t size = 0;
  TBlobHeader h = ReadHeaderFromFile(*file, &size);
  CheckHeader(h, size);
  cache_->DropAll();
  windowCount_ = 0;
  file_ = std::move(file);
  header_ = h;
  headerDirty_ = false;
}

TBlobHeader BlobFile::ReadHeaderFromFile(File& file, uint64_t* fileSize) const {
  *fileSize = file.Size();
  if (*fileSize < kBlobHeaderSize) throw EngineError(err::kNotValid, {tableName_});
  uint8_t buf[kBlobHeaderSize];
  file.ReadAt(0, buf, sizeof buf);
  if (password_) password_->DecryptBuffer(buf, sizeof buf);
  return TBlobHeader::DecodeFrom(buf);
}

void BlobFile::CheckHeader(const TBlobHeader& h, uint64_t fileSize) const {
  if (h.VersionNum == kCurrentVersion) {
    if (!Engine().AcceptsSignature(h.FileSignature))
      throw EngineError(err::kNotValid, {tableName_});
  } else if (h.VersionNum < kCurrentVersion) {
    throw EngineError(err::kWrongVersion, {tableName_});
  } else {
    throw EngineError(err::kNotValid, {tableName_});
  }
  if (h.NextEndingBlock < 1 || h.NextFreeBlock < 0 || h.NextFreeBlock >= h.NextEndingBlock)
    throw EngineError(err::kHeaderCorrupt, {tableName_});
  const uint64_t body = fileSize - kBlobHeaderSize;
  if (body % uint64_t(blockSize_) != 0) Corrupt();
  if (body / uint64_t(blockSize_) + 1 != uint64_t(h.NextEndingBlock))
    throw EngineError(err::kHeaderCorrupt, {tableName_});
}

void BlobFile::WriteHeader() {
  header_.UpdateStamp = int32_t(uint32_t(header_.UpdateStamp) + 1);
  header_.IsDirty = 1;
  uint8_t buf[kBlobHeaderSize];
  header_.EncodeTo(buf);
  if (password_) password_->EncryptBuffer(buf, sizeof buf);
  file_->WriteAt(0, buf, sizeof buf);
  headerDirty_ = false;
}

bool BlobFile::CheckForChanges() {
  uint64_t size = 0;
  TBlobHeader h = ReadHeaderFromFile(*file_, &size);
  if (h.UpdateStamp == header_.UpdateStamp) return false;
  CheckHeader(h, size);
  cache_->DropAll();
  windowCount_ = 0;
  header_ = h;
  headerDirty_ = false;
  return true;
}

void BlobFile::Reload() {
  uint64_t size = 0;
  TBlobHeader h = ReadHeaderFromFile(*file_, &size);
  CheckHeader(h, size);
  cache_->DropAll();
  windowCount_ = 0;
  header_ = h;
  headerDirty_ = false;
}

void BlobFile::Flush() {
  // Blocks first, so the header never counts blocks that are not on disk.
  cache_->Flush();
  if (headerDirty_) WriteHeader();
}

// ---------------------------------------------------------------------------
// Blocks

const BufferCache::Bytes& BlobFile::LoadBlock(int32_t n, size_t readAhead) {
  if (BufferCache::Bytes* hit = cache_->Find(uint32_t(n))) return *hit;
  const size_t block = static_cast<size_t>(blockSize_);
  // Never past the blocks the header counts, and never so many that the
  // batch would push much else out of the cache (a damaged length in the
  // chain only widens the read up to this cap).
  size_t cap = std::max<size_t>(
      1, std::min<size_t>(kMaxReadAheadBytes / block, Engine().MaxTableBlobBufferCount / 4));
  size_t count = std::min<size_t>({readAhead, size_t(BlockCount() - n + 1), cap});
  if (count > 1) {
    std::vector<uint8_t> run(count * block);
    // Blocks added since the last flush are not in the file yet: whole blocks only.
    size_t got;
    {
      GuardedDiskRead guard(guard_);
      got = file_->ReadSome(BlockOffset(n), run.data(), run.size()) / block;
    }
    // Cached blocks may be newer than the file (not yet written back): keep them.
    for (size_t k = 1; k < got; ++k) {
      uint32_t unit = uint32_t(n) + uint32_t(k);
      if (cache_->Find(unit)) continue;
      auto from = run.begin() + ptrdiff_t(k * block);
      BufferCache::Bytes bytes(from, from + ptrdiff_t(block));
      if (password_) password_->DecryptBuffer(bytes.data(), bytes.size());
      cache_->Put(unit, std::move(bytes), false);
    }
    if (got >= 1) {
      BufferCache::Bytes bytes(run.begin(), run.begin() + ptrdiff_t(block));
      if (password_) password_->DecryptBuffer(bytes.data(), bytes.size());
      return cache_->Put(uint32_t(n), std::move(bytes), false);
    }
  }
  BufferCache::Bytes bytes(block);
  {
    GuardedDiskRead guard(guard_);
    file_->ReadAt(BlockOffset(n), bytes.data(), bytes.size());
  }
  if (password_) password_->DecryptBuffer(bytes.data(), bytes.size());
  return cache_->Put(uint32_t(n), std::move(bytes), false);
}

const uint8_t* BlobFile::WindowBlock(int32_t n, size_t readAhead, bool keep) {
  const size_t blockBytes = size_t(blockSize_);
  auto plain = [&]() -> const uint8_t* {
    const size_t k = size_t(n - windowFirst_);
    uint8_t* block = window_.data() + k * blockBytes;
    if (!windowTaken_[k]) {
      if (password_) password_->DecryptBuffer(block, blockBytes);
      windowTaken_[k] = true;
      // The viewer reads the same memos again as the person moves back and
      // forth: from the cache that costs neither a read nor a decryption.
      // Large blobs are not kept: read one after another they would only
      // push each other out, paying a copy per block for nothing.
      if (keep) cache_->Put(uint32_t(n), BufferCache::Bytes(block, block + blockBytes), false);
    }
    return block;
  };
  if (n >= windowFirst_ && n < windowFirst_ + windowCount_) return plain();
  // Only while nothing unwritten is cached does the file hold every block
  // as it is; then blobs are read from the file in pieces of several
  // consecutive blocks, and only the blocks a read uses are decrypted and
  // cached.
  if (cache_->HasDirty()) return nullptr;
  size_t count = std::min<size_t>({std::max<size_t>(readAhead, 1), size_t(BlockCount() - n + 1),
                                   std::max<size_t>(1, kMaxReadAheadBytes / blockBytes)});
  windowCount_ = 0;
  window_.resize(count * blockBytes);
  size_t got;
  {
    GuardedDiskRead guard(guard_);
    got = file_->ReadSome(BlockOffset(n), window_.data(), window_.size()) / blockBytes;
  }
  if (got == 0) return nullptr;
  windowTaken_.assign(got, false);
  windowFirst_ = n;
  windowCount_ = int32_t(got);
  return plain();
}

void BlobFile::StoreBlock(int32_t n, const TBlockHeader& h, const uint8_t* data, size_t len) {
  BufferCache::Bytes bytes(static_cast<size_t>(blockSize_), 0);
  h.EncodeTo(bytes.data());
  if (len) std::memcpy(bytes.data() + kBlockHeaderSize, data, len);
  cache_->Put(uint32_t(n), std::move(bytes), true);
  windowCount_ = 0;
  // Other sessions drop their cached blocks only when the stamp moves, so a
  // blob rewritten in place must bump it too.
  headerDirty_ = true;
}

void BlobFile::WriteBlock(uint32_t n, const BufferCache::Bytes& bytes) {
  BufferCache::Bytes out = bytes;
  if (password_) password_->EncryptBuffer(out.data(), out.size());
  file_->WriteAt(BlockOffset(int32_t(n)), out.data(), out.size());
}

void BlobFile::WriteBlocks(uint32_t first, const std::vector<const BufferCache::Bytes*>& blocks) {
  if (blocks.size() == 1) return WriteBlock(first, *blocks[0]);
  BufferCache::Bytes out;
  out.reserve(blocks.size() * size_t(blockSize_));
  for (const BufferCache::Bytes* b : blocks) {
    size_t at = out.size();
    out.insert(out.end(), b->begin(), b->end());
    if (password_) password_->EncryptBuffer(out.data() + at, b->size());
  }
  file_->WriteAt(BlockOffset(int32_t(first)), out.data(), out.size());
}

TBlockHeader BlobFile::ReadBlockHeader(int32_t n) {
  CheckBlockNumber(n);
  return TBlockHeader::DecodeFrom(LoadBlock(n).data());
}

void BlobFile::RebuildFreeChain(const std::vector<int32_t>& blocks) {
  for (int32_t n : blocks) CheckBlockNumber(n);
  header_.NextFreeBlock = 0;
  PushFree(blocks, 0);
  headerDirty_ = true;
}

std::vector<int32_t> BlobFile::WalkChain(int32_t first, std::optional<int32_t> signature) {
  std::vector<int32_t> chain;
  if (first == 0) return chain;
  CheckBlockNumber(first);
  TBlockHeader h = TBlockHeader::DecodeFrom(LoadBlock(first).data());
  // Signature 0 marks a free block: never thread the free chain into itself.
  if (h.Signature == 0 || h.PrevNumber != 0) Corrupt();
  if (signature && h.Signature != *signature) Corrupt();
  chain.push_back(first);
  // A block can be entered from one predecessor only (its PrevNumber), so
  // the back-link check also catches every cycle; the count is a backstop.
  while (h.NextNumber != 0) {
    const int32_t prev = chain.back();
    const int32_t cur = h.NextNumber;
    CheckBlockNumber(cur);
    if (chain.size() >= size_t(BlockCount())) Corrupt();
    h = TBlockHeader::DecodeFrom(LoadBlock(cur).data());
    if (h.PrevNumber != prev) Corrupt();
    if (signature && h.Signature != *signature) Corrupt();
    chain.push_back(cur);
  }
  return chain;
}

void BlobFile::PushFree(const std::vector<int32_t>& blocks, size_t from) {
  // Pushed last to first, so the free chain hands them out in chain order.
  for (size_t i = blocks.size(); i > from; --i) {
    TBlockHeader h;
    h.NextNumber = header_.NextFreeBlock;
    StoreBlock(blocks[i - 1], h, nullptr, 0);
    header_.NextFreeBlock = blocks[i - 1];
  }
}

// ---------------------------------------------------------------------------
// Blobs

BlobFile::ReadResult BlobFile::Read(int32_t firstBlock, int32_t signature, uint8_t compression,
                                    std::vector<uint8_t>& out, size_t* bytesAfterStream) {
  out.clear();
  if (bytesAfterStream) *bytesAfterStream = 0;
  if (firstBlock == 0) return ReadResult::kOk;
  CheckBlockNumber(firstBlock);
  // The length is in the first block, so guess a few kilobytes: small
  // blobs (memos) then cost one read, and a scan finds its neighbours cached.
  const size_t firstReadAhead = std::max<size_t>(1, kFirstReadAheadBytes / size_t(blockSize_));
  bool keep = true;  // until the first block tells the blob's length
  auto fetch = [&](int32_t n, size_t blocksLeft) -> const uint8_t* {
    if (const BufferCache::Bytes* hit = cache_->Find(uint32_t(n))) return hit->data();
    if (const uint8_t* b = WindowBlock(n, blocksLeft, keep)) return b;
    return LoadBlock(n, blocksLeft).data();
  };
  const uint8_t* block = fetch(firstBlock, firstReadAhead);
  TBlockHeader h = TBlockHeader::DecodeFrom(block);
  if (h.Signature != signature) return ReadResult::kChanged;
  if (h.PrevNumber != 0) Corrupt();
  if (h.TotalLength < 0) throw EngineError(err::kInvalidBlobLength, {tableName_});
  keep = size_t(h.TotalLength) <= kFirstReadAheadBytes;

  const size_t dataBytes = size_t(DataBytesPerBlock());
  size_t remaining = size_t(h.TotalLength);
  // Grown block by block: a damaged TotalLength must not size the buffer.
  std::vector<uint8_t> stored;
  stored.reserve(std::min<size_t>(remaining, 1 << 20));
  int32_t cur = firstBlock;
  int32_t prev = 0;
  int32_t steps = 0;
  for (;;) {
    if (h.Length > dataBytes) throw EngineError(err::kInvalidBlobLength, {tableName_});
    const size_t take = std::min(dataBytes, remaining);
    // Each block records how much of the blob it holds; a damaged
    // TotalLength would otherwise cut a plain content short unnoticed. (A
    // compressed stream checks its own length and sum when inflated.)
    if (compression == 0 && h.Length != take)
      throw EngineError(h.Length < take && h.NextNumber == 0 ? err::kEndOfBlob : err::kInvalidBlobLength,
                        {tableName_});
    // `block` is the cached copy of `cur`, valid until the next cache call.
    const uint8_t* data = block + kBlockHeaderSize;
    stored.insert(stored.end(), data, data + take);
    remaining -= take;
    if (remaining == 0) break;
    prev = cur;
    cur = h.NextNumber;
    if (cur == 0) throw EngineError(err::kEndOfBlob, {tableName_});
    CheckBlockNumber(cur);
    if (++steps >= BlockCount()) Corrupt();
    block = fetch(cur, (remaining + dataBytes - 1) / dataBytes);
    h = TBlockHeader::DecodeFrom(block);
    if (h.PrevNumber != prev || h.Signature != signature) Corrupt();
  }

  if (compression > 0 && !stored.empty()) {
    size_t after = 0;
    out = Inflate(stored, tableName_, after);
    if (bytesAfterStream) *bytesAfterStream = after;
  } else {
    out = std::move(stored);
  }
  return ReadResult::kOk;
}

int32_t BlobFile::Write(int32_t firstBlock, int32_t newSignature, uint8_t compression,
                        const uint8_t* data, size_t n) {
  if (n == 0) {
    PushFree(WalkChain(firstBlock), 0);
    return 0;
  }
  // Signature 0 marks free blocks, so a live blob can never carry it.
  if (newSignature == 0)
    throw std::invalid_argument("blob signature 0 is reserved for free blocks");
  std::vector<uint8_t> packed;
  const uint8_t* stored = data;
  size_t len = n;
  if (compression > 0) {
    packed = Deflate(data, n, std::min<int>(compression, 9));
    stored = packed.data();
    len = packed.size();
  }
  if (len > kMaxContentBytes) throw EngineError(err::kInvalidBlobLength, {tableName_});

  // Everything is checked and allocated before the first block changes.
  std::vector<int32_t> chain = WalkChain(firstBlock);
  const size_t dataBytes = size_t(DataBytesPerBlock());
  const size_t need = (len + dataBytes - 1) / dataBytes;
  if (chain.size() < need) {
    std::unordered_set<int32_t> inUse(chain.begin(), chain.end());
    int32_t nextFree = header_.NextFreeBlock;
    int32_t nextEnding = header_.NextEndingBlock;
    while (chain.size() < need) {
      int32_t block;
      if (nextFree != 0) {
        block = nextFree;
        CheckBlockNumber(block);
        const int32_t next = TBlockHeader::DecodeFrom(LoadBlock(block).data()).NextNumber;
        if (next < 0 || next > BlockCount() || next == block || inUse.count(block)) Corrupt();
        nextFree = next;
      } else {
        if (nextEnding == INT32_MAX ||
            kBlobHeaderSize + uint64_t(nextEnding) * uint64_t(blockSize_) > Engine().MaxFileBytes())
          throw EngineError(err::kTableFull, {tableName_});
        block = nextEnding++;
      }
      inUse.insert(block);
      chain.push_back(block);
    }
    header_.NextFreeBlock = nextFree;
    header_.NextEndingBlock = nextEnding;
  }

  for (size_t i = 0; i < need; ++i) {
    const size_t offset = i * dataBytes;
    const size_t chunk = std::min(dataBytes, len - offset);
    TBlockHeader h;
    h.PrevNumber = i == 0 ? 0 : chain[i - 1];
    h.NextNumber = i + 1 < need ? chain[i + 1] : 0;
    h.Length = uint16_t(chunk);
    h.Signature = newSignature;
    h.TotalLength = int32_t(len);
    StoreBlock(chain[i], h, stored + offset, chunk);
  }
  PushFree(chain, need);
  return chain[0];
}

void BlobFile::Free(int32_t firstBlock, int32_t signature) {
  PushFree(WalkChain(firstBlock, signature), 0);
}

}  // namespace kv
