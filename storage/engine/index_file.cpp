/*
 * Keeps one index file's B+ trees: a header with root page numbers, a free-page chain and an
 * update stamp, a block of index definitions, and fixed-size pages that are decoded into
 * BufferCache entries tagged with their slot. Every read goes through PageMemory and every change
 * through CopyPage and StorePage, so pages reach the file through WritePage, the cache's
 * write-back, and the header and definitions only in Flush. Inserts descend recording their path,
 * adjust per-entry lower counts when key statistics are on, and split upward; deletes free or
 * merge pages on the way up and collapse a root with one child. Every descent and scan checks page
 * types, depth, sibling links and key order, raising 8965 rather than looping or reading out of
 * range. generation_ rises on every change, so cursors know to find their place again.
 */
#include "storage/engine/index_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/format/data_header.h"
#include "storage/format/win1252_case.h"

namespace kv {

namespace {

// Largest KeySize that still leaves kMinEntriesPerPage node entries (the
// biggest entries there are) on a page: the limit for indexes we define.
size_t MaxKeySize(uint32_t pageSize) {
  // The 8 subtracted is what a node entry takes beyond its key; a page too small even for that
  // gives 0, which refuses every key.
  size_t perEntry = (pageSize - kPageHeaderSize) / kMinEntriesPerPage;
  return perEntry > 8 ? perEntry - 8 : 0;
}

// What inserting needs of an index another writer defined: a root that
// splits becomes a node with two entries, so a node page must hold two.
// (Each half of a split leaf then holds its entries too.) Reading needs
// nothing of the kind, so a larger key is refused only when a key is added.
bool NodeHoldsTwoEntries(const PageFormat& f) {
  // Checked against each index's own format, so one index with a wide key does not block inserts
  // into the others.
  return f.NodeCapacity() >= 2;
}

// Entries of a sorted page whose key is below the partial key (or not above
// it when orEqual): the insertion point of a lower/upper bound.
size_t CountLess(const PageView& v, const KeyLayout& layout, const uint8_t* key, size_t len,
                 bool orEqual) {
  // Binary search for the first entry not below the key, or not above it when orEqual; e.g. keys
  // 10, 20, 30 and key 20 give 1, or 2 with orEqual. A partial key compares on its first len bytes
  // only.
  size_t lo = 0, hi = v.Count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = layout.Compare(v.Key(mid), key, len);
    if (c < 0 || (orEqual && c == 0))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Below a third of the page by both rules that fill it.
bool Underfull(const PageView& v, const PageFormat& f) {
  // A leaf holding at least a third of its entry capacity is never underfull, e.g. 10 entries of
  // 30; otherwise the page is underfull when its entry bytes times three stay below Space.
  if (v.IsLeaf() && v.Count() * 3 >= f.LeafCapacity()) return false;
  return PageEntryBytes(v, f) * 3 < f.Space();
}

}  // namespace

IndexFile::IndexFile(std::string tableName, const TablePassword* password, uint32_t pageSize,
                     const std::vector<TFieldDefinition>& fields)
    : tableName_(std::move(tableName)),
      password_(password),
      pageSize_(pageSize),
      fields_(fields),
      definitions_(kIndexSlotCount),
      layouts_(kIndexSlotCount) {
  // Each cached page is one index buffer, so the page size must fit the buffer limit as well as
  // the format's range; 9487 otherwise.
  if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize ||
      pageSize > Engine().MaxTableIndexBufferSize)
    throw EngineError(err::kIndexLimits, {tableName_});
  // Pages the cache writes back go through WritePage, which encodes and, with a password, encrypts
  // them.
  cache_ = std::make_unique<BufferCache>(
      Engine().MaxTableIndexBufferCount,
      [this](uint32_t page, const BufferCache::Bytes& memory) { WritePage(page, memory); });
}

IndexFile::~IndexFile() = default;

// Never returns: every structural check ends here with 8965 and the table name.
void IndexFile::Corrupt() const {
  throw EngineError(err::kIndexPagesCorrupt, {tableName_});
}

// ---- header and definitions ----

void IndexFile::Create(std::unique_ptr<File> file, int32_t firstStamp) {
  // A new file gets empty trees (roots 0), no free chain and NextEndingPage 1, so the first page
  // allocated is page 1; header and definitions are written at once with this engine's signature
  // digest.
  file_ = std::move(file);
  header_ = TIndexHeader();
  header_.UpdateStamp = firstStamp;
  header_.VersionNum = kCurrentVersion;
  header_.FileSignature = Engine().SignatureDigest();
  header_.NextEndingPage = 1;
  header_.IsDirty = 1;
  definitions_.assign(kIndexSlotCount, TIndexDefinition());
  layouts_.assign(kIndexSlotCount, KeyLayout());
  cache_->DropAll();
  WriteHeader();
  WriteDefinitions();
  headerDirty_ = definitionsDirty_ = false;
  // Raising the generation makes every IndexCursor on this file seek its key again before its next
  // step.
  ++generation_;
}

void IndexFile::Open(std::unique_ptr<File> file) {
  file_ = std::move(file);
  // Cached pages belong to the previous file and are dropped before anything is read.
  cache_->DropAll();
  ReadHeader(header_, true);
  LoadDefinitions();
  headerDirty_ = definitionsDirty_ = false;
  ++generation_;
}

void IndexFile::ReadHeader(TIndexHeader& header, bool checkSize) {
  uint8_t buf[kIndexHeaderSize];
  // A file shorter than the header is not an index file at all (12036) rather than a damaged one.
  if (file_->ReadSome(0, buf, kIndexHeaderSize) != kIndexHeaderSize)
    throw EngineError(err::kNotValid, {tableName_});
  if (password_) password_->DecryptBuffer(buf, kIndexHeaderSize);
  TIndexHeader h = TIndexHeader::DecodeFrom(buf);
  // Only the current version is read: numbers below 7 give 12035, any other number, a newer one
  // included, 12036.
  if (h.VersionNum == kCurrentVersion) {
    if (!Engine().AcceptsSignature(h.FileSignature))
      throw EngineError(err::kNotValid, {tableName_});
  } else if (h.VersionNum < 7) {
    throw EngineError(err::kWrongVersion, {tableName_});
  } else {
    throw EngineError(err::kNotValid, {tableName_});
  }
  // Page numbers start at 1 and NextEndingPage is one past the last, so a root or free head equal
  // to it points past the file; 0 means none.
  bool bad = h.IndexCount > kMaxSecondaryIndexes || h.NextEndingPage < 1 || h.NextFreePage < 0 ||
             h.NextFreePage >= h.NextEndingPage;
  for (int s = 0; s < kIndexSlotCount && !bad; ++s)
    bad = h.RootPages[s] < 0 || h.RootPages[s] >= h.NextEndingPage;
  if (!bad && checkSize) {
    // The pages the header counts must all be in the file.
    uint64_t need = PageOffsetFor(h.NextEndingPage);
    bad = file_->Size() < need;
  }
  if (bad) throw EngineError(err::kHeaderCorrupt, {tableName_});
  // Assigned only after every check passed, so a header that fails leaves the target unchanged.
  header = h;
}

uint64_t IndexFile::PageOffsetFor(int32_t page) const {
  // Callers pass page >= 1; e.g. page 3 with 4096-byte pages starts 8192 bytes past
  // kIndexPagesOffset.
  return kIndexPagesOffset + uint64_t(page - 1) * pageSize_;
}

void IndexFile::LoadDefinitions() {
  // Decoded into locals and swapped in only when every used slot is sound, so a failure keeps the
  // previous definitions and layouts.
  std::vector<uint8_t> block(kIndexDefinitionsSize);
  if (file_->ReadSome(kIndexDefinitionsOffset, block.data(), block.size()) != block.size())
    throw EngineError(err::kHeaderCorrupt, {tableName_});
  if (password_) password_->DecryptBuffer(block.data(), block.size());
  std::vector<TIndexDefinition> defs(kIndexSlotCount);
  std::vector<KeyLayout> layouts(kIndexSlotCount);
  for (int s = 0; s < kIndexSlotCount; ++s) {
    defs[s] = TIndexDefinition::DecodeFrom(block.data() + size_t(s) * kIndexDefinitionSize);
    // Slot 0 counts when its definition is in use, a secondary slot s when s <= IndexCount, e.g.
    // IndexCount 2 uses slots 1 and 2.
    bool used = s == kPrimaryIndexSlot ? defs[s].InUse() : s <= header_.IndexCount;
    // IndexCount says which secondary slots are in use; another writer may
    // leave a dropped index's bytes in the slots after them. Those are no
    // indexes: kept as they are (verification notes them), never used.
    if (!used) continue;
    const TIndexDefinition& d = defs[s];
    // KeySize above our own MaxKeySize is read as it is (see InsertKey).
    if (!d.InUse() || d.KeyCompressionType > icFull || d.KeySize == 0)
      throw EngineError(err::kHeaderCorrupt, {tableName_});
    // Definitions come from the file, so any error building a layout from them is reported as
    // header damage, 8961.
    try {
      layouts[s] = KeyLayout::Make(d, fields_, tableName_, s == 0 ? "<Primary>" : d.IndexName);
    } catch (const EngineError&) {
      throw EngineError(err::kHeaderCorrupt, {tableName_});
    }
    // The stored KeySize must equal the width the layout computes, or keys on disk would be read
    // with the wrong width.
    if (layouts[s].KeySize() != d.KeySize) throw EngineError(err::kHeaderCorrupt, {tableName_});
  }
  definitions_ = std::move(defs);
  layouts_ = std::move(layouts);
}

void IndexFile::WriteHeader() {
  uint8_t buf[kIndexHeaderSize];
  header_.EncodeTo(buf);
  // With a password the header is encrypted as one block, like the definitions and each page.
  if (password_) password_->EncryptBuffer(buf, kIndexHeaderSize);
  file_->WriteAt(0, buf, kIndexHeaderSize);
}

void IndexFile::WriteDefinitions() {
  std::vector<uint8_t> block(kIndexDefinitionsSize);
  for (int s = 0; s < kIndexSlotCount; ++s)
    definitions_[s].EncodeTo(block.data() + size_t(s) * kIndexDefinitionSize);
  if (password_) password_->EncryptBuffer(block.data(), block.size());
  file_->WriteAt(kIndexDefinitionsOffset, block.data(), block.size());
}

// Only a changed UpdateStamp drops the cache and reloads, so a file nobody flushed costs one
// header read.
bool IndexFile::CheckForChanges() {
  TIndexHeader onDisk;
  ReadHeader(onDisk, true);
  if (onDisk.UpdateStamp == header_.UpdateStamp) return false;
  cache_->DropAll();
  header_ = onDisk;
  LoadDefinitions();
  headerDirty_ = definitionsDirty_ = false;
  ++generation_;
  return true;
}

void IndexFile::Flush() {
  // Pages are written first, then definitions, and the header with its raised stamp last, so the
  // stamp other sessions compare moves only after what it stands for was written.
  cache_->Flush();
  if (definitionsDirty_) {
    WriteDefinitions();
    definitionsDirty_ = false;
  }
  if (headerDirty_) {
    ++header_.UpdateStamp;
    header_.IsDirty = 1;
    WriteHeader();
    headerDirty_ = false;
  }
}

// Unlike CheckForChanges, this reloads whether or not the stamp moved.
void IndexFile::Reload() {
  cache_->DropAll();
  ReadHeader(header_, true);
  LoadDefinitions();
  headerDirty_ = definitionsDirty_ = false;
  ++generation_;
}

// Every structural change calls this: the header is written on the next Flush and cursors find
// their place again.
void IndexFile::Touch() {
  headerDirty_ = true;
  ++generation_;
}

// ---- definitions ----

const TIndexDefinition& IndexFile::Definition(int slot) const {
  // Accepts any slot in range, used or not; CheckSlot is the stricter test.
  if (slot < 0 || slot >= kIndexSlotCount)
    throw EngineError(err::kIndexNotFound, {std::to_string(slot), tableName_});
  return definitions_[size_t(slot)];
}

void IndexFile::CheckSlot(int slot) const {
  // Secondary slots are packed from 1 upward, so a used one lies in 1..IndexCount.
  bool used =
      slot == kPrimaryIndexSlot ? definitions_[0].InUse() : slot > 0 && slot <= header_.IndexCount;
  if (!used) throw EngineError(err::kIndexNotFound, {std::to_string(slot), tableName_});
}

int IndexFile::FindSlot(std::string_view name) const {
  // An empty name stands for the primary index, found only when slot 0 is in use.
  if (name.empty()) return definitions_[0].InUse() ? 0 : -1;
  // Names match without regard to case, through UpperText on both sides.
  std::string up = UpperText(name);
  for (int s = 1; s <= header_.IndexCount; ++s)
    if (UpperText(definitions_[size_t(s)].IndexName) == up) return s;
  return -1;
}

std::string IndexFile::DisplayName(int slot) const {
  return slot == kPrimaryIndexSlot ? "<Primary>" : Definition(slot).IndexName;
}

const KeyLayout& IndexFile::Layout(int slot) const {
  CheckSlot(slot);
  return layouts_[size_t(slot)];
}

int32_t IndexFile::RootPage(int slot) const {
  // Called for its range check only (10? no: 20004 for a slot out of range).
  Definition(slot);
  return header_.RootPages[size_t(slot)];
}

// Gathers what encoding and capacities of a slot's pages depend on; the slot is not checked here,
// so callers pass a checked one or one taken from a page's tag.
PageFormat IndexFile::FormatOf(int slot) const {
  const TIndexDefinition& d = definitions_[size_t(slot)];
  PageFormat f;
  f.pageSize = pageSize_;
  f.keySize = d.KeySize;
  f.unique = d.KeyUnique != 0;
  f.compression = d.KeyCompressionType;
  f.keyStatistics = d.NoKeyStatistics == 0;
  return f;
}

KeyLayout IndexFile::Prepare(TIndexDefinition& d, const std::string& displayName) const {
  // Validates and completes d: at least one and at most kMaxKeyFields key fields, a known
  // compression type, a key no wider than MaxKeySize allows (10026), and the computed KeySize
  // written back.
  if (d.KeyFieldCount == 0 || d.KeyFieldCount > kMaxKeyFields || d.KeyCompressionType > icFull)
    throw EngineError(err::kIndexLimits, {tableName_});
  // A descending index sorts every key field descending.
  if (d.KeyDescending)
    for (int i = 0; i < d.KeyFieldCount; ++i) d.KeyDescendingFields[size_t(i)] = 1;
  KeyLayout layout = KeyLayout::Make(d, fields_, tableName_, displayName);
  if (layout.KeySize() > MaxKeySize(pageSize_))
    throw EngineError(err::kInvalidKeySize, {displayName, tableName_});
  d.KeySize = uint16_t(layout.KeySize());
  return layout;
}

void IndexFile::AddPrimaryIndex(const TIndexDefinition& def) {
  if (definitions_[0].InUse()) throw EngineError(err::kPrimaryExists, {tableName_});
  // The primary has no name and is always unique, whatever def says.
  TIndexDefinition d = def.Stored();
  d.IndexName.clear();
  d.KeyUnique = 1;
  KeyLayout layout = Prepare(d, "<Primary>");
  definitions_[0] = d;
  layouts_[0] = std::move(layout);
  // Root 0 means an empty tree; the first insert allocates its root.
  header_.RootPages[0] = 0;
  definitionsDirty_ = true;
  Touch();
}

int IndexFile::AddSecondaryIndex(const TIndexDefinition& def) {
  const std::string& name = def.IndexName;
  if (name.empty()) throw EngineError(err::kIndexNameMissing, {tableName_});
  if (name.size() > kMaxIndexNameLength)
    throw EngineError(err::kInvalidIndexName, {name, tableName_});
  // A name already used, in any case, gives 10027.
  if (FindSlot(name) > 0) throw EngineError(err::kIndexExists, {name, tableName_});
  if (header_.IndexCount >= kMaxSecondaryIndexes)
    throw EngineError(err::kIndexLimits, {tableName_});
  TIndexDefinition d = def.Stored();
  KeyLayout layout = Prepare(d, name);
  // A new secondary takes the slot after the last one, keeping used slots contiguous.
  int slot = header_.IndexCount + 1;
  definitions_[size_t(slot)] = d;
  layouts_[size_t(slot)] = std::move(layout);
  header_.RootPages[size_t(slot)] = 0;
  header_.IndexCount = uint8_t(slot);
  definitionsDirty_ = true;
  Touch();
  return slot;
}

void IndexFile::DeleteIndex(int slot) {
  CheckSlot(slot);
  // FreeTree checks the whole tree before it frees any page, so a damaged tree raises 8965 with
  // nothing changed.
  FreeTree(slot, header_.RootPages[size_t(slot)]);
  header_.RootPages[size_t(slot)] = 0;
  // Cached pages are tagged with their slot; write them out under the old
  // numbering before the slots move.
  cache_->Flush();
  // Dropped as well as flushed: pages are tagged with their slot when read, and PageMemory rejects
  // a cached page whose tag differs, so after the shift they must be read again under their new
  // slot.
  cache_->DropAll();
  if (slot == kPrimaryIndexSlot) {
    definitions_[0] = TIndexDefinition();
    layouts_[0] = KeyLayout();
  } else {
    int last = header_.IndexCount;
    // Later secondaries move down one slot with their roots, e.g. deleting slot 2 of 4 moves 3 to
    // 2 and 4 to 3 and clears 4.
    for (int s = slot; s < last; ++s) {
      definitions_[size_t(s)] = definitions_[size_t(s) + 1];
      layouts_[size_t(s)] = layouts_[size_t(s) + 1];
      header_.RootPages[size_t(s)] = header_.RootPages[size_t(s) + 1];
    }
    definitions_[size_t(last)] = TIndexDefinition();
    layouts_[size_t(last)] = KeyLayout();
    header_.RootPages[size_t(last)] = 0;
    header_.IndexCount = uint8_t(last - 1);
  }
  definitionsDirty_ = true;
  Touch();
}

void IndexFile::DropAllKeys(int slot) {
  CheckSlot(slot);
  // The definition stays; only the keys go, onto the free chain.
  FreeTree(slot, header_.RootPages[size_t(slot)]);
  header_.RootPages[size_t(slot)] = 0;
  Touch();
}

// ---- pages ----

const BufferCache::Bytes& IndexFile::PageMemory(int slot, int32_t page) {
  // A number outside 1..NextEndingPage-1 can only come from a damaged link.
  if (page < 1 || page >= header_.NextEndingPage) Corrupt();
  if (BufferCache::Bytes* cached = cache_->Find(uint32_t(page))) {
    // A tree page reached from another slot means crossed links.
    if ((*cached)[0] <= kRootLeafPage && (*cached)[1] != slot) Corrupt();
    return *cached;
  }
  std::vector<uint8_t> disk(pageSize_);
  size_t got;
  {
    GuardedDiskRead guard(guard_);
    got = file_->ReadSome(PageOffsetFor(page), disk.data(), pageSize_);
  }
  // A short read means the page lies past the end of the file.
  if (got != pageSize_) Corrupt();
  if (password_) password_->DecryptBuffer(disk.data(), pageSize_);
  // Decoded with the slot recorded in it, and cached as read, not dirty.
  BufferCache::Bytes memory = DecodePage(disk.data(), FormatOf(slot), uint8_t(slot), tableName_);
  return cache_->Put(uint32_t(page), std::move(memory), false);
}

PageView IndexFile::ViewPage(int slot, int32_t page) {
  const BufferCache::Bytes& m = PageMemory(slot, page);
  // The view points into cache memory, so it holds only until another page read may evict this
  // one; CheckTree copies entries for that reason.
  return PageView(m.data(), m.size(), definitions_[size_t(slot)].KeySize);
}

IndexPage IndexFile::CopyPage(int slot, int32_t page) {
  const BufferCache::Bytes& memory = PageMemory(slot, page);
  const uint16_t keySize = definitions_[size_t(slot)].KeySize;
  // Room for one more entry, so the insert that usually follows a copy
  // does not move the page a second time.
  BufferCache::Bytes copy;
  copy.reserve(memory.size() + keySize + 8);
  copy.assign(memory.begin(), memory.end());
  return IndexPage(keySize, std::move(copy));
}

void IndexFile::StorePage(int32_t page, IndexPage&& memory) {
  // The page becomes the cache's dirty copy and reaches the file only through WritePage.
  cache_->Put(uint32_t(page), memory.TakeMemory(), true);
}

void IndexFile::WritePage(uint32_t page, const BufferCache::Bytes& memory) {
  PageFormat f;
  // Tree pages take their format from the slot in their own tag; a free page belongs to no slot,
  // so a minimal format with key size 1 encodes it.
  if (memory[0] <= kRootLeafPage) {
    f = FormatOf(memory[1]);
  } else {
    f.pageSize = pageSize_;
    f.keySize = 1;
  }
  std::vector<uint8_t> disk(pageSize_);
  EncodePage(PageView(memory.data(), memory.size(), f.keySize), f, disk.data(), tableName_);
  if (password_) password_->EncryptBuffer(disk.data(), pageSize_);
  file_->WriteAt(PageOffsetFor(int32_t(page)), disk.data(), pageSize_);
}

void IndexFile::AddLowerCount(int slot, int32_t page, size_t index, int32_t delta) {
  // Loads the page into the cache, then edits the cached bytes in place and marks them dirty,
  // without the copy CopyPage would make.
  PageMemory(slot, page);
  BufferCache::Bytes* memory = cache_->Find(uint32_t(page));
  IndexPage::AddLowerCount(*memory, definitions_[size_t(slot)].KeySize, index, delta);
  cache_->MarkDirty(uint32_t(page));
}

void IndexFile::EnsureRoomFor(size_t pages) const {
  // e.g. NextEndingPage 10 and 3 pages: the last page would be 12, and both the int32 page range
  // and MaxFileBytes must allow it, or 9479 before anything changes.
  uint64_t lastPage = uint64_t(header_.NextEndingPage) - 1 + pages;
  if (lastPage > uint64_t(INT32_MAX - 1) ||
      kIndexPagesOffset + lastPage * pageSize_ > Engine().MaxFileBytes())
    throw EngineError(err::kTableFull, {tableName_});
}

std::optional<int32_t> IndexFile::FreeSuccessor(int32_t page) {
  // Returns the next page of the chain only when page plainly is a free page; any doubt gives
  // nullopt, and callers then treat the chain as ending there.
  if (page < 1 || page >= header_.NextEndingPage) return std::nullopt;
  int32_t next;
  if (const BufferCache::Bytes* cached = cache_->Find(uint32_t(page))) {
    // Freed in this session, or in use after all.
    if ((*cached)[0] != kFreePage) return std::nullopt;
    next = PageView(cached->data(), cached->size(), 1).Right();
  } else {
    std::vector<uint8_t> disk(pageSize_);
    if (file_->ReadSome(PageOffsetFor(page), disk.data(), pageSize_) != pageSize_)
      return std::nullopt;
    if (password_) password_->DecryptBuffer(disk.data(), pageSize_);
    TPageHeader h = TPageHeader::DecodeFrom(disk.data());
    // On disk a free page must be empty apart from its right link; anything else may be a page in
    // use.
    if (h.PageType != kFreePage || h.NumberOfKeys != 0 || h.LeftNumber != 0 ||
        h.CompressedSize != 0)
      return std::nullopt;
    for (size_t i = kPageHeaderSize; i < pageSize_; ++i)
      if (disk[i] != 0) return std::nullopt;
    next = h.RightNumber;
  }
  // 0 ends the chain and is accepted; a link to itself or past the file would loop or read out of
  // range.
  if (next < 0 || next >= header_.NextEndingPage || next == page) return std::nullopt;
  return next;
}

int32_t IndexFile::AllocatePage() {
  if (header_.NextFreePage != 0) {
    // A chain head that is not one of our free pages (another writer's
    // marking, or damage) is left alone and the file grows instead: taking
    // it could overwrite a page in use, and refusing would fail a write
    // halfway. Verification reports the chain.
    if (std::optional<int32_t> next = FreeSuccessor(header_.NextFreePage)) {
      int32_t page = header_.NextFreePage;
      // Takes the head off the chain; its next page becomes the head.
      header_.NextFreePage = *next;
      return page;
    }
  }
  EnsureRoomFor(1);
  // Otherwise the file grows by one page, numbered with the old NextEndingPage.
  return header_.NextEndingPage++;
}

void IndexFile::FreePage(int32_t page) {
  // The freed page becomes the chain head, pointing to the old head through its right link.
  IndexPage free(1, kFreePage, 0);
  free.SetRight(header_.NextFreePage);
  StorePage(page, std::move(free));
  header_.NextFreePage = page;
}

IndexFile::FreeChain IndexFile::WalkFreeChain() {
  FreeChain chain;
  std::unordered_set<int32_t> seen;
  // Counts pages from the head and stops at the first one that is not free, out of range or
  // already seen, recording it in unusableAt; a sound chain ends at 0.
  for (int32_t page = header_.NextFreePage; page != 0; ++chain.pages) {
    std::optional<int32_t> next = FreeSuccessor(page);
    if (!next || !seen.insert(page).second) {
      chain.unusableAt = page;
      break;
    }
    page = *next;
  }
  return chain;
}

void IndexFile::FreeTree(int slot, int32_t root) {
  if (root == 0) return;
  // Collect first, free after: a damaged tree is refused before anything moves.
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  std::vector<std::pair<int32_t, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [page, depth] = stack.back();
    stack.pop_back();
    // Bounded depth and a record of pages visited turn a cycle or an endless tree into 8965
    // instead of a loop.
    if (depth >= size_t(kMaxIndexDepth) || !seen.insert(page).second) Corrupt();
    PageView v = ViewPage(slot, page);
    // Only the top page may carry a root type, and every page below must carry a plain one.
    bool typeOk = depth == 0 ? (v.Type() == kRootNodePage || v.Type() == kRootLeafPage)
                             : (v.Type() == kNodePage || v.Type() == kLeafPage);
    if (!typeOk) Corrupt();
    pages.push_back(page);
    if (v.IsNode())
      for (size_t i = 0; i < v.Count(); ++i) stack.push_back({v.Pointer(i), depth + 1});
  }
  for (int32_t page : pages) FreePage(page);
}

