#include "storage/engine/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "fixture_writer.h"
#include "index_test_util.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/engine/index_cursor.h"

namespace kv {
namespace {

using kvtest::FieldOf;
using kvtest::Hex;
using kvtest::IndexDef;
using kvtest::LayFields;
using kvtest::Rec;
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

template <typename F>
uint32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.Code();
  }
  return 0;
}

// The table behind the fixture: one VARCHAR(4) field "Name" at record offset 25.
std::vector<TFieldDefinition> NameFields() {
  return LayFields({FieldOf("Name", ftString, 4)});
}

// An index file laid out byte by byte from the format tables, independent
// of the engine's writer: page size 512; slot 0 the primary index on
// RecordID (KeySize 5, one uncompressed root leaf, page 1); slot 1
// "ByName", non-unique NOCASE on Name with full compression (KeySize 10,
// one root leaf, page 2). Records 11, 12, 13 hold ids 1, 2, 3 and the names
// "ab", "ABC", "abc".
Bytes HandMadeIndexFile(const TablePassword* password) {
  const size_t pageSize = 512;
  Bytes file(25088 + 2 * pageSize, 0);
  uint8_t* h = file.data();
  h[0] = 1;                                                           // UpdateStamp
  h[8] = 6;                                                           // VersionNum
  auto sig = Hex("8a be 8e 59 23 64 cb 40 3d 71 d2 e3 bc 64 d0 01");  // FileSignature
  std::copy(sig.begin(), sig.end(), h + 9);
  h[29] = 3;   // NextEndingPage
  h[33] = 1;   // IndexCount
  h[34] = 1;   // RootPages[0]
  h[38] = 2;   // RootPages[1]
  h[290] = 1;  // IsDirty
  uint8_t* primary = file.data() + 512;
  primary[61] = 5;      // KeySize
  primary[128] = 1;     // KeyUnique
  primary[130] = 1;     // KeyFieldCount
  primary[259] = 0xFF;  // KeyFields[0] = 65535 (RecordID)
  primary[260] = 0xFF;
  uint8_t* byName = file.data() + 512 + 768;
  byName[0] = 6;
  std::memcpy(byName + 1, "ByName", 6);  // IndexName
  byName[61] = 10;                       // KeySize 1 + 5 + 4
  byName[127] = 1;                       // KeyCaseInsensitive
  byName[129] = 3;                       // KeyCompressionType icFull
  byName[130] = 1;
  byName[259] = 1;  // KeyFields[0] = field 1
  auto page1 =
      Hex("03 0300 00000000 00000000 0000"
          "01 80000001 0b000000  01 80000002 0c000000  01 80000003 0d000000");
  std::copy(page1.begin(), page1.end(), file.begin() + 25088);
  auto page2 =
      Hex("03 0300 00000000 00000000 1f00"
          "00 03 014142 80000001 0b000000  03 02 43 80000002 0c000000  09 00 03 0d000000");
  std::copy(page2.begin(), page2.end(), file.begin() + 25088 + 512);
  if (password) {
    password->EncryptBuffer(file.data(), 512);
    password->EncryptBuffer(file.data() + 512, 24576);
    password->EncryptBuffer(file.data() + 25088, pageSize);
    password->EncryptBuffer(file.data() + 25088 + pageSize, pageSize);
  }
  return file;
}

class IndexFixtureTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) password_ = std::make_unique<TablePassword>("plovendask");
    fields_ = NameFields();
    path_ = dir_.File("fix.idx");
    WriteAll(path_, HandMadeIndexFile(password_.get()));
  }
  std::unique_ptr<IndexFile> OpenIndex() {
    auto index = std::make_unique<IndexFile>("Fix", password_.get(), 512, fields_);
    index->Open(kvtest::OpenFile(dir_, "fix.idx"));
    return index;
  }
  kvtest::TestDir dir_;
  std::unique_ptr<TablePassword> password_;
  std::vector<TFieldDefinition> fields_;
  std::string path_;
};

