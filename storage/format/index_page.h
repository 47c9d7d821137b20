// Index pages: the 13-byte TPageHeader, the decoded in-memory page, and the
// codec between the two for node pages and the four leaf compressions.
//
// TPageHeader (first 13 bytes of every page on disk):
//   Offset Size  Field
//   0      1     PageType        0 root node, 1 inner node, 2 leaf, 3 root leaf,
//                                4 raw data (full-text), 5 free page (ours, below)
//   1      2     NumberOfKeys    entries on the page
//   3      4     LeftNumber      previous page on the same level, 0 at the left end
//   7      4     RightNumber     next page on the same level, 0 at the right end
//   11     2     CompressedSize  bytes of packed entries (compressed leaves; else 0)
//
// Entries after the header, on disk:
//   node pages (0, 1)  key, int32 child page, int32 key count of the child's
//                      subtree (left out with NoKeyStatistics); never packed.
//                      A node entry's key is the first key of its child.
//   leaf pages (2, 3)  by the index's TIndexCompression:
//     icNone           key, int32 record number
//     icDuplicateByte  d, key bytes d..KeySize-1, int32 record number
//     icTrailingByte   t, key without its last t bytes, int32 record number
//     icFull           d, t, key bytes between them, int32 record number
//   d = leading bytes shared with the previous key (the first entry's d is
//   written as 0 and ignored on read), t = trailing zero bytes dropped and
//   restored as zeros; both at most 254. In a non-unique index the 4-byte
//   RecordID suffix is always written and t counts the zeros just before it;
//   with icFull, when fewer than 5 key bytes remain after the d shared ones,
//   t is 0 and the suffix is not treated apart.
//   raw pages (4)      stored as they are.
//   free pages (5)     a page on the free chain: NumberOfKeys 0, RightNumber
//                      the next free page (0 at the end), the rest zero.
//
// In memory a page is a 16-byte header followed by fixed-size entries of
// KeySize + 8 bytes (key, int32 pointer, int32 lower-key count), so lookups
// read keys in place and an insert is one shift:
//   0 type, 1 owner slot (whose format encodes it), 2..3 zero,
//   4 LeftNumber, 8 RightNumber, 12..15 zero.
// The pointer is the record number on leaves and the child page on nodes;
// the lower-key count is the child's subtree key count on nodes (0 on leaves
// and without statistics). A raw page keeps its disk bytes after the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/format/index_definition.h"

namespace kv {

constexpr size_t kPageHeaderSize = 13;
constexpr size_t kPageMemoryHeaderSize = 16;
constexpr uint8_t kMaxPackCount = 254;  // largest d or t

enum IndexPageType : uint8_t {
  kRootNodePage = 0,
  kNodePage = 1,
  kLeafPage = 2,
  kRootLeafPage = 3,
  kRawDataPage = 4,
  kFreePage = 5,
};

struct TPageHeader {
  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;

  void EncodeTo(uint8_t* out) const;
  static TPageHeader DecodeFrom(const uint8_t* in);
};

// What the codec needs to know about the index a page belongs to.
struct PageFormat {
  uint32_t pageSize = 0;
  uint16_t keySize = 0;
  bool unique = true;
  uint8_t compression = icNone;
  bool keyStatistics = true;

  size_t Space() const { return pageSize > kPageHeaderSize ? pageSize - kPageHeaderSize : 0; }
  size_t NodeEntrySize() const { return size_t(keySize) + (keyStatistics ? 8 : 4); }
  size_t LeafEntrySize() const { return size_t(keySize) + 4; }
  // Entries a page holds by the entry-count rule (nodes, uncompressed leaves).
  size_t NodeCapacity() const { return Space() / NodeEntrySize(); }
  size_t LeafCapacity() const { return Space() / LeafEntrySize(); }
  bool PackedLeaves() const { return compression != icNone; }
};

// Read-only access to an in-memory page, usable straight on cached bytes.
class PageView {
 public:
  PageView(const uint8_t* data, size_t size, uint16_t keySize)
      : data_(data), size_(size), keySize_(keySize) {}

  uint8_t Type() const { return data_[0]; }
  uint8_t Owner() const { return data_[1]; }
  int32_t Left() const;
  int32_t Right() const;
  bool IsLeaf() const { return Type() == kLeafPage || Type() == kRootLeafPage; }
  bool IsNode() const { return Type() == kRootNodePage || Type() == kNodePage; }
  size_t Count() const {
    return (IsLeaf() || IsNode()) ? (size_ - kPageMemoryHeaderSize) / EntrySize() : 0;
  }
  const uint8_t* Key(size_t i) const { return Entry(i); }
  int32_t Pointer(size_t i) const;
  int32_t LowerCount(size_t i) const;
  // Keys under this page: the entry count of a leaf, the sum of the lower-key
  // counts of a node (0 without statistics).
  int64_t SubtreeCount() const;
  uint16_t KeySize() const { return keySize_; }
  size_t EntrySize() const { return size_t(keySize_) + 8; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  const uint8_t* Entry(size_t i) const { return data_ + kPageMemoryHeaderSize + i * EntrySize(); }
  const uint8_t* data_;
  size_t size_;
  uint16_t keySize_;
};

// An in-memory page that owns its bytes.
class IndexPage {
 public:
  using Bytes = std::vector<uint8_t>;

  IndexPage() = default;
  IndexPage(uint16_t keySize, uint8_t type, uint8_t owner);
  IndexPage(uint16_t keySize, Bytes memory) : keySize_(keySize), bytes_(std::move(memory)) {}

  PageView View() const { return PageView(bytes_.data(), bytes_.size(), keySize_); }
  uint8_t Type() const { return View().Type(); }
  int32_t Left() const { return View().Left(); }
  int32_t Right() const { return View().Right(); }
  bool IsLeaf() const { return View().IsLeaf(); }
  bool IsNode() const { return View().IsNode(); }
  size_t Count() const { return View().Count(); }
  const uint8_t* Key(size_t i) const { return View().Key(i); }
  int32_t Pointer(size_t i) const { return View().Pointer(i); }
  int32_t LowerCount(size_t i) const { return View().LowerCount(i); }
  int64_t SubtreeCount() const { return View().SubtreeCount(); }

  void SetType(uint8_t type) { bytes_[0] = type; }
  void SetOwner(uint8_t owner) { bytes_[1] = owner; }
  void SetLeft(int32_t page);
  void SetRight(int32_t page);
  void SetKey(size_t i, const uint8_t* key);
  void SetPointer(size_t i, int32_t v);
  void SetLowerCount(size_t i, int32_t v);
  void Insert(size_t i, const uint8_t* key, int32_t pointer, int32_t lowerCount);
  void Erase(size_t i) { EraseRange(i, i + 1); }
  void EraseRange(size_t from, size_t to);
  // Appends entries [from, to) of src at the end.
  void Append(const PageView& src, size_t from, size_t to);
  // Inserts entries [from, to) of src at the front.
  void Prepend(const PageView& src, size_t from, size_t to);

  const Bytes& Memory() const { return bytes_; }
  Bytes TakeMemory() { return std::move(bytes_); }

  // In-place lower-key count change on cached page bytes.
  static void AddLowerCount(Bytes& memory, uint16_t keySize, size_t i, int32_t delta);
  // In-place key change on cached page bytes.
  static void SetKeyIn(Bytes& memory, uint16_t keySize, size_t i, const uint8_t* key);

 private:
  uint8_t* Entry(size_t i) {
    return bytes_.data() + kPageMemoryHeaderSize + i * (size_t(keySize_) + 8);
  }
  uint16_t keySize_ = 0;
  Bytes bytes_;
};

// Packing of one leaf entry against the previous key (nullptr for a page's
// first entry): the d and t bytes and the size it takes on disk.
struct PackedEntry {
  uint8_t d = 0;
  uint8_t t = 0;
  size_t size = 0;
};
PackedEntry PackLeafEntry(const uint8_t* key, const uint8_t* previous, const PageFormat& format);

// Bytes the entries of a page take on disk after the header.
size_t PageEntryBytes(const PageView& page, const PageFormat& format);
// Whether the entries fit the page, the rule that splits pages: the
// entry-count rule on every page, and on compressed leaves the packed size
// as well. A reader may keep a page's entries in an array of the
// entry-count size, so compressed leaves must not hold more even when their
// packed entries would fit.
bool PageFits(const PageView& page, const PageFormat& format);
// Whether the page can be written at all: PageFits, except that a
// compressed leaf only needs its packed entries to fit. Tables written
// before the entry-count rule held on compressed leaves have such pages;
// they stay readable and writable, and a split rewrites them by the rule.
bool PageEncodable(const PageView& page, const PageFormat& format);

// Decodes (already decrypted) disk bytes of format.pageSize into the
// in-memory layout, tagging it with owner. Counts or sizes that do not fit,
// d or t beyond the key and unknown page types raise 8965 naming tableName;
// nothing is read outside the page.
IndexPage::Bytes DecodePage(const uint8_t* disk, const PageFormat& format, uint8_t owner,
                            const std::string& tableName);
// Encodes a page into format.pageSize bytes (before encryption). A page
// that is not PageEncodable raises 8965.
void EncodePage(const PageView& page, const PageFormat& format, uint8_t* disk,
                const std::string& tableName);

}  // namespace kv