// ---- descent ----

int32_t IndexFile::Descend(int slot, const uint8_t* key, size_t len, Descent mode,
                           std::vector<Step>* path) {
  // Returns the leaf whose range should hold the key, or 0 for an empty tree; with path it records
  // each node and the child index taken, which inserts and deletes walk back up.
  int32_t page = header_.RootPages[size_t(slot)];
  if (page == 0) return 0;
  const KeyLayout& layout = layouts_[size_t(slot)];
  for (size_t depth = 0;; ++depth) {
    if (depth >= size_t(kMaxIndexDepth)) Corrupt();
    PageView v = ViewPage(slot, page);
    bool typeOk = depth == 0 ? (v.Type() == kRootNodePage || v.Type() == kRootLeafPage)
                             : (v.Type() == kNodePage || v.Type() == kLeafPage);
    if (!typeOk || v.Count() == 0) Corrupt();
    if (v.IsLeaf()) return page;
    // A node entry holds its child's first key, so the child is the last entry below the key (not
    // above it, unless kLower); e.g. keys 10, 20, 30 and key 25 give below 2 and child 1. kLower
    // takes one child left of an equal key, since with a partial key earlier entries there may
    // compare equal; LowerBound then walks right.
    size_t below = CountLess(v, layout, key, len, mode != Descent::kLower);
    // A key below every entry still goes to the first child.
    size_t index = below > 0 ? below - 1 : 0;
    if (path) path->push_back({page, index});
    page = v.Pointer(index);
  }
}