TEST_P(IndexFixtureTest, ReadsTheHandMadeFile) {
  auto index = OpenIndex();
  EXPECT_EQ(1, index->IndexCount());
  EXPECT_EQ(10, index->Definition(1).KeySize);
  EXPECT_EQ(icFull, index->Definition(1).KeyCompressionType);
  EXPECT_EQ(1, index->FindSlot("BYNAME"));
  EXPECT_EQ(0, index->FindSlot(""));
  EXPECT_EQ(-1, index->FindSlot("Other"));
  EXPECT_EQ(3u, index->KeyCount(0));
  EXPECT_EQ(3u, index->KeyCount(1));
  index->CheckTree(0);
  index->CheckTree(1);
  EXPECT_TRUE(index->HasKey(0, index->BuildKey(0, Rec(fields_).Id(2).data(), 2)));
  EXPECT_FALSE(index->HasKey(0, index->BuildKey(0, Rec(fields_).Id(4).data(), 4)));
  // NOCASE: "aBc" with id 3 is the stored "abc" key.
  EXPECT_TRUE(index->HasKey(1, index->BuildKey(1, Rec(fields_).Str(1, "aBc").data(), 3)));

  IndexCursor c(*index, 1);
  std::vector<int32_t> forward;
  for (bool ok = c.First(); ok; ok = c.Next()) forward.push_back(c.RecordNo());
  EXPECT_EQ((std::vector<int32_t>{11, 12, 13}), forward);
  EXPECT_TRUE(c.Prior());
  EXPECT_EQ(12, c.RecordNo());
  EXPECT_EQ(1u, c.Ordinal());

  // Partial key on Name = "ABC": flag byte and the 5 string bytes.
  auto abc = Hex("01 41424300 00");
  struct Seek {
    SeekMode mode;
    int32_t recordNo;  // 0 = no such key
  };
  for (const Seek& s : std::vector<Seek>{{SeekMode::kFirstAtLeast, 12},
                                         {SeekMode::kFirstAbove, 0},
                                         {SeekMode::kLastAtMost, 13},
                                         {SeekMode::kLastBelow, 11}}) {
    bool found = c.Seek(abc.data(), abc.size(), s.mode);
    EXPECT_EQ(s.recordNo != 0, found) << int(s.mode);
    if (found) {
      EXPECT_EQ(s.recordNo, c.RecordNo()) << int(s.mode);
    }
  }
  EXPECT_EQ(1u, c.CountBefore(abc.data(), abc.size()));
}

// The engine writes exactly the hand-made bytes when given the same indexes
// and keys: header, definitions block and packed pages, encrypted or not.
TEST_P(IndexFixtureTest, WritesTheHandMadeBytes) {
  kvtest::TestDir dir;
  {
    IndexFile index("Fix", password_.get(), 512, fields_);
    index.Create(kvtest::NewFile(dir, "new.idx"));
    index.AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
    EXPECT_EQ(1, index.AddSecondaryIndex(
                     IndexDef("ByName", {1}, {.compression = icFull, .noCase = true})));
    const char* names[] = {"ab", "ABC", "abc"};
    for (int id = 1; id <= 3; ++id)
      index.InsertKey(0, index.BuildKey(0, Rec(fields_).Id(id).data(), id), 10 + id);
    for (int id = 1; id <= 3; ++id)
      index.InsertKey(1, index.BuildKey(1, Rec(fields_).Str(1, names[id - 1]).data(), id), 10 + id);
    index.Flush();
  }
  Bytes written = ReadAll(dir.File("new.idx"));
  Bytes expected = HandMadeIndexFile(password_.get());
  ASSERT_EQ(expected.size(), written.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(int(expected[i]), int(written[i])) << "offset " << i;
}

TEST_P(IndexFixtureTest, RefusesDamagedFiles) {
  Bytes plain = HandMadeIndexFile(nullptr);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"version 5", [](Bytes& b) { b[8] = 5; }, err::kWrongVersion},
      {"version 7", [](Bytes& b) { b[8] = 7; }, err::kNotValid},
      {"foreign signature", [](Bytes& b) { b[12] ^= 1; }, err::kNotValid},
      {"31 indexes", [](Bytes& b) { b[33] = 31; }, err::kHeaderCorrupt},
      {"pages beyond the file", [](Bytes& b) { b[29] = 4; }, err::kHeaderCorrupt},
      {"root beyond the pages", [](Bytes& b) { b[38] = 3; }, err::kHeaderCorrupt},
      {"free page beyond the pages", [](Bytes& b) { b[25] = 9; }, err::kHeaderCorrupt},
      {"key size not the fields'", [](Bytes& b) { b[512 + 768 + 61] = 11; }, err::kHeaderCorrupt},
      {"key field not in the table", [](Bytes& b) { b[512 + 768 + 259] = 2; }, err::kHeaderCorrupt},
      {"shorter than a header", [](Bytes& b) { b.resize(300); }, err::kNotValid},
      {"no definitions block", [](Bytes& b) { b.resize(1000); }, err::kHeaderCorrupt},
  };
  for (const Case& c : cases) {
    Bytes bytes = plain;
    c.damage(bytes);
    if (password_) {
      if (bytes.size() >= 512) password_->EncryptBuffer(bytes.data(), 512);
      if (bytes.size() >= 25088) password_->EncryptBuffer(bytes.data() + 512, 24576);
      for (size_t p = 25088; p + 512 <= bytes.size(); p += 512)
        password_->EncryptBuffer(bytes.data() + p, 512);
    }
    WriteAll(path_, bytes);
    EXPECT_EQ(c.code, CodeOf([&] { OpenIndex(); })) << c.what;
  }
  if (password_) {
    // Read without the password, or with a wrong one, the header is noise.
    WriteAll(path_, HandMadeIndexFile(password_.get()));
    for (const char* wrong : {"", "plovendasK"}) {
      TablePassword other(wrong);
      IndexFile index("Fix", *wrong ? &other : nullptr, 512, fields_);
      uint32_t code = CodeOf([&] { index.Open(kvtest::OpenFile(dir_, "fix.idx")); });
      EXPECT_TRUE(code == err::kNotValid || code == err::kWrongVersion) << code;
    }
  }
}

