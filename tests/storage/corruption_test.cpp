// Damaged table files. A real advert table (plain with packed index leaves,
// and encrypted) is built once, then each case damages a copy of its files
// at a chosen place and reads everything back through the dataset. Every
// case must end in the engine error that describes the damage, or read the
// table exactly as it was; never a crash, a hang or quietly different rows
// where the file format lets the reader notice.
//
// Damage inside encrypted buffers is made to the decrypted bytes and
// encrypted again, so it reaches the decoders instead of only garbling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "advert_table_reader.h"
#include "storage/engine/engine_error.h"
#include "storage/format/byte_io.h"
#include "storage/format/data_header.h"
#include "storage/format/field_definition.h"
#include "storage/format/index_definition.h"
#include "storage/format/index_page.h"
#include "storage/format/table_password.h"

namespace kv {
namespace {

using kvtest::AdvertTableOptions;
using kvtest::TableContents;
using kvtest::TestDir;

// Each table file is this name plus one of kExtensions, both for the pristine build and for every
// damaged copy.
constexpr char kTable[] = "adverts";
constexpr char kPassword[] = "geheim";
// Passed to every ReadAdvertTable call, so the reference read and the damaged reads run under the
// same limit.
constexpr size_t kStepLimit = 10000;
// Debug builds under the sanitizers are slow; a real hang still ends here.
constexpr auto kCaseTimeLimit = std::chrono::seconds(120);

// The enumerators index both files_ and kExtensions, so their order must match: .dat, .idx, .blb.
enum FileKind { kDat, kIdx, kBlb };
const char* const kExtensions[] = {".dat", ".idx", ".blb"};

// Returns the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so the written copy holds exactly these bytes and nothing left from before.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The three files of a table in memory, with the layout knowledge a damage
// needs: where each encrypted buffer starts and how long it is.
class TableFiles {
 public:
  // Decodes the data header from the first kDataHeaderSize bytes, which are never encrypted, then
  // decrypts the field definitions and index definitions to learn field offsets and per-slot key
  // sizes; expects intact files at least a header long, since the header memcpy has no bounds
  // check.
  TableFiles(std::string dat, std::string idx, std::string blb, const TablePassword* password)
      : password_(password) {
    files_[kDat] = std::move(dat);
    files_[kIdx] = std::move(idx);
    files_[kBlb] = std::move(blb);
    uint8_t head[kDataHeaderSize];
    std::memcpy(head, files_[kDat].data(), sizeof head);
    header_ = TDataHeader::DecodeFrom(head);
    // FieldCount from the header sizes the definitions unit; Plain throws std::logic_error if it
    // would run past the file.
    auto defs = Plain(kDat, kDataHeaderSize, size_t(header_.FieldCount) * kFieldDefinitionSize);
    for (size_t i = 0; i < header_.FieldCount; ++i)
      fields_.push_back(TFieldDefinition::DecodeFrom(defs.data() + i * kFieldDefinitionSize));
    // One key size is kept for each of the kIndexSlotCount slots, including unused ones.
    auto idefs = Plain(kIdx, kIndexDefinitionsOffset, kIndexDefinitionsSize);
    for (int s = 0; s < kIndexSlotCount; ++s)
      keySizes_.push_back(TIndexDefinition::DecodeFrom(idefs.data() + size_t(s) * kIndexDefinitionSize).KeySize);
  }

  std::string& Bytes(FileKind f) { return files_[f]; }
  const TDataHeader& Header() const { return header_; }
  // A linear search by name; an unknown name throws, so a misspelt field fails the case instead of
  // editing offset 0.
  const TFieldDefinition& Field(const std::string& name) const {
    for (auto& f : fields_)
      if (f.FieldName == name) return f;
    throw std::logic_error("no field " + name);
  }
  uint16_t KeySize(int slot) const { return keySizes_[size_t(slot)]; }