int32_t IndexFile::DescendEdge(int slot, bool last, size_t& index) {
  int32_t page = header_.RootPages[size_t(slot)];
  if (page == 0) return 0;
  for (size_t depth = 0;; ++depth) {
    if (depth >= size_t(kMaxIndexDepth)) Corrupt();
    PageView v = ViewPage(slot, page);
    bool typeOk = depth == 0 ? (v.Type() == kRootNodePage || v.Type() == kRootLeafPage)
                             : (v.Type() == kNodePage || v.Type() == kLeafPage);
    if (!typeOk || v.Count() == 0) Corrupt();
    // The edge of every level has no neighbour on that side; a page that has
    // one was reached through a damaged child number.
    if ((last ? v.Right() : v.Left()) != 0) Corrupt();
    // The first or last entry at each level leads to the tree's edge.
    index = last ? v.Count() - 1 : 0;
    if (v.IsLeaf()) return page;
    page = v.Pointer(index);
  }
}

// ---- keys ----

std::vector<uint8_t> IndexFile::BuildKey(int slot, const uint8_t* record, int32_t recordId) const {
  return Layout(slot).Build(record, recordId);
}

void IndexFile::CheckKey(int slot, Key key) const {
  CheckSlot(slot);
  // Keys are always full width here; only lookups take partial keys.
  if (key.size() != definitions_[size_t(slot)].KeySize)
    throw EngineError(err::kInvalidKeySize, {DisplayName(slot), tableName_});
}

bool IndexFile::HasKey(int slot, Key key) {
  CheckKey(slot, key);
  int32_t leaf = Descend(slot, key.data(), key.size(), Descent::kInsert, nullptr);
  if (leaf == 0) return false;
  PageView v = ViewPage(slot, leaf);
  const KeyLayout& layout = layouts_[size_t(slot)];
  size_t pos = CountLess(v, layout, key.data(), key.size(), false);
  // An exact compare at the insertion point decides whether the key is present.
  return pos < v.Count() && layout.Compare(v.Key(pos), key.data()) == 0;
}

void IndexFile::InsertKey(int slot, Key key, int32_t recordNo) {
  CheckKey(slot, key);
  const PageFormat f = FormatOf(slot);
  // Checked on every insert, so an index another writer defined with a wider key stays readable
  // but refuses new keys.
  if (!NodeHoldsTwoEntries(f))
    throw EngineError(err::kInvalidKeySize, {DisplayName(slot), tableName_});
  const uint16_t keySize = f.keySize;
  int32_t& root = header_.RootPages[size_t(slot)];
  // Empty tree: one root leaf with the key, nothing to split.
  if (root == 0) {
    int32_t page = AllocatePage();
    IndexPage leaf(keySize, kRootLeafPage, uint8_t(slot));
    leaf.Insert(0, key.data(), recordNo, 0);
    StorePage(page, std::move(leaf));
    root = page;
    Touch();
    return;
  }
  std::vector<Step> path;
  int32_t leafNo = Descend(slot, key.data(), key.size(), Descent::kInsert, &path);
  const KeyLayout& layout = layouts_[size_t(slot)];
  size_t pos, leafPages;
  {
    PageView v = ViewPage(slot, leafNo);
    pos = CountLess(v, layout, key.data(), key.size(), false);
    if (pos < v.Count() && layout.Compare(v.Key(pos), key.data()) == 0)
      throw EngineError(err::kDuplicateKey, {DisplayName(slot), tableName_});
    // A compressed leaf written before the entry-count rule held there may
    // split into more than two pages.
    leafPages = (v.Count() + 1) / std::max<size_t>(1, f.LeafCapacity()) + 1;
  }
  // A split at every level and a new root, at worst.
  EnsureRoomFor(path.size() + leafPages);
  // Duplicate and size checks are done; only now is the tree changed.
  Touch();
  if (f.keyStatistics)
    for (const Step& s : path) AddLowerCount(slot, s.page, s.index, 1);
  // A key inserted at the leaf's front becomes its first key, so the node keys that lead to this
  // leaf must follow.
  if (pos == 0 && !path.empty()) SetNodeKey(slot, path, path.size() - 1, key.data());
  IndexPage leaf = CopyPage(slot, leafNo);
  leaf.Insert(pos, key.data(), recordNo, 0);
  // A leaf that still fits is stored in place; otherwise SplitUp divides it and carries new
  // entries upward.
  if (PageFits(leaf.View(), f))
    StorePage(leafNo, std::move(leaf));
  else
    SplitUp(slot, path, leafNo, std::move(leaf));
}