TEST_P(IndexFixtureTest, DamagedPagesRaise8965WithoutCrashing) {
  struct Case {
    const char* what;
    size_t offset;  // into page 2 (the ByName root)
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"count past the page", 1, "ffff"}, {"packed size past the page", 11, "ffff"},
      {"root of leaf type", 0, "02"},     {"unknown type", 0, "07"},
      {"empty root", 1, "0000"},          {"free page as root", 0, "05"},
  };
  for (const Case& c : cases) {
    Bytes bytes = HandMadeIndexFile(nullptr);
    auto patch = Hex(c.bytes);
    std::copy(patch.begin(), patch.end(), bytes.begin() + 25088 + 512 + long(c.offset));
    if (password_) {
      password_->EncryptBuffer(bytes.data(), 512);
      password_->EncryptBuffer(bytes.data() + 512, 24576);
      password_->EncryptBuffer(bytes.data() + 25088, 512);
      password_->EncryptBuffer(bytes.data() + 25088 + 512, 512);
    }
    WriteAll(path_, bytes);
    auto index = OpenIndex();
    IndexCursor cursor(*index, 1);
    EXPECT_EQ(err::kIndexPagesCorrupt, CodeOf([&] { cursor.First(); })) << c.what;
    EXPECT_EQ(err::kIndexPagesCorrupt, CodeOf([&] { index->KeyCount(1); })) << c.what;
    EXPECT_EQ(err::kIndexPagesCorrupt, CodeOf([&] { index->InsertKey(1, Bytes(10, 1), 99); }))
        << c.what;
    // The other index is untouched.
    EXPECT_EQ(3u, index->KeyCount(0));
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, IndexFixtureTest, ::testing::Bool());

// ---- behaviour through the engine's own writer ----

class IndexFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<IndexFile> Make(const std::vector<TFieldDefinition>& fields,
                                  uint32_t pageSize = 512, const std::string& name = "t.idx") {
    auto index = std::make_unique<IndexFile>("T", nullptr, pageSize, fields);
    index->Create(kvtest::NewFile(dir_, name));
    return index;
  }
  kvtest::TestDir dir_;
};

TEST_F(IndexFileTest, EmptyFileIs25088BytesWithEveryRootZero) {
  auto fields = NameFields();
  {
    auto index = Make(fields);
    index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
    index->AddSecondaryIndex(IndexDef("ByName", {1}));
    index->Flush();
  }
  Bytes bytes = ReadAll(dir_.File("t.idx"));
  ASSERT_EQ(25088u, bytes.size());
  for (int s = 0; s < 32; ++s) EXPECT_EQ(0, GetI32(&bytes[34 + 4 * s])) << s;
  EXPECT_EQ(1, GetI32(&bytes[29]));  // NextEndingPage
  EXPECT_EQ(1, bytes[33]);           // IndexCount
  IndexFile index("T", nullptr, 512, fields);
  index.Open(kvtest::OpenFile(dir_, "t.idx"));
  EXPECT_EQ(10, index.Definition(1).KeySize);  // flag + 5 + RecordID suffix
  EXPECT_EQ(1, index.Definition(0).KeyUnique);
  EXPECT_EQ(0u, index.KeyCount(0));
  IndexCursor cursor(index, 1);
  EXPECT_FALSE(cursor.First());
  EXPECT_FALSE(cursor.Last());
  EXPECT_FALSE(cursor.Seek(Hex("01").data(), 1, SeekMode::kFirstAtLeast));
}

TEST_F(IndexFileTest, DefinitionRules) {
  auto fields = LayFields({FieldOf("Name", ftString, 4), FieldOf("Memo", ftBlob, 0, fstMemo),
                           FieldOf("Long", ftString, 200)});
  EXPECT_EQ(err::kIndexLimits, CodeOf([&] { IndexFile("T", nullptr, 256, fields); }));
  EXPECT_EQ(err::kIndexLimits, CodeOf([&] { IndexFile("T", nullptr, 131072, fields); }));
  auto index = Make(fields);
  index->AddPrimaryIndex(IndexDef("", {1}));
  EXPECT_EQ(1, index->Definition(0).KeyUnique);
  EXPECT_EQ(err::kPrimaryExists, CodeOf([&] { index->AddPrimaryIndex(IndexDef("", {1})); }));
  EXPECT_EQ(1, index->AddSecondaryIndex(IndexDef("ByName", {1})));
  struct Case {
    const char* what;
    TIndexDefinition def;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"no name", IndexDef("", {1}), err::kIndexNameMissing},
      {"name too long", IndexDef(std::string(61, 'x'), {1}), err::kInvalidIndexName},
      {"name taken", IndexDef("BYNAME", {1}), err::kIndexExists},
      {"no field", IndexDef("A", {9}), err::kInvalidIndexFieldNumber},
      {"blob field", IndexDef("B", {2}), err::kInvalidIndexField},
      {"no key fields", IndexDef("C", {}), err::kIndexLimits},
      {"key too large for the page", IndexDef("D", {3}), err::kInvalidKeySize},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.code, CodeOf([&] { index->AddSecondaryIndex(c.def); })) << c.what;
  for (int i = 2; i <= 30; ++i) index->AddSecondaryIndex(IndexDef("I" + std::to_string(i), {1}));
  EXPECT_EQ(err::kIndexLimits, CodeOf([&] { index->AddSecondaryIndex(IndexDef("Extra", {1})); }));
  EXPECT_EQ(30, index->IndexCount());
}

TEST_F(IndexFileTest, DuplicateInAUniqueIndexChangesNothing) {
  auto fields = LayFields({FieldOf("N", ftInteger)});
  auto index = Make(fields);
  index->AddPrimaryIndex(IndexDef("", {1}));
  for (int i = 0; i < 3000; ++i)
    index->InsertKey(0, index->BuildKey(0, Rec(fields).Int(1, i * 7 % 3000).data(), i), i + 1);
  index->Flush();
  Bytes before = ReadAll(dir_.File("t.idx"));
  uint64_t generation = index->Generation();
  auto dup = index->BuildKey(0, Rec(fields).Int(1, 1234).data(), 0);
  try {
    index->InsertKey(0, dup, 99999);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(err::kDuplicateKey, e.Code());
    EXPECT_EQ("Duplicate key found in the index '<Primary>' of the table 'T'", e.Message());
  }
  EXPECT_EQ(generation, index->Generation());
  EXPECT_EQ(3000u, index->KeyCount(0));
  index->CheckTree(0);
  index->Flush();
  EXPECT_EQ(before, ReadAll(dir_.File("t.idx")));
  // A null is a value like any other in a unique index: the second one is a duplicate.
  index->InsertKey(0, index->BuildKey(0, Rec(fields).data(), 0), 5000);
  EXPECT_EQ(err::kDuplicateKey,
            CodeOf([&] { index->InsertKey(0, index->BuildKey(0, Rec(fields).data(), 1), 5001); }));
}

TEST_F(IndexFileTest, AFullFileRaises9479BeforeChangingAnything) {
  auto fields = LayFields({FieldOf("N", ftInteger)});
  {
    auto index = Make(fields);
    index->AddPrimaryIndex(IndexDef("", {1}));
    index->Flush();
  }
  // Pretend the file already holds every page the size limit allows (a sparse file).
  const int32_t pages = int32_t((Engine().MaxFileBytes() - 25088) / 512);
  {
    auto file = kvtest::OpenFile(dir_, "t.idx");
    uint8_t b[4];
    PutI32(b, pages + 1);
    file->WriteAt(29, b, 4);
    file->Truncate(25088 + uint64_t(pages) * 512);
  }
  IndexFile index("T", nullptr, 512, fields);
  index.Open(kvtest::OpenFile(dir_, "t.idx"));
  uint64_t generation = index.Generation();
  EXPECT_EQ(err::kTableFull, CodeOf([&] {
              index.InsertKey(0, index.BuildKey(0, Rec(fields).Int(1, 1).data(), 1), 1);
            }));
  EXPECT_EQ(generation, index.Generation());
  EXPECT_EQ(0, index.RootPage(0));
  EXPECT_EQ(pages + 1, index.Header().NextEndingPage);
}

TEST_F(IndexFileTest, DroppedAndDeletedIndexesGiveTheirPagesBack) {
  auto fields = LayFields({FieldOf("N", ftInteger), FieldOf("S", ftString, 10)});
  auto index = Make(fields);
  index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
  index->AddSecondaryIndex(IndexDef("ByN", {1}));
  index->AddSecondaryIndex(IndexDef("ByS", {2}, {.compression = icDuplicateByte}));
  index->AddSecondaryIndex(IndexDef("BySN", {2, 1}, {.noStatistics = true}));
  for (int i = 1; i <= 2000; ++i) {
    Rec rec(fields);
    rec.Id(i).Int(1, i % 97).Str(2, "s" + std::to_string(i % 333));
    for (int s = 0; s <= 3; ++s) index->InsertKey(s, index->BuildKey(s, rec.data(), i), i);
  }
  int32_t pages = index->Header().NextEndingPage - 1;
  EXPECT_EQ(0u, index->FreePageCount());
  index->DropAllKeys(1);
  uint32_t freed = index->FreePageCount();
  EXPECT_GT(freed, 10u);
  EXPECT_EQ(0, index->RootPage(1));
  index->DeleteIndex(2);
  EXPECT_GT(index->FreePageCount(), freed);
  EXPECT_EQ(2, index->IndexCount());
  EXPECT_EQ("BySN", index->Definition(2).IndexName);
  EXPECT_EQ(2000u, index->KeyCount(2));
  index->CheckTree(2);
  // Refilling the dropped index takes freed pages before the file grows.
  for (int i = 1; i <= 2000; ++i)
    index->InsertKey(1, index->BuildKey(1, Rec(fields).Id(i).Int(1, i % 97).data(), i), i);
  EXPECT_EQ(pages, index->Header().NextEndingPage - 1);
  index->Flush();
  IndexFile reopened("T", nullptr, 512, fields);
  reopened.Open(kvtest::OpenFile(dir_, "t.idx"));
  EXPECT_EQ("BySN", reopened.Definition(2).IndexName);
  for (int s = 0; s <= 2; ++s) {
    reopened.CheckTree(s);
    EXPECT_EQ(2000u, reopened.KeyCount(s)) << s;
  }
  EXPECT_EQ(index->FreePageCount(), reopened.FreePageCount());
}

// Entries per leaf, left to right, through the navigation API.
std::vector<size_t> LeafSizes(IndexFile& index, int slot) {
  std::vector<size_t> sizes;
  IndexFile::Position pos = index.FirstPosition(slot);
  int32_t page = 0;
  for (bool ok = pos.Valid(); ok; ok = index.StepNext(slot, pos)) {
    if (pos.page != page) sizes.push_back(0);
    page = pos.page;
    ++sizes.back();
  }
  return sizes;
}

// A compressed leaf splits when its entries outnumber what the entry-count
// rule allows, (512 - 13) div (KeySize + 4), however small they pack, and
// when they pack to more than the page holds. Checked on the pages as the
// engine writes them.
TEST_F(IndexFileTest, CompressedLeavesSplitByEntryCountAndPackedSize) {
  // Street names that share all but their last digits pack to about 11
  // bytes: 40 would fit a page by size; the count rule allows 9
  // (VARCHAR(40), non-unique: KeySize 46).
  auto streets = LayFields({FieldOf("S", ftString, 40)});
  auto index = Make(streets);
  index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
  int slot = index->AddSecondaryIndex(IndexDef("ByS", {1}, {.compression = icFull}));
  char text[32];
  for (int i = 1; i <= 300; ++i) {
    std::snprintf(text, sizeof text, "Hoofdstraat %04d", i);
    index->InsertKey(slot, index->BuildKey(slot, Rec(streets).Str(1, text).data(), i), i);
  }
  index->Flush();
  Bytes file = ReadAll(dir_.File("t.idx"));
  size_t leaves = 0, entries = 0;
  for (size_t at = 25088; at + 512 <= file.size(); at += 512) {
    if (file[at] != 2 && file[at] != 3) continue;  // leaf pages only
    size_t count = size_t(file[at + 1] | file[at + 2] << 8);
    EXPECT_LE(count, 9u) << "leaf at " << at;
    ++leaves;
    entries += count;
  }
  EXPECT_EQ(300u, entries);  // the primary index is empty
  EXPECT_GE(leaves, 34u);

  // Integers whose bytes are all distinct from their neighbours' and none
  // zero pack to 14 bytes (d, t, the key but its null flag, the record
  // number; the first 15): 36 of them exceed the page's 499 bytes within
  // the count rule's 38 (KeySize 9).
  auto numbers = LayFields({FieldOf("N", ftInteger)});
  auto small = Make(numbers, 512, "small.idx");
  small->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
  slot = small->AddSecondaryIndex(IndexDef("ByN", {1}, {.compression = icFull}));
  for (int i = 1; i <= 36; ++i)
    small->InsertKey(slot, small->BuildKey(slot, Rec(numbers).Int(1, i * 0x01010101).data(), i), i);
  EXPECT_EQ((std::vector<size_t>{18, 18}), LeafSizes(*small, slot));
}

// Tables written before the entry-count rule held on compressed leaves have
// leaves with more entries: they read, take deletes, fail the tree check
// (so verification reports them and repair rebuilds the index), and an
// insert splits such a leaf into as many pages as the rule needs.
TEST_F(IndexFileTest, OverfullCompressedLeavesOfOlderTablesStayUsable) {
  auto fields = LayFields({FieldOf("S", ftString, 40)});
  auto textOf = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "Hoofdstraat %04d", i);
    return std::string(text);
  };
  {
    auto index = Make(fields);
    index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
    int slot = index->AddSecondaryIndex(IndexDef("ByS", {1}, {.compression = icFull}));
    index->InsertKey(slot, index->BuildKey(slot, Rec(fields).Str(1, textOf(1)).data(), 1), 1);
    index->Flush();
  }
  // Page 1, the root leaf of "ByS", rewritten by hand with 20 entries where
  // the rule allows 9. Key: null flag 1, the 16 characters, 25 zeros, the
  // RecordID suffix (big-endian, top bit inverted). Packed: d (bytes shared
  // with the previous key), t = 25 trailing zeros, key bytes d..16, the
  // suffix, the record number.
  Bytes file = ReadAll(dir_.File("t.idx"));
  ASSERT_EQ(1, kvtest::GetLe32(file, 38));  // RootPages[1]
  Bytes page(512, 0), previous;
  size_t at = 13;
  for (int i = 1; i <= 20; ++i) {
    Bytes key(42, 0);
    key[0] = 1;
    std::string text = textOf(i);
    std::memcpy(key.data() + 1, text.data(), text.size());
    size_t d = 0;
    while (!previous.empty() && key[d] == previous[d]) ++d;
    page[at++] = uint8_t(d);
    page[at++] = 25;
    for (size_t k = d; k < 17; ++k) page[at++] = key[k];
    kvtest::Be32(page, at, 0x80000000u + uint32_t(i));
    kvtest::Le32(page, at + 4, uint32_t(i));
    at += 8;
    previous = key;
  }
  page[0] = 3;  // root leaf
  kvtest::Le16(page, 1, 20);
  kvtest::Le16(page, 11, uint16_t(at - 13));
  std::copy(page.begin(), page.end(), file.begin() + 25088);
  WriteAll(dir_.File("t.idx"), file);

  IndexFile index("T", nullptr, 512, fields);
  index.Open(kvtest::OpenFile(dir_, "t.idx"));
  const int slot = 1;
  EXPECT_EQ(std::vector<size_t>{20}, LeafSizes(index, slot));
  EXPECT_EQ(uint32_t(err::kIndexPagesCorrupt), CodeOf([&] { index.CheckTree(slot); }));
  auto keyOf = [&](int i) { return index.BuildKey(slot, Rec(fields).Str(1, textOf(i)).data(), i); };
  EXPECT_TRUE(index.HasKey(slot, keyOf(7)));
  ASSERT_TRUE(index.DeleteKey(slot, keyOf(20), 20));
  index.Flush();
  EXPECT_EQ(std::vector<size_t>{19}, LeafSizes(index, slot));

  for (int i = 21; i <= 22; ++i) index.InsertKey(slot, keyOf(i), i);
  std::vector<size_t> sizes = LeafSizes(index, slot);
  EXPECT_EQ(3u, sizes.size());
  for (size_t n : sizes) EXPECT_LE(n, 9u);
  index.CheckTree(slot);
  EXPECT_EQ(21u, index.KeyCount(slot));
  index.Flush();
  IndexFile reopened("T", nullptr, 512, fields);
  reopened.Open(kvtest::OpenFile(dir_, "t.idx"));
  reopened.CheckTree(slot);
  IndexFile::Position pos = reopened.FirstPosition(slot);
  for (int i : {1, 2, 3}) {
    std::vector<uint8_t> key;
    int32_t recordNo = 0;
    reopened.ReadEntry(slot, pos, key, recordNo);
    EXPECT_EQ(i, recordNo);
    reopened.StepNext(slot, pos);
  }
}

// A leaf whose neighbours are full cannot merge; emptied, it is unlinked
// from its siblings and its parent and goes to the free chain.
TEST_F(IndexFileTest, AnEmptiedLeafBetweenFullSiblingsIsUnlinked) {
  auto fields = LayFields({FieldOf("N", ftInteger)});
  auto index = Make(fields);
  index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
  int slot = index->AddSecondaryIndex(IndexDef("ByN", {1}));  // KeySize 9: 38 per leaf
  auto add = [&](int v) {
    index->InsertKey(slot, index->BuildKey(slot, Rec(fields).Int(1, v).data(), v + 1), v + 1);
  };
  for (int v = 0; v < 10000; v += 10) add(v);
  // Ascending inserts leave leaves of 20: leaf k holds 200k .. 200k + 190.
  auto sizes = LeafSizes(*index, slot);
  ASSERT_EQ(20u, sizes[1]);
  ASSERT_EQ(20u, sizes[2]);
  ASSERT_EQ(20u, sizes[3]);
  for (int v = 201; v <= 219; ++v)
    if (v != 210) add(v);  // leaf 1 full
  for (int v = 601; v <= 619; ++v)
    if (v != 610) add(v);  // leaf 3 full
  sizes = LeafSizes(*index, slot);
  ASSERT_EQ(38u, sizes[1]);
  ASSERT_EQ(38u, sizes[3]);
  size_t leaves = sizes.size();
  for (int v = 400; v <= 590; v += 10) {
    ASSERT_TRUE(
        index->DeleteKey(slot, index->BuildKey(slot, Rec(fields).Int(1, v).data(), v + 1), v + 1));
    index->CheckTree(slot);
  }
  sizes = LeafSizes(*index, slot);
  EXPECT_EQ(leaves - 1, sizes.size());
  EXPECT_EQ(38u, sizes[1]);
  EXPECT_EQ(38u, sizes[2]);
  EXPECT_EQ(1000u + 36u - 20u, index->KeyCount(slot));
  EXPECT_EQ(1u, index->FreePageCount());
}

TEST_F(IndexFileTest, CheckForChangesSeesAnotherWriter) {
  auto fields = LayFields({FieldOf("N", ftInteger)});
  auto writer = Make(fields);
  writer->AddPrimaryIndex(IndexDef("", {1}));
  writer->Flush();
  IndexFile reader("T", nullptr, 512, fields);
  reader.Open(kvtest::OpenFile(dir_, "t.idx"));
  EXPECT_FALSE(reader.CheckForChanges());
  IndexCursor cursor(reader, 0);
  EXPECT_FALSE(cursor.First());
  for (int i = 0; i < 500; ++i)
    writer->InsertKey(0, writer->BuildKey(0, Rec(fields).Int(1, i).data(), 0), i + 1);
  writer->Flush();
  EXPECT_TRUE(reader.CheckForChanges());
  EXPECT_EQ(500u, reader.KeyCount(0));
  ASSERT_TRUE(cursor.First());
  EXPECT_EQ(1, cursor.RecordNo());
  EXPECT_FALSE(reader.CheckForChanges());
}

// ---- the randomized model check ----

struct RandomCase {
  uint8_t compression;
  bool statistics;
  uint32_t cachePages = 8192;  // a few pages: every operation evicts and re-reads
};

// Sets the index buffer count for one test.
class CacheCount {
 public:
  explicit CacheCount(uint32_t n) : saved_(Engine().MaxTableIndexBufferCount) {
    Engine().MaxTableIndexBufferCount = n;
  }
  ~CacheCount() { Engine().MaxTableIndexBufferCount = saved_; }

 private:
  uint32_t saved_;
};

class IndexRandomTest : public ::testing::TestWithParam<RandomCase> {};

