// The index file of one table: header, the 32 index definition slots and the
// B-tree pages of every index, read and written through a bounded cache of
// decoded pages.
//
// File layout: TIndexHeader at 0 (512 bytes), the definitions block at 512
// (32 x 768 bytes), page n (from 1) at 25088 + (n - 1) x page size. With a
// password the header, the definitions block and each page are encrypted as
// one buffer each.
//
// Trees. Every slot's tree hangs from RootPages[slot]: a lone page of type 3
// (root leaf) or a type-0 root node over type-1 inner nodes and type-2
// leaves. Node entries carry the first key of their child and, unless the
// index has NoKeyStatistics, the key count of the child's subtree, so
// positions and range counts need no leaf visits. Pages of a level are
// chained through LeftNumber/RightNumber.
//
// Free pages. How free pages are chained is ours to choose; the format
// names only NextFreePage. A page given back (by a delete, a merge, a root
// collapse or a dropped index) is written as page type 5 (a type the format
// leaves unused) with NumberOfKeys 0, LeftNumber 0, the next free page in
// RightNumber and zeros after the header; NextFreePage heads that chain and
// new pages are taken from it before the file grows. Another writer of the
// format marks its free pages its own way, so a chain page that does not
// look exactly like ours is never taken: the file grows instead, the chain
// stays as it was, and verification reports it (a repair rebuilds the file
// with a chain of ours).
//
// Deletion keeps the tree tight: node keys follow their child's first key,
// counts stay exact along the path, a page whose entries shrink below a
// third of the page is merged into a sibling under the same parent when the
// two fit in one page, emptied pages are unlinked and freed, and a root
// left with one child is replaced by that child.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/engine/buffer_cache.h"
#include "storage/engine/file_system.h"
#include "storage/engine/read_guard.h"
#include "storage/format/field_definition.h"
#include "storage/format/index_definition.h"
#include "storage/format/index_header.h"
#include "storage/format/index_key.h"
#include "storage/format/index_page.h"
#include "storage/format/table_password.h"

namespace kv {

constexpr uint32_t kMinIndexPageSize = 512;
constexpr uint32_t kMaxIndexPageSize = 65536;  // CompressedSize is a uint16
constexpr int kMaxIndexDepth = 64;
// A key must leave room for this many entries on a node page.
constexpr size_t kMinEntriesPerPage = 3;

class IndexFile {
 public:
  using Key = std::span<const uint8_t>;

  // A leaf entry: page 0 means no position.
  struct Position {
    int32_t page = 0;
    size_t index = 0;
    bool Valid() const { return page != 0; }
  };

  // password may be nullptr; it must outlive the object. Raises 9487 for a
  // page size above Engine().MaxTableIndexBufferSize, above 65536 or below 512.
  IndexFile(std::string tableName, const TablePassword* password, uint32_t pageSize,
            const std::vector<TFieldDefinition>& fields);
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  const std::string& TableName() const { return tableName_; }
  File& GetFile() { return *file_; }
  uint32_t PageSize() const { return pageSize_; }

  // Writes a fresh header and an empty definitions block (25088 bytes).
  // `firstStamp` lets a rebuilt file continue the stamp of the one it
  // replaces, so sessions holding the old pages see the change.
  void Create(std::unique_ptr<File> file, int32_t firstStamp = 0);
  // Reads and checks header and definitions: VersionNum 6 with an accepted
  // signature (else 12036), VersionNum below 6 (12035), IndexCount above 30,
  // damaged counts or definitions, or a file too short for them (8961).
  void Open(std::unique_ptr<File> file);
  // Re-reads the header; when its stamp moved, reloads header and
  // definitions, drops every cached page and returns true.
  bool CheckForChanges();
  // Writes dirty pages, then changed definitions, then the header when
  // anything changed (UpdateStamp + 1).
  void Flush();
  // Forgets everything unwritten and re-reads header and definitions; used
  // after a rollback put the file back.
  void Reload();

  const TIndexHeader& Header() const { return header_; }
  const TIndexDefinition& Definition(int slot) const;
  int IndexCount() const { return header_.IndexCount; }
  // Slot of an index by name, case-insensitive; "" is the primary index.
  // -1 when there is none.
  int FindSlot(std::string_view name) const;
  // The name used in messages: "<Primary>" for slot 0.
  std::string DisplayName(int slot) const;
  const KeyLayout& Layout(int slot) const;
  int32_t RootPage(int slot) const;

  // Stores the primary index in slot 0 (9993 when one is there). KeySize
  // is computed; KeyUnique is forced to 1. For both kinds of index a
  // KeyDescending index marks every key field descending, since keys
  // compare by the per-field flags.
  void AddPrimaryIndex(const TIndexDefinition& def);
  // Stores a secondary index in the next free slot and returns it: 10010
  // empty name, 10022 name too long, 10027 name taken, 9487 more than 30
  // indexes or no/too many key fields, 10023/12292 bad fields, 10026 a key
  // too large for the page size.
  int AddSecondaryIndex(const TIndexDefinition& def);
  // Frees the index's pages and empties its slot; later secondary slots
  // move down one so slots 1..IndexCount stay in use.
  void DeleteIndex(int slot);
  // Frees every page of the index; its root becomes 0.
  void DropAllKeys(int slot);

  // Keys are KeySize bytes (10026 otherwise); a slot not in use raises 20004.
  std::vector<uint8_t> BuildKey(int slot, const uint8_t* record, int32_t recordId) const;
  // 9729 when the index already holds an equal key, 9479 when the file could
  // not grow by the pages a split may need, 10026 when the index's KeySize
  // (another writer's choice) leaves room for fewer than two node entries on
  // a page, so a split could not be made; nothing is changed then.
  void InsertKey(int slot, Key key, int32_t recordNo);
  bool HasKey(int slot, Key key);
  // Removes the entry with this key and record number; false when absent.
  bool DeleteKey(int slot, Key key, int32_t recordNo);
  uint64_t KeyCount(int slot);

  // Changes with every modification and every cache drop; cursors re-seek
  // their key when it moved.
  uint64_t Generation() const { return generation_; }

  // Page reads that miss the cache go through `guard` (nullptr: none).
  void SetReadGuard(ReadGuard* guard) { guard_ = guard; }

  // ---- navigation, for IndexCursor ----
  Position FirstPosition(int slot);
  Position LastPosition(int slot);
  // First entry whose key is >= the partial key (> when strict).
  Position LowerBound(int slot, const uint8_t* key, size_t len, bool strict);
  bool StepNext(int slot, Position& pos);
  bool StepPrior(int slot, Position& pos);
  void ReadEntry(int slot, const Position& pos, std::vector<uint8_t>& key, int32_t& recordNo);
  // Keys below the partial key (<= it when orEqual).
  uint64_t CountBefore(int slot, const uint8_t* key, size_t len, bool orEqual);

  // ---- checks ----
  // Walks the whole tree: page types, equal leaf depth, key order within and
  // across pages, node keys equal to their child's first key, counts, and
  // sibling links. Raises 8965 on the first fault; returns the pages of
  // the tree, so verification can tell leaked pages from free ones.
  uint32_t CheckTree(int slot);
  // The free chain as AllocatePage sees it: the pages it can take, and the
  // first page (0 = none) it will not, being no free page of ours (see the
  // marking above), a page met twice, or a link out of the file.
  struct FreeChain {
    uint32_t pages = 0;
    int32_t unusableAt = 0;
  };
  FreeChain WalkFreeChain();
  uint32_t FreePageCount() { return WalkFreeChain().pages; }

 private:
  struct Step {
    int32_t page;
    size_t index;
  };
  enum class Descent { kInsert, kLower, kUpper };

  [[noreturn]] void Corrupt() const;
  void CheckSlot(int slot) const;
  void CheckKey(int slot, Key key) const;
  PageFormat FormatOf(int slot) const;
  KeyLayout Prepare(TIndexDefinition& def, const std::string& displayName) const;
  uint64_t PageOffsetFor(int32_t page) const;
  void ReadHeader(TIndexHeader& header, bool checkSize);
  void LoadDefinitions();
  void WriteHeader();
  void WriteDefinitions();
  void WritePage(uint32_t page, const BufferCache::Bytes& memory);
  void Touch();

  // Cached page bytes of the slot's tree, loaded and decoded on a miss.
  // Valid until the next cache operation.
  const BufferCache::Bytes& PageMemory(int slot, int32_t page);
  PageView ViewPage(int slot, int32_t page);
  IndexPage CopyPage(int slot, int32_t page);
  void StorePage(int32_t page, IndexPage&& memory);
  void AddLowerCount(int slot, int32_t page, size_t index, int32_t delta);
  // The next page of the free chain after `page` when `page` is
  // recognisably one of our free pages (type 5, no keys, no left link,
  // zero bytes after the header, next link inside the file); else nullopt.
  std::optional<int32_t> FreeSuccessor(int32_t page);
  int32_t AllocatePage();
  void FreePage(int32_t page);
  void EnsureRoomFor(size_t pages) const;
  void FreeTree(int slot, int32_t root);

  // Descends to the leaf for a (partial) key; the node entries passed go to path.
  int32_t Descend(int slot, const uint8_t* key, size_t len, Descent mode, std::vector<Step>* path);
  int32_t DescendEdge(int slot, bool last, size_t& index);
  void SetNodeKey(int slot, const std::vector<Step>& path, size_t level, const uint8_t* key);
  // Where an overflowing page is cut: piece j holds entries [cuts[j],
  // cuts[j + 1]); two pieces, as even as the page rules allow, unless an
  // old over-full compressed leaf needs more.
  std::vector<size_t> ChooseSplit(const IndexPage& page, const PageFormat& f) const;
  void SplitUp(int slot, std::vector<Step>& path, int32_t pageNo, IndexPage page);
  void Unlink(int slot, const IndexPage& page);
  void FixAfterDelete(int slot, std::vector<Step>& path, int32_t pageNo, IndexPage page,
                      bool firstChanged);

  std::string tableName_;
  const TablePassword* password_;
  uint32_t pageSize_;
  std::vector<TFieldDefinition> fields_;
  std::unique_ptr<File> file_;
  TIndexHeader header_;
  std::vector<TIndexDefinition> definitions_;
  std::vector<KeyLayout> layouts_;
  bool headerDirty_ = false;
  bool definitionsDirty_ = false;
  std::unique_ptr<BufferCache> cache_;
  uint64_t generation_ = 0;
  ReadGuard* guard_ = nullptr;
};

}  // namespace kv