void IndexFile::SetNodeKey(int slot, const std::vector<Step>& path, size_t level,
                           const uint8_t* key) {
  const uint16_t keySize = definitions_[size_t(slot)].KeySize;
  // Walks from level toward the root rewriting the entry that led down, and stops after the first
  // one that was not its node's first entry, since keys above it do not change.
  for (size_t l = level + 1; l-- > 0;) {
    const Step& s = path[l];
    PageMemory(slot, s.page);
    BufferCache::Bytes* memory = cache_->Find(uint32_t(s.page));
    IndexPage::SetKeyIn(*memory, keySize, s.index, key);
    cache_->MarkDirty(uint32_t(s.page));
    if (s.index != 0) break;
  }
}

std::vector<size_t> IndexFile::ChooseSplit(const IndexPage& page, const PageFormat& f) const {
  const size_t n = page.Count();
  // A page that overflows with fewer than two entries cannot be split, so it is damaged.
  if (n < 2) Corrupt();
  const size_t capacity = page.IsNode() ? f.NodeCapacity() : f.LeafCapacity();
  const bool packed = page.IsLeaf() && f.PackedLeaves();
  // Packed sizes: chained[i] against the previous key, alone[i] as a page's
  // first entry; prefix[i] = bytes of entries [0, i) on one page.
  std::vector<size_t> alone, prefix;
  if (packed) {
    alone.resize(n);
    prefix.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      alone[i] = PackLeafEntry(page.Key(i), nullptr, f).size;
      size_t chained = i ? PackLeafEntry(page.Key(i), page.Key(i - 1), f).size : alone[i];
      prefix[i + 1] = prefix[i] + chained;
    }
  }
  // Whether entries [from, to) fit one page.
  auto fits = [&](size_t from, size_t to) {
    if (to - from > capacity) return false;
    // The first entry is packed alone and the rest chained, e.g. entries 3 to 5 cost alone[3] +
    // chained[4] + chained[5].
    return !packed || alone[from] + prefix[to] - prefix[from + 1] <= f.Space();
  };
  // Halves; on compressed leaves entries move back to the old page while
  // the new one is too big, and should the old one then overflow, the
  // other way instead.
  const size_t half = (n + 1) / 2;
  // Tries halves from the middle outward, e.g. n = 9: half 5 gives cuts 0, 5, 9, so the old page
  // keeps 5 entries and a new one takes 4.
  for (size_t keep = half; keep < n; ++keep)
    if (fits(0, keep) && fits(keep, n)) return {0, keep, n};
  for (size_t keep = half - 1; keep >= 1; --keep)
    if (fits(0, keep) && fits(keep, n)) return {0, keep, n};
  // Two pages do not take it: a compressed leaf written before the
  // entry-count rule held there. Fill pages in turn.
  std::vector<size_t> cuts{0};
  for (size_t from = 0; from < n;) {
    size_t to = from + 1;
    // A single entry that fits no page means the page is damaged.
    if (!fits(from, to)) Corrupt();
    while (to < n && fits(from, to + 1)) ++to;
    cuts.push_back(to);
    from = to;
  }
  // Piece j holds entries cuts[j] up to cuts[j+1]; two cuts after the first mean one new page.
  return cuts;
}

void IndexFile::SplitUp(int slot, std::vector<Step>& path, int32_t pageNo, IndexPage page) {
  const PageFormat f = FormatOf(slot);
  const uint16_t keySize = f.keySize;
  for (;;) {
    // Each round splits one page, adds entries for the new pieces to its parent, and goes on with
    // the parent while it overflows.
    const std::vector<size_t> cuts = ChooseSplit(page, f);
    bool wasRoot = page.Type() == kRootNodePage || page.Type() == kRootLeafPage;
    // Every piece becomes a plain page; a split root gets a new root above.
    uint8_t type = page.IsLeaf() ? kLeafPage : kNodePage;
    // The page keeps the first piece; each further piece goes to a new page
    // to the right of the one before, in the sibling chain.
    std::vector<int32_t> numbers{pageNo};
    std::vector<IndexPage> pieces;
    for (size_t j = 1; j + 1 < cuts.size(); ++j) {
      numbers.push_back(AllocatePage());
      pieces.emplace_back(keySize, type, uint8_t(slot));
      pieces.back().Append(page.View(), cuts[j], cuts[j + 1]);
    }
    const int32_t oldRight = page.Right();
    // The old page keeps only the first piece.
    page.EraseRange(cuts[1], page.Count());
    page.SetType(type);
    page.SetRight(numbers[1]);
    for (size_t j = 0; j < pieces.size(); ++j) {
      pieces[j].SetLeft(numbers[j]);
      // The pieces are threaded between the page and its old right neighbour, each left link
      // pointing back to the page before.
      pieces[j].SetRight(j + 1 < pieces.size() ? numbers[j + 2] : oldRight);
    }
    if (oldRight != 0) {
      IndexPage neighbour = CopyPage(slot, oldRight);
      // The neighbour must be on the same level, leaf beside leaf.
      if (neighbour.IsLeaf() != page.IsLeaf()) Corrupt();
      neighbour.SetLeft(numbers.back());
      StorePage(oldRight, std::move(neighbour));
    }
    std::vector<std::vector<uint8_t>> keys;
    std::vector<int32_t> counts;
    // Records each piece's first key and subtree count before the pages move into the cache.
    auto note = [&](const IndexPage& p) {
      keys.emplace_back(p.Key(0), p.Key(0) + keySize);
      counts.push_back(f.keyStatistics ? int32_t(p.SubtreeCount()) : 0);
    };
    note(page);
    for (const IndexPage& p : pieces) note(p);
    StorePage(pageNo, std::move(page));
    for (size_t j = 0; j < pieces.size(); ++j) StorePage(numbers[j + 1], std::move(pieces[j]));
    IndexPage parent;
    size_t at;
    if (wasRoot) {
      // A new root over the pieces.
      pageNo = AllocatePage();
      parent = IndexPage(keySize, kRootNodePage, uint8_t(slot));
      // The new root's first entry points to the old page with the old page's count.
      parent.Insert(0, keys[0].data(), numbers[0], counts[0]);
      header_.RootPages[size_t(slot)] = pageNo;
      at = 0;
    } else {
      Step up = path.back();
      path.pop_back();
      pageNo = up.page;
      parent = CopyPage(slot, up.page);
      at = up.index;
      // The parent entry still counts every key of the old page; what moved to the new pieces is
      // taken off it and given to their new entries, e.g. 100 keys split 60 and 40 leave 60 there
      // and 40 on the new entry.
      if (f.keyStatistics) {
        int32_t moved = 0;
        for (size_t j = 1; j < counts.size(); ++j) moved += counts[j];
        parent.SetLowerCount(at, parent.LowerCount(at) - moved);
      }
    }
    // New entries follow the old page's entry, at at+1, at+2 and so on, each keyed by its piece's
    // first key, so node order holds.
    for (size_t j = 1; j < numbers.size(); ++j)
      parent.Insert(at + j, keys[j].data(), numbers[j], counts[j]);
    if (PageFits(parent.View(), f)) {
      StorePage(pageNo, std::move(parent));
      return;
    }
    // The parent overflowed too; its number is already in pageNo for the next round.
    page = std::move(parent);
  }
}

bool IndexFile::DeleteKey(int slot, Key key, int32_t recordNo) {
  CheckKey(slot, key);
  if (header_.RootPages[size_t(slot)] == 0) return false;
  const PageFormat f = FormatOf(slot);
  const KeyLayout& layout = layouts_[size_t(slot)];
  std::vector<Step> path;
  int32_t leafNo = Descend(slot, key.data(), key.size(), Descent::kInsert, &path);
  size_t pos;
  {
    PageView v = ViewPage(slot, leafNo);
    pos = CountLess(v, layout, key.data(), key.size(), false);
    // Only the exact key with the same record number is removed; anything else returns false with
    // nothing changed.
    if (pos >= v.Count() || layout.Compare(v.Key(pos), key.data()) != 0 ||
        v.Pointer(pos) != recordNo)
      return false;
  }
  Touch();
  // Counts along the path drop by one before the leaf changes.
  if (f.keyStatistics)
    for (const Step& s : path) AddLowerCount(slot, s.page, s.index, -1);
  IndexPage leaf = CopyPage(slot, leafNo);
  leaf.Erase(pos);
  // Removing entry 0 changes the leaf's first key, which the parent entries must follow.
  FixAfterDelete(slot, path, leafNo, std::move(leaf), pos == 0);
  return true;
}

void IndexFile::Unlink(int slot, const IndexPage& page) {
  // Joins a page's neighbours to each other before the page is freed.
  if (page.Left() != 0) {
    IndexPage left = CopyPage(slot, page.Left());
    left.SetRight(page.Right());
    StorePage(page.Left(), std::move(left));
  }
  if (page.Right() != 0) {
    IndexPage right = CopyPage(slot, page.Right());
    right.SetLeft(page.Left());
    StorePage(page.Right(), std::move(right));
  }
}

// After page pageNo (at the end of path) lost an entry: store it, keep its
// parent's key and counts right, free it when empty, merge it with a
// sibling when it has shrunk, and go up while a parent lost an entry or its
// first key changed. The root collapses while it is a node with one child.
void IndexFile::FixAfterDelete(int slot, std::vector<Step>& path, int32_t pageNo, IndexPage page,
                               bool firstChanged) {
  const PageFormat f = FormatOf(slot);
  // shrunk: the page lost an entry this round, rather than only changing its first key; only then
  // is merging tried.
  bool shrunk = true;
  for (;;) {
    if (path.empty()) {
      int32_t& root = header_.RootPages[size_t(slot)];
      // The root emptied: the whole tree is gone.
      if (page.Count() == 0) {
        FreePage(pageNo);
        root = 0;
        return;
      }
      StorePage(pageNo, std::move(page));
      // While the root is a node with one entry, its only child becomes the root, loses its
      // sibling links, and the old root is freed.
      while (true) {
        PageView v = ViewPage(slot, root);
        if (!v.IsNode() || v.Count() != 1) return;
        int32_t child = v.Pointer(0);
        IndexPage only = CopyPage(slot, child);
        if (only.Type() != kNodePage && only.Type() != kLeafPage) Corrupt();
        only.SetType(only.IsLeaf() ? kRootLeafPage : kRootNodePage);
        only.SetLeft(0);
        only.SetRight(0);
        StorePage(child, std::move(only));
        FreePage(root);
        root = child;
      }
    }
    Step up = path.back();
    path.pop_back();
    IndexPage parent = CopyPage(slot, up.page);
    const size_t i = up.index;
    bool parentShrunk = false, parentFirstChanged = false, parentChanged = false;
    // An empty page leaves the sibling chain and its parent entry goes; if that was entry 0, the
    // parent's first key changed too.
    if (page.Count() == 0) {
      Unlink(slot, page);
      FreePage(pageNo);
      parent.Erase(i);
      parentShrunk = true;
      parentFirstChanged = i == 0;
    } else {
      if (firstChanged) {
        // The parent entry follows the page's new first key.
        parent.SetKey(i, page.Key(0));
        parentFirstChanged = i == 0;
        parentChanged = true;
      }
      bool mergedAway = false;
      if (shrunk && Underfull(page.View(), f)) {
        // Merges only with the left sibling that is also this parent's child, entry i-1, never
        // across parents.
        if (i > 0 && parent.Pointer(i - 1) == page.Left()) {
          IndexPage left = CopyPage(slot, page.Left());
          if (left.IsLeaf() != page.IsLeaf()) Corrupt();
          IndexPage merged = left;
          merged.Append(page.View(), 0, page.Count());
          // Merges only when the result fits; otherwise the page stays underfull.
          if (PageFits(merged.View(), f)) {
            int32_t leftNo = page.Left();
            merged.SetRight(page.Right());
            if (page.Right() != 0) {
              IndexPage right = CopyPage(slot, page.Right());
              right.SetLeft(leftNo);
              StorePage(page.Right(), std::move(right));
            }
            StorePage(leftNo, std::move(merged));
            FreePage(pageNo);
            // The left entry now counts the keys of both pages.
            if (f.keyStatistics)
              parent.SetLowerCount(i - 1, parent.LowerCount(i - 1) + parent.LowerCount(i));
            parent.Erase(i);
            parentShrunk = mergedAway = true;
          }
        }
        // If no left merge happened, the right sibling under the same parent is taken into this
        // page instead.
        if (!mergedAway && i + 1 < parent.Count() && parent.Pointer(i + 1) == page.Right()) {
          int32_t rightNo = page.Right();
          IndexPage right = CopyPage(slot, rightNo);
          if (right.IsLeaf() != page.IsLeaf()) Corrupt();
          IndexPage merged = page;
          merged.Append(right.View(), 0, right.Count());
          if (PageFits(merged.View(), f)) {
            merged.SetRight(right.Right());
            if (right.Right() != 0) {
              IndexPage after = CopyPage(slot, right.Right());
              after.SetLeft(pageNo);
              StorePage(right.Right(), std::move(after));
            }
            page = std::move(merged);
            FreePage(rightNo);
            if (f.keyStatistics)
              parent.SetLowerCount(i, parent.LowerCount(i) + parent.LowerCount(i + 1));
            parent.Erase(i + 1);
            parentShrunk = true;
          }
        }
      }
      // After a left merge this page was freed, so it is stored only otherwise.
      if (!mergedAway) StorePage(pageNo, std::move(page));
    }
    // The parent lost no entry and kept its first key: stop here, storing it only if a later key
    // changed.
    if (!parentShrunk && !parentFirstChanged) {
      if (parentChanged) StorePage(up.page, std::move(parent));
      return;
    }
    // Otherwise go on one level up with the parent as the page.
    pageNo = up.page;
    page = std::move(parent);
    shrunk = parentShrunk;
    firstChanged = parentFirstChanged;
  }
}

uint64_t IndexFile::KeyCount(int slot) {
  CheckSlot(slot);
  int32_t root = header_.RootPages[size_t(slot)];
  if (root == 0) return 0;
  // With statistics the root's subtree count is the answer; without them every leaf is walked and
  // counted.
  if (definitions_[size_t(slot)].NoKeyStatistics == 0) {
    PageView v = ViewPage(slot, root);
    if ((v.Type() != kRootNodePage && v.Type() != kRootLeafPage) || v.Count() == 0) Corrupt();
    int64_t n = v.SubtreeCount();
    if (n < 0) Corrupt();
    return uint64_t(n);
  }
  Position pos = FirstPosition(slot);
  uint64_t total = 0;
  for (int32_t page = pos.page, steps = 0; page != 0; ++steps) {
    // Steps are bounded by the page count, so a chain that loops raises 8965.
    if (steps >= header_.NextEndingPage) Corrupt();
    PageView v = ViewPage(slot, page);
    if (!v.IsLeaf() || v.Count() == 0) Corrupt();
    total += v.Count();
    page = v.Right();
  }
  return total;
}

// ---- navigation ----

IndexFile::Position IndexFile::FirstPosition(int slot) {
  CheckSlot(slot);
  size_t index = 0;
  int32_t page = DescendEdge(slot, false, index);
  return page ? Position{page, index} : Position{};
}

IndexFile::Position IndexFile::LastPosition(int slot) {
  CheckSlot(slot);
  size_t index = 0;
  int32_t page = DescendEdge(slot, true, index);
  return page ? Position{page, index} : Position{};
}

IndexFile::Position IndexFile::LowerBound(int slot, const uint8_t* key, size_t len, bool strict) {
  CheckSlot(slot);
  const KeyLayout& layout = layouts_[size_t(slot)];
  // A key longer than the index key is cut to the key size.
  len = std::min(len, layout.KeySize());
  int32_t page = Descend(slot, key, len, strict ? Descent::kUpper : Descent::kLower, nullptr);
  for (int32_t steps = 0; page != 0; ++steps) {
    if (steps >= header_.NextEndingPage) Corrupt();
    PageView v = ViewPage(slot, page);
    if (!v.IsLeaf() || v.Count() == 0) Corrupt();
    // Walks right while a leaf holds nothing at or past the bound, as a kLower descent may land
    // one leaf early.
    size_t below = CountLess(v, layout, key, len, strict);
    if (below < v.Count()) return Position{page, below};
    page = v.Right();
  }
  return Position{};
}