// A deep tree (page size 512) on (Name VARCHAR(12), Num INTEGER descending),
// non-unique, under tens of thousands of inserts and deletes, checked
// against an ordered multiset: order, counts, ordinals, seeks, the tree's
// own invariants, reuse of freed pages, a reopen, and a damaged page.
TEST_P(IndexRandomTest, MatchesAModel) {
  const RandomCase rc = GetParam();
  CacheCount cache(rc.cachePages);
  kvtest::TestDir dir;
  auto fields = LayFields({FieldOf("Name", ftString, 12), FieldOf("Num", ftInteger)});
  auto index = std::make_unique<IndexFile>("R", nullptr, 512, fields);
  index->Create(kvtest::NewFile(dir, "r.idx"));
  index->AddPrimaryIndex(IndexDef("", {kRecordIdFieldNum}));
  int slot = index->AddSecondaryIndex(IndexDef("ByNameNum", {1, 2},
                                               {.compression = rc.compression,
                                                .noStatistics = !rc.statistics,
                                                .descending = {false, true}}));
  const KeyLayout layout = index->Layout(slot);  // a copy: the file object is replaced below
  const size_t keySize = layout.KeySize();
  ASSERT_EQ(23u, keySize);
  struct Less {
    const KeyLayout* layout;
    bool operator()(const std::pair<Bytes, int32_t>& a, const std::pair<Bytes, int32_t>& b) const {
      return layout->Compare(a.first.data(), b.first.data()) < 0;
    }
  };
  std::multiset<std::pair<Bytes, int32_t>, Less> model(Less{&layout});
  std::vector<std::pair<Bytes, int32_t>> pool;  // the same entries, for picking at random
  std::mt19937 rng(20240611 + rc.compression * 2 + rc.statistics);
  int32_t nextId = 1;
  auto randomRecord = [&](Rec& rec) {
    // Few distinct names with long shared prefixes, nulls now and then.
    int n = int(rng() % 400);
    if (n < 8)
      rec.Null(1);
    else
      rec.Str(1, "street" + std::string(n % 3, 'x') + std::to_string(n));
    if (rng() % 20 == 0)
      rec.Null(2);
    else
      rec.Int(2, int32_t(rng() % 50) - 25);
  };
  auto insertOne = [&] {
    Rec rec(fields);
    randomRecord(rec);
    int32_t id = nextId++;
    Bytes key = index->BuildKey(slot, rec.data(), id);
    index->InsertKey(slot, key, id + 1000);
    model.insert({key, id + 1000});
    pool.push_back({key, id + 1000});
  };
  auto deleteOne = [&] {
    size_t pick = rng() % pool.size();
    std::swap(pool[pick], pool.back());
    auto entry = pool.back();
    pool.pop_back();
    ASSERT_TRUE(index->DeleteKey(slot, entry.first, entry.second));
    auto [from, to] = model.equal_range(entry);
    auto it = std::find_if(from, to, [&](const auto& e) { return e.second == entry.second; });
    ASSERT_NE(to, it);
    model.erase(it);
  };
  auto partialOf = [&](const Bytes& key) {
    return Bytes(key.begin(), key.begin() + 14);
  };  // Name only

  auto verify = [&](const char* phase) {
    SCOPED_TRACE(phase);
    index->CheckTree(slot);
    ASSERT_EQ(model.size(), index->KeyCount(slot));
    IndexCursor c(*index, slot);
    auto it = model.begin();
    uint64_t ordinal = 0;
    for (bool ok = c.First(); ok; ok = c.Next(), ++it, ++ordinal) {
      ASSERT_NE(model.end(), it);
      ASSERT_EQ(it->first, c.Key());
      ASSERT_EQ(it->second, c.RecordNo());
      if (ordinal % 397 == 0) {
        ASSERT_EQ(ordinal, c.Ordinal());
      }
    }
    ASSERT_EQ(model.end(), it);
    // Backwards too.
    auto rit = model.rbegin();
    for (bool ok = c.Last(); ok; ok = c.Prior(), ++rit) ASSERT_EQ(rit->second, c.RecordNo());
    ASSERT_EQ(model.rend(), rit);
    // Seeks and counts on partial keys (Name only) against the model.
    for (int probe = 0; probe < 40 && !model.empty(); ++probe) {
      Bytes partial = partialOf(pool[rng() % pool.size()].first);
      auto cmp = [&](const Bytes& k) {
        return layout.Compare(k.data(), partial.data(), partial.size());
      };
      uint64_t less = 0, notMore = 0;
      for (const auto& e : model) {
        less += cmp(e.first) < 0;
        notMore += cmp(e.first) <= 0;
      }
      ASSERT_EQ(less, c.CountBefore(partial.data(), partial.size()));
      ASSERT_TRUE(c.Seek(partial.data(), partial.size(), SeekMode::kFirstAtLeast));
      ASSERT_EQ(less, c.Ordinal());
      ASSERT_EQ(0, cmp(c.Key()));
      ASSERT_TRUE(c.Seek(partial.data(), partial.size(), SeekMode::kLastAtMost));
      ASSERT_EQ(notMore - 1, c.Ordinal());
      ASSERT_EQ(notMore < model.size(),
                c.Seek(partial.data(), partial.size(), SeekMode::kFirstAbove));
      if (c.Valid()) {
        ASSERT_EQ(notMore, c.Ordinal());
      }
      ASSERT_EQ(less > 0, c.Seek(partial.data(), partial.size(), SeekMode::kLastBelow));
      if (c.Valid()) {
        ASSERT_EQ(less - 1, c.Ordinal());
      }
    }
  };

  for (int i = 0; i < 20000; ++i) insertOne();
  verify("filled");
  for (int i = 0; i < 20000; ++i) {
    if (rng() % 10 < 6 && !model.empty())
      deleteOne();
    else
      insertOne();
  }
  verify("mixed");

  // Freed pages come back before the file grows.
  while (model.size() > 2000) deleteOne();
  verify("thinned");
  int32_t ending = index->Header().NextEndingPage;
  uint32_t freePages = index->FreePageCount();
  ASSERT_GT(freePages, 50u);
  for (int i = 0; i < 2000; ++i) insertOne();
  EXPECT_EQ(ending, index->Header().NextEndingPage);
  EXPECT_LT(index->FreePageCount(), freePages);

  // Everything survives a flush and a reopen.
  index->Flush();
  index = std::make_unique<IndexFile>("R", nullptr, 512, fields);
  index->Open(kvtest::OpenFile(dir, "r.idx"));
  verify("reopened");

  // Emptied, every page is free again.
  while (!model.empty()) deleteOne();
  EXPECT_EQ(0, index->RootPage(slot));
  EXPECT_EQ(uint32_t(index->Header().NextEndingPage - 1), index->FreePageCount());

  // A damaged leaf raises 8965 and nothing worse.
  for (int i = 0; i < 3000; ++i) insertOne();
  index->Flush();
  index.reset();
  {
    auto file = kvtest::OpenFile(dir, "r.idx");
    IndexFile probe("R", nullptr, 512, fields);
    probe.Open(kvtest::OpenFile(dir, "r.idx"));
    IndexFile::Position leaf = probe.LastPosition(slot);
    uint8_t garbage[2] = {0xFF, 0x7F};
    file->WriteAt(25088 + uint64_t(leaf.page - 1) * 512 + 1, garbage, 2);
  }
  index = std::make_unique<IndexFile>("R", nullptr, 512, fields);
  index->Open(kvtest::OpenFile(dir, "r.idx"));
  IndexCursor c(*index, slot);
  EXPECT_EQ(err::kIndexPagesCorrupt, CodeOf([&] {
              for (bool ok = c.First(); ok; ok = c.Next()) {
              }
            }));
  EXPECT_EQ(err::kIndexPagesCorrupt, CodeOf([&] { index->CheckTree(slot); }));
}

INSTANTIATE_TEST_SUITE_P(EveryCompression, IndexRandomTest,
                         ::testing::Values(RandomCase{icNone, true},
                                           RandomCase{icDuplicateByte, true},
                                           RandomCase{icTrailingByte, true},
                                           RandomCase{icFull, true}, RandomCase{icNone, false},
                                           RandomCase{icFull, false},
                                           RandomCase{icTrailingByte, true, 4}));

}  // namespace
}  // namespace kv