  // Buffers, each encrypted on its own in an encrypted table.
  struct Unit {
    FileKind file;
    // Absolute byte offset in the file, counted on the stored bytes.
    uint64_t offset;
    size_t size;
    // Whether Read decrypts the unit and Edit encrypts it again; with no password both steps are
    // skipped.
    bool encrypted;
  };
  // The only unit read and written as stored, matching the constructor's plain header decode.
  Unit DataHeader() const { return {kDat, 0, kDataHeaderSize, false}; }
  Unit Definitions() const {
    return {kDat, kDataHeaderSize, size_t(header_.FieldCount) * kFieldDefinitionSize, true};
  }
  // Records are numbered from 1 and follow the field definitions back to back: record 3 starts at
  // base + 2 * RecordLength.
  Unit Record(uint32_t n) const {
    uint64_t base = kDataHeaderSize + uint64_t(header_.FieldCount) * kFieldDefinitionSize;
    return {kDat, base + uint64_t(n - 1) * header_.RecordLength, header_.RecordLength, true};
  }
  // The index header is a fixed 512 bytes, encrypted as one buffer.
  Unit IndexHeader() const { return {kIdx, 0, 512, true}; }
  Unit IndexDefinitions() const { return {kIdx, kIndexDefinitionsOffset, kIndexDefinitionsSize, true}; }
  // Pages are numbered from 1 from kIndexPagesOffset, each IndexPageSize bytes as given by the
  // data header.
  Unit Page(int32_t n) const {
    uint32_t size = uint32_t(header_.IndexPageSize);
    return {kIdx, kIndexPagesOffset + uint64_t(n - 1) * size, size, true};
  }
  Unit BlobHeader() const { return {kBlb, 0, 512, true}; }
  // Blocks are numbered from 1 after the 512-byte blob header, each BlobBlockSize bytes long.
  Unit Block(int32_t n) const {
    uint32_t size = uint32_t(header_.BlobBlockSize);
    return {kBlb, 512 + uint64_t(n - 1) * size, size, true};
  }

  std::vector<uint8_t> Read(const Unit& u) { return Plain(u.file, u.offset, u.size, u.encrypted); }
  // Decrypts the unit, lets the damage change the plain bytes, encrypts again and copies back in
  // place; the size never changes, so the copy stays inside the bounds Plain already checked.
  void Edit(const Unit& u, const std::function<void(uint8_t*)>& change) {
    auto bytes = Read(u);
    change(bytes.data());
    if (u.encrypted && password_) password_->EncryptBuffer(bytes.data(), bytes.size());
    std::memcpy(files_[u.file].data() + u.offset, bytes.data(), bytes.size());
  }

  // Tree navigation over the decrypted pages.
  int32_t Root(int slot) { return GetI32(Read(IndexHeader()).data() + 34 + 4 * slot); }
  // Node entries follow the page header, each a key of KeySize(slot) bytes plus 8 more, with the
  // child page number right after the key: with a 40-byte key, entry 1's child sits at
  // kPageHeaderSize + 48 + 40.
  int32_t Child(int slot, int32_t node, size_t entry) {
    return GetI32(Read(Page(node)).data() + kPageHeaderSize + entry * (KeySize(slot) + 8u) + KeySize(slot));
  }
  // Descends through entry 0 of each page while byte 0 says root node or node, so on intact files
  // it stops at the leftmost leaf of the slot's tree.
  int32_t FirstLeaf(int slot) {
    int32_t page = Root(slot);
    while (Read(Page(page))[0] == kRootNodePage || Read(Page(page))[0] == kNodePage) page = Child(slot, page, 0);
    return page;
  }
  // The right-sibling page number is the 32-bit value at byte 7 of a page.
  static int32_t Right(const std::vector<uint8_t>& page) { return GetI32(page.data() + 7); }

  // First block of a record's BLOB field.
  int32_t BlobBlock(uint32_t record, const std::string& field) {
    // The record's BLOB field keeps the first block number one byte past the field's offset.
    return GetI32(Read(Record(record)).data() + Field(field).Offset + 1);
  }
  // The next block number is the 32-bit value at byte 4 of a decrypted block.
  int32_t NextBlock(int32_t block) { return GetI32(Read(Block(block)).data() + 4); }

 private:
  // The bounds check turns a unit past the end into std::logic_error instead of reading outside
  // the string; encrypted defaults to true for the constructor's definition reads.
  std::vector<uint8_t> Plain(FileKind f, uint64_t offset, size_t size, bool encrypted = true) {
    const std::string& file = files_[f];
    if (offset + size > file.size()) throw std::logic_error("unit beyond the file");
    std::vector<uint8_t> bytes(file.begin() + std::ptrdiff_t(offset), file.begin() + std::ptrdiff_t(offset + size));
    if (encrypted && password_) password_->DecryptBuffer(bytes.data(), bytes.size());
    return bytes;
  }