bool IndexFile::StepNext(int slot, Position& pos) {
  CheckSlot(slot);
  PageView v = ViewPage(slot, pos.page);
  if (!v.IsLeaf() || pos.index >= v.Count()) Corrupt();
  if (pos.index + 1 < v.Count()) {
    ++pos.index;
    return true;
  }
  int32_t next = v.Right();
  const int32_t here = pos.page;
  if (next == 0) {
    // A chain cut short would end the scan early without a word.
    size_t index = 0;
    // The page claiming to be last must be the tree's last leaf.
    if (DescendEdge(slot, true, index) != here) Corrupt();
    return false;
  }
  PageView n = ViewPage(slot, next);
  // Each leaf is entered from one neighbour only, so the back link catches
  // skipped pages and loops.
  if (!n.IsLeaf() || n.Count() == 0 || n.Left() != here) Corrupt();
  pos = Position{next, 0};
  return true;
}

bool IndexFile::StepPrior(int slot, Position& pos) {
  CheckSlot(slot);
  PageView v = ViewPage(slot, pos.page);
  if (!v.IsLeaf() || pos.index >= v.Count()) Corrupt();
  if (pos.index > 0) {
    --pos.index;
    return true;
  }
  int32_t prior = v.Left();
  const int32_t here = pos.page;
  if (prior == 0) {
    size_t index = 0;
    if (DescendEdge(slot, false, index) != here) Corrupt();
    return false;
  }
  PageView p = ViewPage(slot, prior);
  if (!p.IsLeaf() || p.Count() == 0 || p.Right() != here) Corrupt();
  pos = Position{prior, p.Count() - 1};
  return true;
}

void IndexFile::ReadEntry(int slot, const Position& pos, std::vector<uint8_t>& key,
                          int32_t& recordNo) {
  CheckSlot(slot);
  PageView v = ViewPage(slot, pos.page);
  if (!v.IsLeaf() || pos.index >= v.Count()) Corrupt();
  // Copies the key, so it stays valid after the page leaves the cache.
  key.assign(v.Key(pos.index), v.Key(pos.index) + v.KeySize());
  recordNo = v.Pointer(pos.index);
}

uint64_t IndexFile::CountBefore(int slot, const uint8_t* key, size_t len, bool orEqual) {
  CheckSlot(slot);
  const KeyLayout& layout = layouts_[size_t(slot)];
  len = std::min(len, layout.KeySize());
  int32_t page = header_.RootPages[size_t(slot)];
  if (page == 0) return 0;
  // Without statistics the count is the bound's index in its leaf plus the entries of every leaf
  // to its left.
  if (definitions_[size_t(slot)].NoKeyStatistics != 0) {
    Position pos = LowerBound(slot, key, len, orEqual);
    // No key at or past the bound: every key is below it.
    if (!pos.Valid()) return KeyCount(slot);
    uint64_t total = pos.index;
    int32_t left = ViewPage(slot, pos.page).Left();
    for (int32_t steps = 0; left != 0; ++steps) {
      if (steps >= header_.NextEndingPage) Corrupt();
      PageView v = ViewPage(slot, left);
      if (!v.IsLeaf() || v.Count() == 0) Corrupt();
      total += v.Count();
      left = v.Left();
    }
    return total;
  }
  int64_t total = 0;
  for (size_t depth = 0;; ++depth) {
    if (depth >= size_t(kMaxIndexDepth)) Corrupt();
    PageView v = ViewPage(slot, page);
    bool typeOk = depth == 0 ? (v.Type() == kRootNodePage || v.Type() == kRootLeafPage)
                             : (v.Type() == kNodePage || v.Type() == kLeafPage);
    if (!typeOk || v.Count() == 0) Corrupt();
    size_t below = CountLess(v, layout, key, len, orEqual);
    // The sum is clamped at 0, so counts that disagree never wrap to a huge number.
    if (v.IsLeaf()) return uint64_t(std::max<int64_t>(0, total + int64_t(below)));
    size_t index = below > 0 ? below - 1 : 0;
    // Adds the counts of children wholly left of the one taken, e.g. counts 5, 7, 4 and child 2
    // add 12, before the leaf's position is added.
    for (size_t j = 0; j < index; ++j) total += v.LowerCount(j);
    page = v.Pointer(index);
  }
}

// ---- checks ----

uint32_t IndexFile::CheckTree(int slot) {
  CheckSlot(slot);
  const KeyLayout& layout = layouts_[size_t(slot)];
  const PageFormat f = FormatOf(slot);
  const uint16_t keySize = f.keySize;
  int32_t root = header_.RootPages[size_t(slot)];
  if (root == 0) return 0;
  std::unordered_set<int32_t> seen;
  // Level by level from the root, each page once: types, fit, the same kind across a level, keys
  // rising strictly across the whole level, and each child's first key and subtree count against
  // its parent entry.
  std::vector<int32_t> level{root};
  for (size_t depth = 0;; ++depth) {
    if (depth >= size_t(kMaxIndexDepth)) Corrupt();
    std::vector<int32_t> children;
    std::vector<uint8_t> previous;
    bool leaves = false;
    for (size_t p = 0; p < level.size(); ++p) {
      int32_t page = level[p];
      if (!seen.insert(page).second) Corrupt();
      PageView v = ViewPage(slot, page);
      bool typeOk = depth == 0 ? (v.Type() == kRootNodePage || v.Type() == kRootLeafPage)
                               : (v.Type() == kNodePage || v.Type() == kLeafPage);
      if (!typeOk || v.Count() == 0 || !PageFits(v, f)) Corrupt();
      if (p == 0) leaves = v.IsLeaf();
      if (v.IsLeaf() != leaves) Corrupt();
      // A level's pages, in order, must link to exactly their neighbours in that list, with 0 at
      // both ends.
      if (v.Left() != (p > 0 ? level[p - 1] : 0)) Corrupt();
      if (v.Right() != (p + 1 < level.size() ? level[p + 1] : 0)) Corrupt();
      for (size_t i = 0; i < v.Count(); ++i) {
        if (!previous.empty() && layout.Compare(previous.data(), v.Key(i)) >= 0) Corrupt();
        previous.assign(v.Key(i), v.Key(i) + keySize);
      }
      if (leaves) continue;
      // Copy what the children are checked against: viewing them may evict this page.
      std::vector<std::pair<std::vector<uint8_t>, int32_t>> entries;
      std::vector<int32_t> pointers;
      for (size_t i = 0; i < v.Count(); ++i) {
        entries.push_back({std::vector<uint8_t>(v.Key(i), v.Key(i) + keySize), v.LowerCount(i)});
        pointers.push_back(v.Pointer(i));
      }
      for (size_t i = 0; i < pointers.size(); ++i) {
        PageView c = ViewPage(slot, pointers[i]);
        if (c.Count() == 0 || std::memcmp(c.Key(0), entries[i].first.data(), keySize) != 0)
          Corrupt();
        if (f.keyStatistics && c.SubtreeCount() != entries[i].second) Corrupt();
        children.push_back(pointers[i]);
      }
    }
    // Returns the number of pages in the tree.
    if (leaves) return uint32_t(seen.size());
    level = std::move(children);
  }
}

}  // namespace kv
