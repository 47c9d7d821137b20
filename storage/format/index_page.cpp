/*
 * Converts index pages between two forms. On disk a page is a 13-byte header followed by node
 * entries or packed leaf entries. In memory it is a 16-byte header followed by fixed entries of
 * KeySize + 8 bytes. PageView reads entries in place and IndexPage owns and edits them. DecodePage
 * fills an IndexPage through Insert and returns its bytes, while EncodePage walks a PageView.
 * PackLeafEntry decides d, t and the entry size for both PageEntryBytes and EncodePage, so the
 * sizes that PageFits and PageEncodable check are the sizes written.
 */
#include "storage/format/index_page.h"

#include <cstring>

#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/index_key.h"

namespace kv {

// The disk header has no padding: 1 + 2 + 4 + 4 + 2 bytes make kPageHeaderSize.
void TPageHeader::EncodeTo(uint8_t* p) const {
  PutU8(p + 0, PageType);
  PutU16(p + 1, NumberOfKeys);
  PutI32(p + 3, LeftNumber);
  PutI32(p + 7, RightNumber);
  PutU16(p + 11, CompressedSize);
}

TPageHeader TPageHeader::DecodeFrom(const uint8_t* p) {
  TPageHeader h;
  h.PageType = GetU8(p + 0);
  h.NumberOfKeys = GetU16(p + 1);
  h.LeftNumber = GetI32(p + 3);
  h.RightNumber = GetI32(p + 7);
  h.CompressedSize = GetU16(p + 11);
  return h;
}

// ---- in-memory page ----

int32_t PageView::Left() const {
  // In memory the links sit at offsets 4 and 8, not at the disk offsets 3 and 7.
  return GetI32(data_ + 4);
}
int32_t PageView::Right() const {
  return GetI32(data_ + 8);
}
int32_t PageView::Pointer(size_t i) const {
  return GetI32(Entry(i) + keySize_);
}
int32_t PageView::LowerCount(size_t i) const {
  return GetI32(Entry(i) + keySize_ + 4);
}

int64_t PageView::SubtreeCount() const {
  // Node counts are summed in int64, so the total is not bounded by int32.
  if (IsLeaf()) return int64_t(Count());
  int64_t sum = 0;
  for (size_t i = 0; i < Count(); ++i) sum += LowerCount(i);
  return sum;
}

IndexPage::IndexPage(uint16_t keySize, uint8_t type, uint8_t owner)
    : keySize_(keySize), bytes_(kPageMemoryHeaderSize, 0) {
  bytes_[0] = type;
  bytes_[1] = owner;
}

void IndexPage::SetLeft(int32_t page) {
  PutI32(bytes_.data() + 4, page);
}
void IndexPage::SetRight(int32_t page) {
  PutI32(bytes_.data() + 8, page);
}
void IndexPage::SetKey(size_t i, const uint8_t* key) {
  // memmove lets key point into this page's own bytes.
  std::memmove(Entry(i), key, keySize_);
}
void IndexPage::SetPointer(size_t i, int32_t v) {
  PutI32(Entry(i) + keySize_, v);
}
void IndexPage::SetLowerCount(size_t i, int32_t v) {
  PutI32(Entry(i) + keySize_ + 4, v);
}

void IndexPage::Insert(size_t i, const uint8_t* key, int32_t pointer, int32_t lowerCount) {
  size_t es = size_t(keySize_) + 8;
  // Grows the page by one entry and shifts entries i and later up; i == Count() appends, since old
  // - pos is then 0. Example: KeySize 5 gives 13-byte entries, so inserting at 1 into a two-entry
  // page moves the 13 bytes at 29 to 42.
  size_t pos = kPageMemoryHeaderSize + i * es;
  size_t old = bytes_.size();
  bytes_.resize(old + es);
  std::memmove(bytes_.data() + pos + es, bytes_.data() + pos, old - pos);
  std::memcpy(bytes_.data() + pos, key, keySize_);
  PutI32(bytes_.data() + pos + keySize_, pointer);
  PutI32(bytes_.data() + pos + keySize_ + 4, lowerCount);
}

void IndexPage::EraseRange(size_t from, size_t to) {
  size_t es = size_t(keySize_) + 8;
  auto base = bytes_.begin() + std::ptrdiff_t(kPageMemoryHeaderSize);
  bytes_.erase(base + std::ptrdiff_t(from * es), base + std::ptrdiff_t(to * es));
}

void IndexPage::Append(const PageView& src, size_t from, size_t to) {
  if (from >= to) return;
  // Copies whole entries (key, pointer and lower count) of src unchanged. src must have this
  // page's key size, because its EntrySize sets the stride.
  const uint8_t* begin = src.Key(from);
  bytes_.insert(bytes_.end(), begin, begin + (to - from) * src.EntrySize());
}

void IndexPage::Prepend(const PageView& src, size_t from, size_t to) {
  if (from >= to) return;
  const uint8_t* begin = src.Key(from);
  bytes_.insert(bytes_.begin() + std::ptrdiff_t(kPageMemoryHeaderSize), begin,
                begin + (to - from) * src.EntrySize());
}

void IndexPage::AddLowerCount(Bytes& memory, uint16_t keySize, size_t i, int32_t delta) {
  // This is the same offset as Entry(i) + keySize + 4, used on cached bytes held without an
  // IndexPage.
  uint8_t* p = memory.data() + kPageMemoryHeaderSize + i * (size_t(keySize) + 8) + keySize + 4;
  PutI32(p, GetI32(p) + delta);
}

void IndexPage::SetKeyIn(Bytes& memory, uint16_t keySize, size_t i, const uint8_t* key) {
  std::memmove(memory.data() + kPageMemoryHeaderSize + i * (size_t(keySize) + 8), key, keySize);
}

// ---- packing ----

namespace {

size_t TrailingZeros(const uint8_t* p, size_t from, size_t to) {
  size_t n = 0;
  while (to > from && p[to - 1] == 0) --to, ++n;
  return n;
}

uint8_t Cap(size_t n) {
  // Runs longer than the cap stay in the entry as written bytes.
  return n > kMaxPackCount ? kMaxPackCount : uint8_t(n);
}

[[noreturn]] void Corrupt(const std::string& tableName) {
  throw EngineError(err::kIndexPagesCorrupt, {tableName});
}

}  // namespace

PackedEntry PackLeafEntry(const uint8_t* key, const uint8_t* previous, const PageFormat& f) {
  const size_t k = f.keySize;
  const size_t valueEnd = f.unique ? k : k - kKeySuffixSize;  // where t counts back from
  PackedEntry e;
  // d needs a previous key, so a page's first entry always packs with d 0. Identical keys give d =
  // KeySize before the cap.
  if ((f.compression == icDuplicateByte || f.compression == icFull) && previous) {
    size_t d = 0;
    while (d < k && key[d] == previous[d]) ++d;
    e.d = Cap(d);
  }
  if (f.compression == icTrailingByte) {
    e.t = Cap(TrailingZeros(key, 0, valueEnd));
  } else if (f.compression == icFull && k - e.d >= 5) {
    e.t = Cap(TrailingZeros(key, e.d, valueEnd));
  }
  // Example: icFull, KeySize 12, non-unique, d 3 and t 2 give 2 + (12 - 3 - 2) + 4 = 13 bytes.
  // These are the two count bytes, 3 value bytes, the 4-byte suffix and the record number.
  size_t head = f.compression == icFull ? 2 : 1;
  switch (f.compression) {
    case icDuplicateByte:
      e.size = head + (k - e.d) + 4;
      break;
    case icTrailingByte:
      e.size = head + (k - e.t) + 4;
      break;
    case icFull:
      e.size = head + (k - e.d - e.t) + 4;
      break;
    default:
      e.size = k + 4;
      break;
  }
  return e;
}

size_t PageEntryBytes(const PageView& page, const PageFormat& f) {
  size_t n = page.Count();
  if (page.IsNode()) return n * f.NodeEntrySize();
  if (!f.PackedLeaves()) return n * f.LeafEntrySize();
  // Each packed entry depends on its predecessor, so entries are measured in page order.
  size_t total = 0;
  for (size_t i = 0; i < n; ++i)
    total += PackLeafEntry(page.Key(i), i ? page.Key(i - 1) : nullptr, f).size;
  return total;
}

bool PageFits(const PageView& page, const PageFormat& f) {
  if (page.IsNode()) return page.Count() <= f.NodeCapacity();
  // Raw and free pages have no entry limit.
  if (!page.IsLeaf()) return true;
  if (page.Count() > f.LeafCapacity()) return false;
  return !f.PackedLeaves() || PageEntryBytes(page, f) <= f.Space();
}

bool PageEncodable(const PageView& page, const PageFormat& f) {
  if (page.IsLeaf() && f.PackedLeaves())
    return page.Count() <= 0xFFFF && PageEntryBytes(page, f) <= f.Space();
  return PageFits(page, f);
}

IndexPage::Bytes DecodePage(const uint8_t* disk, const PageFormat& f, uint8_t owner,
                            const std::string& tableName) {
  TPageHeader h = TPageHeader::DecodeFrom(disk);
  const size_t k = f.keySize;
  // A page with a zero key size, or with no room after the header, is reported as corrupt.
  if (k == 0 || f.pageSize <= kPageHeaderSize) Corrupt(tableName);
  IndexPage page(f.keySize, h.PageType, owner);
  page.SetLeft(h.LeftNumber);
  page.SetRight(h.RightNumber);
  IndexPage::Bytes memory;
  // Node and leaf pages reserve room for all n entries, so the inserts below do not reallocate.
  if (h.PageType <= kRootLeafPage) {
    memory = page.TakeMemory();
    memory.reserve(kPageMemoryHeaderSize + size_t(h.NumberOfKeys) * (k + 8));
    page = IndexPage(f.keySize, std::move(memory));
  }
  const uint8_t* p = disk + kPageHeaderSize;
  const size_t space = f.Space();
  const size_t n = h.NumberOfKeys;
  switch (h.PageType) {
    case kRootNodePage:
    case kNodePage: {
      size_t es = f.NodeEntrySize();
      // n is bounded by the entries Space() holds, so every entry read stays inside the page.
      if (n > space / es) Corrupt(tableName);
      for (size_t i = 0; i < n; ++i, p += es)
        page.Insert(i, p, GetI32(p + k), f.keyStatistics ? GetI32(p + k + 4) : 0);
      break;
    }
    case kLeafPage:
    case kRootLeafPage: {
      if (!f.PackedLeaves()) {
        size_t es = f.LeafEntrySize();
        if (n > space / es) Corrupt(tableName);
        for (size_t i = 0; i < n; ++i, p += es) page.Insert(i, p, GetI32(p + k), 0);
        break;
      }
      if (h.CompressedSize > space) Corrupt(tableName);
      const uint8_t* end = p + h.CompressedSize;
      const size_t valueEnd = f.unique ? k : k - kKeySuffixSize;
      std::vector<uint8_t> key(k, 0), previous(k, 0);
      // take checks the bytes left before CompressedSize ends and throws on a short page.
      auto take = [&](size_t bytes) {
        if (size_t(end - p) < bytes) Corrupt(tableName);
        const uint8_t* at = p;
        p += bytes;
        return at;
      };
      for (size_t i = 0; i < n; ++i) {
        size_t d = 0, t = 0;
        if (f.compression != icTrailingByte) d = *take(1);
        if (f.compression != icDuplicateByte) t = *take(1);
        if (i == 0) d = 0;
        if (d > k) Corrupt(tableName);
        std::memcpy(key.data(), previous.data(), d);
        // Bytes written: [d, valueEnd - t) then the suffix, or [d, k - t)
        // when no suffix is kept apart (unique index, or t is 0).
        bool apart = !f.unique && t > 0;
        size_t stop = apart ? valueEnd : k;
        // These checks keep stop - t - d non-negative and the copy inside the key buffer.
        if (t > stop || d > stop - t) Corrupt(tableName);
        std::memcpy(key.data() + d, take(stop - t - d), stop - t - d);
        std::memset(key.data() + stop - t, 0, t);
        if (apart) std::memcpy(key.data() + valueEnd, take(kKeySuffixSize), kKeySuffixSize);
        int32_t recordNo = GetI32(take(4));
        page.Insert(i, key.data(), recordNo, 0);
        // After the swap key holds stale bytes, but the next entry rewrites all k of them: [0, d)
        // from previous, then the copied bytes, the t zeros and, when kept apart, the suffix.
        previous.swap(key);
      }
      break;
    }
    case kRawDataPage:
      // A raw page keeps every disk byte, its 13 header bytes included, after the memory header.
      memory = page.TakeMemory();
      memory.insert(memory.end(), disk, disk + f.pageSize);
      return memory;
    // A free page keeps only the links set above and has no entries.
    case kFreePage:
      break;
    default:
      Corrupt(tableName);
  }
  return page.TakeMemory();
}

void EncodePage(const PageView& page, const PageFormat& f, uint8_t* disk,
                const std::string& tableName) {
  // Zeroing leaves all unused page space zero.
  std::memset(disk, 0, f.pageSize);
  if (page.Type() == kRawDataPage) {
    size_t n = page.Size() - kPageMemoryHeaderSize;
    std::memcpy(disk, page.Data() + kPageMemoryHeaderSize, n < f.pageSize ? n : f.pageSize);
    return;
  }
  // Checking first keeps the entries written below within pageSize bytes.
  if (!PageEncodable(page, f)) Corrupt(tableName);
  TPageHeader h;
  h.PageType = page.Type();
  h.NumberOfKeys = uint16_t(page.Count());
  h.LeftNumber = page.Left();
  h.RightNumber = page.Right();
  const size_t k = f.keySize;
  uint8_t* p = disk + kPageHeaderSize;
  if (page.IsNode()) {
    for (size_t i = 0; i < page.Count(); ++i) {
      std::memcpy(p, page.Key(i), k);
      PutI32(p + k, page.Pointer(i));
      // Without statistics a node entry is 4 bytes shorter and carries no lower count.
      if (f.keyStatistics) PutI32(p + k + 4, page.LowerCount(i));
      p += f.NodeEntrySize();
    }
  } else if (page.IsLeaf() && !f.PackedLeaves()) {
    for (size_t i = 0; i < page.Count(); ++i) {
      std::memcpy(p, page.Key(i), k);
      PutI32(p + k, page.Pointer(i));
      p += f.LeafEntrySize();
    }
  } else if (page.IsLeaf()) {
    const size_t valueEnd = f.unique ? k : k - kKeySuffixSize;
    const uint8_t* start = p;
    for (size_t i = 0; i < page.Count(); ++i) {
      const uint8_t* key = page.Key(i);
      PackedEntry e = PackLeafEntry(key, i ? page.Key(i - 1) : nullptr, f);
      // The layout mirrors DecodePage: d unless icTrailingByte, t unless icDuplicateByte, key
      // bytes [d, stop - t), the suffix when kept apart, then the record number.
      if (f.compression != icTrailingByte) *p++ = e.d;
      if (f.compression != icDuplicateByte) *p++ = e.t;
      bool apart = !f.unique && e.t > 0;
      size_t stop = apart ? valueEnd : k;
      std::memcpy(p, key + e.d, stop - e.t - e.d);
      p += stop - e.t - e.d;
      if (apart) {
        std::memcpy(p, key + valueEnd, kKeySuffixSize);
        p += kKeySuffixSize;
      }
      PutI32(p, page.Pointer(i));
      p += 4;
    }
    h.CompressedSize = uint16_t(p - start);
  }
  // The header is encoded last because CompressedSize is known only after packing. A free page
  // gets NumberOfKeys 0 and its links.
  h.EncodeTo(disk);
}

}  // namespace kv