  const TablePassword* password_;
  std::string files_[3];
  TDataHeader header_;
  std::vector<TFieldDefinition> fields_;
  std::vector<uint16_t> keySizes_;
};

using Damage = std::function<void(TableFiles&)>;

// Sets bytes of a unit: a little-endian integer of `size` bytes at `at`.
Damage SetInt(std::function<TableFiles::Unit(TableFiles&)> unit, size_t at, int64_t value, size_t size = 4) {
  // Writes the low `size` bytes of value, least significant first: SetInt(..., 47, 2000, 2) stores
  // 0xD0 then 0x07, and -4 in four bytes stores FC FF FF FF.
  return [=](TableFiles& f) {
    f.Edit(unit(f), [&](uint8_t* p) {
      for (size_t i = 0; i < size; ++i) p[at + i] = uint8_t(uint64_t(value) >> (8 * i));
    });
  };
}
// Relative damage: the 32-bit value at `at` is read and written back plus delta, so it follows the
// pristine value, e.g. a record length grown by 8.
Damage AddInt(std::function<TableFiles::Unit(TableFiles&)> unit, size_t at, int32_t delta) {
  return [=](TableFiles& f) { f.Edit(unit(f), [&](uint8_t* p) { PutI32(p + at, GetI32(p + at) + delta); }); };
}
// XOR with 0x5A changes the byte whatever its value, so the damage is never a no-op.
Damage FlipByte(std::function<TableFiles::Unit(TableFiles&)> unit, size_t at) {
  return [=](TableFiles& f) { f.Edit(unit(f), [&](uint8_t* p) { p[at] ^= 0x5A; }); };
}
// The new size is computed on the intact layout before the bytes are cut.
Damage Truncate(FileKind file, std::function<size_t(TableFiles&)> size) {
  return [=](TableFiles& f) { f.Bytes(file).resize(size(f)); };
}

enum class Outcome {
  kError,          // one of the codes, nothing else
  kErrorOrIntact,  // one of the codes, or the table reads as it was
};

// Any code in `codes` passes; more than one is listed where more than one check may catch the
// damage first.
struct Case {
  std::string name;
  Damage damage;
  std::set<uint32_t> codes;
  Outcome outcome = Outcome::kError;
  bool plainOnly = false;      // aims at packed leaves or plain bytes: the plain variant only
  bool removeFile = false;     // `missing` is deleted instead of damaged
  FileKind missing = kDat;
  bool noPassword = false;     // the reading session knows no password
};

// Pages and blocks the cases aim at, found in the undamaged files.
using U = TableFiles::Unit;
// Unit selectors run inside each damage against the intact TableFiles, so pages and blocks are
// located before anything is edited.
auto DataHeaderU = [](TableFiles& f) { return f.DataHeader(); };
auto DefsU = [](TableFiles& f) { return f.Definitions(); };
auto IdxHeaderU = [](TableFiles& f) { return f.IndexHeader(); };
auto IdxDefsU = [](TableFiles& f) { return f.IndexDefinitions(); };
auto BlobHeaderU = [](TableFiles& f) { return f.BlobHeader(); };
std::function<U(TableFiles&)> RecordU(uint32_t n) { return [n](TableFiles& f) { return f.Record(n); }; }
// Slot 1 (ByAddress) is the deepest tree: long keys on 512-byte pages.
auto AddressRootU = [](TableFiles& f) { return f.Page(f.Root(1)); };
// The leftmost leaf of slot 1, reached through entry 0 of every node.
auto AddressLeafU = [](TableFiles& f) { return f.Page(f.FirstLeaf(1)); };
auto PrimaryLeafU = [](TableFiles& f) { return f.Page(f.FirstLeaf(0)); };
// Record 20's picture: 740 bytes, four blocks of 238 data bytes.
auto PictureFirstU = [](TableFiles& f) { return f.Block(f.BlobBlock(20, "Picture")); };
// Follows the first block's next link once, so it depends on that link still being intact.
auto PictureSecondU = [](TableFiles& f) { return f.Block(f.NextBlock(f.BlobBlock(20, "Picture"))); };
// Record 19's memo: a compressed text in one block.
auto MemoU = [](TableFiles& f) { return f.Block(f.BlobBlock(19, "Text")); };

// Fields are numbered from 1: field 4's definition starts at 3 * kFieldDefinitionSize within the
// definitions unit.
size_t FieldAt(TableFiles&, int field) { return kFieldDefinitionSize * size_t(field - 1); }
// The same offset Child computes, fixed to slot 1: the child page number of `entry` inside a node.
size_t NodeChild(TableFiles& f, size_t entry) { return kPageHeaderSize + entry * (f.KeySize(1) + 8u) + f.KeySize(1); }

std::vector<Case> Cases() {
  using namespace err;
  std::vector<Case> c;
  // ---- data file header (never encrypted) and field definitions ----
  c.push_back({"data version 5", SetInt(DataHeaderU, 8, 5, 1), {kWrongVersion}});
  c.push_back({"data version 7", SetInt(DataHeaderU, 8, 7, 1), {kNotValid}});
  c.push_back({"data signature", FlipByte(DataHeaderU, 12), {kNotValid}});
  c.push_back({"field count 2000", SetInt(DataHeaderU, 47, 2000, 2), {kHeaderCorrupt}});
  c.push_back({"field count 0", SetInt(DataHeaderU, 47, 0, 2), {kHeaderCorrupt}});
  c.push_back({"field count drops the picture", SetInt(DataHeaderU, 47, 6, 2), {kHeaderCorrupt}});
  c.push_back({"record length too short", SetInt(DataHeaderU, 45, 16, 2), {kHeaderCorrupt}});
  c.push_back({"record length one unit longer", AddInt(DataHeaderU, 45, 8), {kHeaderCorrupt}});
  c.push_back({"blob field count", SetInt(DataHeaderU, 49, 1, 2), {kHeaderCorrupt}});
  // Accepts either code, so which check comes first in the reader is not pinned down.
  c.push_back({"slot count beyond the file", SetInt(DataHeaderU, 29, 0x7FFFFFF0), {kRecordBuffersCorrupt, kHeaderCorrupt}});
  c.push_back({"slot count 0", SetInt(DataHeaderU, 29, 0), {kHeaderCorrupt}});
  c.push_back({"free record chain negative", SetInt(DataHeaderU, 25, -4), {kHeaderCorrupt}});
  c.push_back({"blob block size odd", SetInt(DataHeaderU, 51, 100), {kBlobBuffersCorrupt, kHeaderCorrupt}});
  c.push_back({"blob block size doubled", SetInt(DataHeaderU, 51, 512), {kBlobBuffersCorrupt, kHeaderCorrupt}});
  c.push_back({"index page size tiny", SetInt(DataHeaderU, 59, 100), {kIndexLimits, kHeaderCorrupt}});
  c.push_back({"index page size doubled", SetInt(DataHeaderU, 59, 1024), {kIndexPagesCorrupt, kHeaderCorrupt}});
  c.push_back({"locale", SetInt(DataHeaderU, 189, 1043), {kLocaleMissing}});
  // The fifth member sets plainOnly, so only the Plain variant runs this case.
  c.push_back({"encrypted flag set on a plain table", SetInt(DataHeaderU, 172, 1, 1), {kPasswordRequired}, Outcome::kError, true});
  c.push_back({"data file truncated in the header", Truncate(kDat, [](TableFiles&) { return 100; }), {kNotValid}});
  c.push_back({"data file truncated in the definitions", Truncate(kDat, [](TableFiles&) { return 512 + 768 * 3; }), {kHeaderCorrupt}});
  c.push_back({"data file truncated mid-record",
               Truncate(kDat, [](TableFiles& f) { return f.Record(150).offset + 17; }), {kRecordBuffersCorrupt}});
  c.push_back({"data file without records",
               Truncate(kDat, [](TableFiles& f) { return f.Record(1).offset; }), {kRecordBuffersCorrupt}});
  c.push_back({"price stored as a timestamp", [](TableFiles& f) {
                 // Byte 164 of field 4's definition is overwritten with the ftTimestamp constant;
                 // the neighbouring cases use the same byte for fields 7 and 6.
                 f.Edit(f.Definitions(), [&](uint8_t* p) { p[FieldAt(f, 4) + 164] = ftTimestamp; });
               }, {kHeaderCorrupt}});
  c.push_back({"last field typed wider than its slot", [](TableFiles& f) {
                 f.Edit(f.Definitions(), [&](uint8_t* p) { p[FieldAt(f, 7) + 164] = ftDecimal; });
               }, {kHeaderCorrupt}});
  c.push_back({"memo no longer a blob", [](TableFiles& f) {
                 f.Edit(f.Definitions(), [&](uint8_t* p) { p[FieldAt(f, 6) + 164] = ftInteger; });
               }, {kHeaderCorrupt}});
  c.push_back({"field offset outside the record", [](TableFiles& f) {
                 f.Edit(f.Definitions(), [&](uint8_t* p) { PutU16(p + FieldAt(f, 2) + 172, 0xFFF0); });
               }, {kHeaderCorrupt}});
  c.push_back({"string length longer than its slot", [](TableFiles& f) {
                 f.Edit(f.Definitions(), [&](uint8_t* p) { PutU16(p + FieldAt(f, 3) + 166, 400); });
               }, {kHeaderCorrupt}});
  // ---- records ----
  c.push_back({"live record marked deleted", SetInt(RecordU(2), 0, 1, 1), {kIndexPagesCorrupt, kRecordBuffersCorrupt}});
  // 0x41 is written into the status byte at offset 0 of record 2.
  c.push_back({"record status neither live nor deleted", SetInt(RecordU(2), 0, 0x41, 1), {kRecordBuffersCorrupt}});
  c.push_back({"picture block beyond the blob file", [](TableFiles& f) {
                 f.Edit(f.Record(20), [&](uint8_t* p) { PutI32(p + f.Field("Picture").Offset + 1, 0x7FFFFFF0); });
               }, {kBlobBuffersCorrupt}});
  c.push_back({"picture block negative", [](TableFiles& f) {
                 f.Edit(f.Record(20), [&](uint8_t* p) { PutI32(p + f.Field("Picture").Offset + 1, -3); });
               }, {kBlobBuffersCorrupt}});
  // A signature that differs is how another session's rewrite shows itself.
  c.push_back({"picture signature in the record", [](TableFiles& f) {
                 f.Edit(f.Record(20), [&](uint8_t* p) { PutI32(p + f.Field("Picture").Offset + 5, 123456789); });
               }, {kRecordChanged}});
  // ---- index file ----
  c.push_back({"index version 5", SetInt(IdxHeaderU, 8, 5, 1), {kWrongVersion}});
  c.push_back({"index signature", FlipByte(IdxHeaderU, 20), {kNotValid}});
  c.push_back({"index count 31", SetInt(IdxHeaderU, 33, 31, 1), {kHeaderCorrupt}});
  // Root reads slot s at 34 + 4*s, so 34 + 4 is slot 1's root, moved 100000 pages on.
  c.push_back({"root page beyond the file", AddInt(IdxHeaderU, 34 + 4, 100000), {kHeaderCorrupt}});
  c.push_back({"page count beyond the file", AddInt(IdxHeaderU, 29, 1000), {kHeaderCorrupt}});
  c.push_back({"free page chain negative", SetInt(IdxHeaderU, 25, -1), {kHeaderCorrupt}});
  c.push_back({"key size", [](TableFiles& f) {
                 // Slot 1's definition starts at kIndexDefinitionSize; the 16-bit value at +61
                 // grows by one.
                 f.Edit(f.IndexDefinitions(), [](uint8_t* p) { PutU16(p + kIndexDefinitionSize + 61, GetU16(p + kIndexDefinitionSize + 61) + 1); });
               }, {kHeaderCorrupt}});
  c.push_back({"key field number", [](TableFiles& f) {
                 f.Edit(f.IndexDefinitions(), [](uint8_t* p) { PutU16(p + 2 * kIndexDefinitionSize + 259, 99); });
               }, {kHeaderCorrupt}});
  c.push_back({"compression type", SetInt(IdxDefsU, kIndexDefinitionSize + 129, 9, 1), {kHeaderCorrupt}});
  c.push_back({"root typed as a leaf", SetInt(AddressRootU, 0, kLeafPage, 1), {kIndexPagesCorrupt}});
  c.push_back({"root of unknown type", SetInt(AddressRootU, 0, 9, 1), {kIndexPagesCorrupt}});
  c.push_back({"leaf typed as a free page", SetInt(AddressLeafU, 0, kFreePage, 1), {kIndexPagesCorrupt}});
  c.push_back({"root without keys", SetInt(AddressRootU, 1, 0, 2), {kIndexPagesCorrupt}});
  c.push_back({"root with 65535 keys", SetInt(AddressRootU, 1, 0xFFFF, 2), {kIndexPagesCorrupt}});
  // Packed leaves exist only in the Plain variant, hence plainOnly.
  c.push_back({"packed leaf with one key more", AddInt(AddressLeafU, 1, 1), {kIndexPagesCorrupt}, Outcome::kError, true});
  c.push_back({"packed leaf size beyond the page", SetInt(AddressLeafU, 11, 0xFFFF, 2), {kIndexPagesCorrupt}, Outcome::kError, true});
  c.push_back({"plain leaf with one key more", AddInt(PrimaryLeafU, 1, 1), {kIndexPagesCorrupt}});
  c.push_back({"leaf record number beyond the data", [](TableFiles& f) {
                 // The primary index's first leaf entry keeps its record number right after the
                 // key, at kPageHeaderSize + KeySize(0).
                 f.Edit(f.Page(f.FirstLeaf(0)), [&](uint8_t* p) { PutI32(p + kPageHeaderSize + f.KeySize(0), 100000); });
               }, {kRecordBuffersCorrupt, kIndexPagesCorrupt}});
  c.push_back({"child page 0", [](TableFiles& f) {
                 f.Edit(f.Page(f.Root(1)), [&](uint8_t* p) { PutI32(p + NodeChild(f, 0), 0); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"child page beyond the file", [](TableFiles& f) {
                 f.Edit(f.Page(f.Root(1)), [&](uint8_t* p) { PutI32(p + NodeChild(f, 0), 0x7FFFFFF0); });
               }, {kIndexPagesCorrupt}});
  // A root whose first child is itself makes a cycle; an unchecked descent would never end and hit
  // kCaseTimeLimit.
  c.push_back({"child page is the root itself", [](TableFiles& f) {
                 int32_t root = f.Root(1);
                 f.Edit(f.Page(root), [&](uint8_t* p) { PutI32(p + NodeChild(f, 0), root); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"first child swapped with the second", [](TableFiles& f) {
                 // Entry 0 now names entry 1's child, so two entries share a subtree and the first
                 // subtree drops out of the tree.
                 f.Edit(f.Page(f.Root(1)), [&](uint8_t* p) { PutI32(p + NodeChild(f, 0), GetI32(p + NodeChild(f, 1))); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"child page of another index", [](TableFiles& f) {
                 // A leaf from slot 2's tree is linked under slot 1's root.
                 int32_t other = f.FirstLeaf(2);
                 f.Edit(f.Page(f.Root(1)), [&](uint8_t* p) { PutI32(p + NodeChild(f, 0), other); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"leaf chain cut short", SetInt(AddressLeafU, 7, 0), {kIndexPagesCorrupt}});
  c.push_back({"leaf chain points back at itself", [](TableFiles& f) {
                 int32_t leaf = f.FirstLeaf(1);
                 f.Edit(f.Page(leaf), [&](uint8_t* p) { PutI32(p + 7, leaf); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"leaf chain skips a page", [](TableFiles& f) {
                 int32_t leaf = f.FirstLeaf(1);
                 // Follows the right link twice from the first leaf, so the new link passes over
                 // the second leaf.
                 int32_t skip = TableFiles::Right(f.Read(f.Page(TableFiles::Right(f.Read(f.Page(leaf))))));
                 f.Edit(f.Page(leaf), [&](uint8_t* p) { PutI32(p + 7, skip); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"leaf chain beyond the file", SetInt(AddressLeafU, 7, 0x7FFFFFF0), {kIndexPagesCorrupt}});
  c.push_back({"backward link of the second leaf", [](TableFiles& f) {
                 int32_t second = TableFiles::Right(f.Read(f.Page(f.FirstLeaf(1))));
                 // Byte 3 of the second leaf is set to its own page number instead of the first
                 // leaf's.
                 f.Edit(f.Page(second), [&](uint8_t* p) { PutI32(p + 3, second); });
               }, {kIndexPagesCorrupt}});
  c.push_back({"index file truncated mid-page",
               Truncate(kIdx, [](TableFiles& f) { return f.Bytes(kIdx).size() - 100; }), {kHeaderCorrupt, kIndexPagesCorrupt}});
  // Keeps only the header and definitions, with the page count still naming pages.
  c.push_back({"index file without pages", Truncate(kIdx, [](TableFiles&) { return kIndexPagesOffset; }), {kHeaderCorrupt}});
  c.push_back({"index file truncated in the definitions", Truncate(kIdx, [](TableFiles&) { return 3000; }), {kHeaderCorrupt}});
  c.push_back({"index file truncated in the header", Truncate(kIdx, [](TableFiles&) { return 100; }), {kNotValid}});
  // ---- blob file ----
  c.push_back({"blob version 5", SetInt(BlobHeaderU, 8, 5, 1), {kWrongVersion}});
  c.push_back({"blob signature", FlipByte(BlobHeaderU, 9), {kNotValid}});
  c.push_back({"blob block count", AddInt(BlobHeaderU, 29, 1), {kHeaderCorrupt}});
  c.push_back({"free block chain negative", SetInt(BlobHeaderU, 25, -1), {kHeaderCorrupt}});
  c.push_back({"blob file truncated mid-block",
               Truncate(kBlb, [](TableFiles& f) { return f.Bytes(kBlb).size() - 100; }), {kBlobBuffersCorrupt}});
  c.push_back({"blob file one block short",
               Truncate(kBlb, [](TableFiles& f) { return f.Bytes(kBlb).size() - 256; }), {kHeaderCorrupt}});
  c.push_back({"blob file truncated in the header", Truncate(kBlb, [](TableFiles&) { return 100; }), {kNotValid}});
  // With the first picture block's next link at 0, the chain ends after 238 of the 740 bytes.
  c.push_back({"next block 0 before the end", SetInt(PictureFirstU, 4, 0), {kEndOfBlob}});
  c.push_back({"next block beyond the file", SetInt(PictureFirstU, 4, 0x7FFFFFF0), {kBlobBuffersCorrupt}});
  c.push_back({"next block negative", SetInt(PictureFirstU, 4, -2), {kBlobBuffersCorrupt}});
  c.push_back({"next block is the block itself", [](TableFiles& f) {
                 int32_t first = f.BlobBlock(20, "Picture");
                 f.Edit(f.Block(first), [&](uint8_t* p) { PutI32(p + 4, first); });
               }, {kBlobBuffersCorrupt}});
  c.push_back({"next block of another blob", [](TableFiles& f) {
                 // Splices the second block of record 19's picture after record 20's first block.
                 int32_t other = f.NextBlock(f.BlobBlock(19, "Picture"));
                 f.Edit(f.Block(f.BlobBlock(20, "Picture")), [&](uint8_t* p) { PutI32(p + 4, other); });
               }, {kBlobBuffersCorrupt}});
  // The second block's previous link at byte 0 no longer names the first block.
  c.push_back({"previous block of the second block", AddInt(PictureSecondU, 0, 1), {kBlobBuffersCorrupt}});
  // The 16-bit length at byte 8 is set above the 238 data bytes a block holds; the next case sets
  // it below.
  c.push_back({"block length above the block", SetInt(PictureFirstU, 8, 300, 2), {kInvalidBlobLength}});
  c.push_back({"block length below what is read", SetInt(PictureFirstU, 8, 10, 2), {kInvalidBlobLength}});
  // 740 + 1000 = 1740 bytes, more than four blocks of 238 (952) can hold.
  c.push_back({"total length longer than the chain", AddInt(PictureFirstU, 14, 1000), {kEndOfBlob}});
  // 100 is below the 740 bytes the chain really carries.
  c.push_back({"total length shorter than the chain", SetInt(PictureFirstU, 14, 100), {kInvalidBlobLength}});
  c.push_back({"total length negative", SetInt(PictureFirstU, 14, -1), {kInvalidBlobLength}});
  c.push_back({"signature of the first block", AddInt(PictureFirstU, 10, 1), {kRecordChanged}});
  c.push_back({"signature of a later block", AddInt(PictureSecondU, 10, 1), {kBlobBuffersCorrupt}});
  // One byte inside record 19's compressed memo is flipped so that decompression fails.
  c.push_back({"compressed memo bytes", FlipByte(MemoU, 30), {kUncompressError}});
  // ---- files missing, passwords ----
  Case missingIndex{"index file missing", nullptr, {kTableNotFound}};
  // The file is left out of the copy entirely; damage is nullptr and is skipped.
  missingIndex.removeFile = true;
  missingIndex.missing = kIdx;
  c.push_back(missingIndex);
  // The copy keeps removeFile and the expected code, so only the name and the file change.
  Case missingBlob = missingIndex;
  missingBlob.name = "blob file missing";
  missingBlob.missing = kBlb;
  c.push_back(missingBlob);
  Case missingData = missingIndex;
  missingData.name = "data file missing";
  missingData.missing = kDat;
  c.push_back(missingData);
  // Nothing is damaged; the reading session simply gets no password, and the case is skipped for
  // Plain.
  Case noPassword{"no password known", [](TableFiles&) {}, {kPasswordRequired}};
  noPassword.noPassword = true;
  c.push_back(noPassword);
  return c;
}

struct Variant {
  const char* name;
  AdvertTableOptions options;
};

class CorruptionTest : public testing::TestWithParam<Variant> {
 protected:
  struct Pristine {
    // Owns the build directory for the whole run, since the map below keeps each Pristine until
    // the process exits.
    TestDir dir;
    // The rows read from the intact table, the reference a read-through must match exactly.
    TableContents contents;
    std::string files[3];
  };

  // One undamaged table per variant, built once.
  static Pristine& Original(const Variant& v) {
    // Keyed by variant name and filled on first use, so each variant builds its table once,
    // however often it is asked for.
    static std::map<std::string, std::unique_ptr<Pristine>> built;
    auto& slot = built[v.name];
    if (!slot) {
      slot = std::make_unique<Pristine>();
      Session session("build");
      Database& db = session.OpenDatabase("db", slot->dir.Path());
      kvtest::BuildAdvertTable(db, kTable, v.options);
      slot->contents = kvtest::ReadAdvertTable(db, kTable, kStepLimit);
      for (int k = 0; k < 3; ++k) slot->files[k] = ReadFile(slot->dir.File(std::string(kTable) + kExtensions[k]));
    }
    return *slot;
  }
};

// Reads the damaged copy; returns the error code, or nullopt when it read
// through. Anything but an engine error fails the case.
std::optional<uint32_t> ReadDamaged(const std::string& dir, const Variant& v, bool withPassword,
                                    TableContents& contents) {
  // A fresh session per read, so nothing from the build or earlier cases is shared.
  Session session("reader");
  // The password is added only when the case allows it and the variant has one.
  if (withPassword && !v.options.password.empty()) session.AddPassword(v.options.password);
  Database& db = session.OpenDatabase("db", dir);
  try {
    contents = kvtest::ReadAdvertTable(db, kTable, kStepLimit);
    return std::nullopt;
  } catch (const EngineError& e) {
    // Only EngineError is caught; any other exception leaves through the future and fails the case
    // in the caller.
    return e.Code();
  }
}

TEST_P(CorruptionTest, EveryDamageIsReportedOrHarmless) {
  const Variant& v = GetParam();
  // Each case starts from the intact bytes again, so damages never pile up.
  Pristine& original = Original(v);
  // Requires more than 3 * 2 * 250 = 1500 lines in the reference read.
  ASSERT_GT(original.contents.lines.size(), 3 * 2 * 250u);
  std::unique_ptr<TablePassword> password;
  // Without a password TableFiles passes bytes unchanged, which is what the Plain files need.
  if (!v.options.password.empty()) password = std::make_unique<TablePassword>(v.options.password);

  for (const Case& c : Cases()) {
    // Skips cases aimed at plain bytes when the files are encrypted, and password cases when there
    // is none.
    if (c.plainOnly && password) continue;
    if (c.noPassword && !password) continue;
    SCOPED_TRACE(c.name);
    TestDir dir;
    TableFiles files(original.files[kDat], original.files[kIdx], original.files[kBlb], password.get());
    if (c.damage) c.damage(files);
    for (int k = 0; k < 3; ++k)
      if (!(c.removeFile && c.missing == k))
        WriteFile(dir.File(std::string(kTable) + kExtensions[k]), files.Bytes(FileKind(k)));

    // A hang is a failure too, and the only way out of one is to stop.
    TableContents contents;
    // The read runs on its own thread; contents is written only there until get() returns.
    auto reading = std::async(std::launch::async, [&] {
      return ReadDamaged(dir.Path(), v, !c.noPassword, contents);
    });
    // std::abort because the destructor of a std::async future waits for its thread, so a hung
    // read could not be left behind.
    if (reading.wait_for(kCaseTimeLimit) != std::future_status::ready) {
      std::fprintf(stderr, "case '%s' (%s) does not finish\n", c.name.c_str(), v.name);
      std::abort();
    }
    std::optional<uint32_t> code;
    try {
      // get() rethrows whatever left ReadDamaged other than an EngineError.
      code = reading.get();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what();
      continue;
    }
    if (code) {
      // The message for the code is added to the failure text to name the damage it reports.
      EXPECT_TRUE(c.codes.count(*code)) << "engine error " << *code << " "
                                        << EngineError::FormatMessage(*code, {kTable});
    } else {
      // A read without an error passes only for kErrorOrIntact cases, and only if every row equals
      // the reference.
      EXPECT_EQ(c.outcome, Outcome::kErrorOrIntact) << "read through without an error";
      EXPECT_TRUE(contents == original.contents) << "read through, but the rows differ";
    }
  }
}

// Two variants: Plain, built with its third option true, and Encrypted with kPassword; each takes
// its name from the variant's name.
INSTANTIATE_TEST_SUITE_P(Tables, CorruptionTest,
                         testing::Values(Variant{"Plain", {300, "", true}},
                                         Variant{"Encrypted", {300, kPassword, false}}),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv
