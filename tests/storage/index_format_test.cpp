/*
 * Tests pin the on-disk byte layout of index files: the header and definition records at fixed
 * offsets, the sortable key bytes KeyLayout builds from record fields, the order those keys
 * compare in, and leaf and node pages under four compression modes. Each test builds inputs with
 * the kvtest helpers, encodes them, checks the bytes against hand-laid hex, and then decodes them
 * back to confirm the round trip. Page tests take the path IndexPage, View, EncodePage, disk
 * bytes, DecodePage and back to IndexPage. Failures arrive as EngineError, and the tests check its
 * code and message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "index_test_util.h"
#include "storage/engine/engine_error.h"
#include "storage/format/index_definition.h"
#include "storage/format/index_header.h"
#include "storage/format/index_key.h"
#include "storage/format/index_page.h"

namespace kv {
namespace {

using kvtest::FieldOf;
using kvtest::Hex;
using kvtest::IndexDef;
using kvtest::LayFields;
using kvtest::Rec;

// The header encodes little-endian at fixed offsets: UpdateStamp at 0, a 16-byte signature at
// 9..24, the two page numbers at 25 and 29, IndexCount at 33, 32 RootPages int32s at 34..161, 32
// DataRootPages at 162..289, and IsDirty at 290.
TEST(IndexFormatTest, HeaderAndDefinitionFieldsSitAtTheirOffsets) {
  TIndexHeader h;
  h.UpdateStamp = 0x01020304;
  h.FileSignature.fill(0xAB);
  h.NextFreePage = 7;
  h.NextEndingPage = 9;
  h.IndexCount = 2;
  h.RootPages[0] = 3;
  h.RootPages[31] = 4;
  h.DataRootPages[31] = 5;
  h.IsDirty = 1;
  // The buffer is prefilled with 0xEE, so any byte the encoder leaves unwritten shows up, and the
  // zero check at the end proves the padding is written.
  std::vector<uint8_t> b(kIndexHeaderSize, 0xEE);
  h.EncodeTo(b.data());
  EXPECT_EQ(Hex("04030201 00000000 06"), std::vector<uint8_t>(b.begin(), b.begin() + 9));
  EXPECT_EQ(0xAB, b[9]);
  EXPECT_EQ(0xAB, b[24]);
  EXPECT_EQ(7, GetI32(&b[25]));
  EXPECT_EQ(9, GetI32(&b[29]));
  EXPECT_EQ(2, b[33]);
  EXPECT_EQ(3, GetI32(&b[34]));
  // RootPages[31] sits at 34 + 124 = 158, and the array ends at 162, where DataRootPages begins.
  EXPECT_EQ(4, GetI32(&b[34 + 31 * 4]));
  EXPECT_EQ(5, GetI32(&b[162 + 31 * 4]));
  EXPECT_EQ(1, b[290]);
  for (size_t i = 291; i < kIndexHeaderSize; ++i) ASSERT_EQ(0, b[i]) << i;
  TIndexHeader back = TIndexHeader::DecodeFrom(b.data());
  EXPECT_EQ(h.RootPages, back.RootPages);
  EXPECT_EQ(h.DataRootPages, back.DataRootPages);

  // The definition name is stored as a length byte (6) followed by its characters. Key field
  // numbers are little-endian u16s from offset 259, so 2 lands at 259 and 65535 at 261.
  TIndexDefinition d = IndexDef("ByName", {2, 65535}, {.unique = true, .compression = icFull});
  d.KeySize = 0x0123;
  d.KeyDescendingFields[1] = 1;
  d.KeyForeign = 9;
  d.KeyForeignTable = "Other";
  d.IndexChanged = 1;
  d.RemoveIndex = 1;
  d.NoKeyStatistics = 1;
  std::vector<uint8_t> p(kIndexDefinitionSize, 0xEE);
  // The buffer is prefilled with 0xEE here too, so the zero checks show the dropped members are
  // written as zeros rather than skipped.
  d.Stored().EncodeTo(p.data());
  EXPECT_EQ(Hex("06"), std::vector<uint8_t>(p.begin(), p.begin() + 1));
  EXPECT_EQ(0, std::memcmp(&p[1], "ByName", 6));
  EXPECT_EQ(0x0123, GetU16(&p[61]));
  // Storing a definition drops the reserved foreign-key members and the change flags.
  EXPECT_EQ(0, p[63]);
  EXPECT_EQ(0, p[65]);
  EXPECT_EQ(Hex("00 00 01 03 02"), std::vector<uint8_t>(p.begin() + 126, p.begin() + 131));
  EXPECT_EQ(0, p[131]);
  EXPECT_EQ(1, p[132]);
  EXPECT_EQ(2, GetU16(&p[259]));
  EXPECT_EQ(65535, GetU16(&p[261]));
  EXPECT_EQ(Hex("01 00 00"), std::vector<uint8_t>(p.begin() + 515, p.begin() + 518));
  for (size_t i = 518; i < kIndexDefinitionSize; ++i) ASSERT_EQ(0, p[i]) << i;
}

// Every field type's sortable encoding, as the key of a one-field unique index.
TEST(IndexKeyTest, SortableEncodings) {
  auto fields =
      LayFields({FieldOf("I", ftInteger), FieldOf("S", ftSmallInt), FieldOf("W", ftWord),
                 FieldOf("B", ftBoolean), FieldOf("L", ftLargeInt), FieldOf("F", ftFloat),
                 FieldOf("D", ftDecimal), FieldOf("V", ftString, 5), FieldOf("Y", ftBytes, 3),
                 FieldOf("T", ftTimestamp), FieldOf("G", ftString, 2, fstWideChar)});
  struct Case {
    const char* name;
    int field;
    // The bytes are copied raw into the record, so multi-byte values go in little-endian as the
    // record stores them.
    std::vector<uint8_t> value;  // bytes after the null-flag byte; empty = null
    bool noCase;
    std::string key;
  };
  auto le32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    PutI32(b.data(), v);
    return b;
  };
  auto le64 = [](int64_t v) {
    std::vector<uint8_t> b(8);
    PutI64(b.data(), v);
    return b;
  };
  auto dbl = [](double v) {
    std::vector<uint8_t> b(8);
    PutF64(b.data(), v);
    return b;
  };
  // The decimal value is padded to 34 bytes, so only the leading precision, places and digit bytes
  // need to be written out.
  auto dec = [](const std::string& hex) {
    auto b = Hex(hex);
    b.resize(34);
    return b;
  };
  // Keys are a flag byte (01 set, 00 null) followed by big-endian bytes. Signed ints flip the sign
  // bit, so 1 becomes 80000001 and -1 becomes 7fffffff. Floats flip the sign bit when positive and
  // invert every bit when negative, so 1.0 (3ff0...) becomes bff0... and -1.0 becomes 400f.... The
  // -0 case encodes like +0. Decimals become a sign-flipped int64 of ten-thousandths: 0x1E848 is
  // 125000, and 7 is 70000 or 0x11170. A varchar key stops copying at the first zero byte and is
  // padded to size plus one.
  const std::vector<Case> cases = {
      {"int 1", 1, le32(1), false, "01 80000001"},
      {"int -1", 1, le32(-1), false, "01 7fffffff"},
      {"int null", 1, {}, false, "00 00000000"},
      {"smallint -2", 2, {0xFE, 0xFF}, false, "01 7ffe"},
      {"word", 3, {0x34, 0x12}, false, "01 1234"},
      {"boolean", 4, {0x01, 0x00}, false, "01 0001"},
      {"largeint -1", 5, le64(-1), false, "01 7fffffffffffffff"},
      {"float 1", 6, dbl(1.0), false, "01 bff0000000000000"},
      {"float -1", 6, dbl(-1.0), false, "01 400fffffffffffff"},
      {"float -0", 6, dbl(-0.0), false, "01 8000000000000000"},
      // 12.5: precision 3, 1 place, digits 1 2 5 -> 125000 ten-thousandths.
      {"decimal 12.5", 7, dec("03 01 12 50"), false, "01 800000000001e848"},
      // -0.00015: 5 places -> 1.5 ten-thousandths, rounded away from zero to -2.
      {"decimal -0.00015", 7, dec("05 85 00 01 50"), false, "01 7ffffffffffffffe"},
      {"decimal 7 (no places)", 7, dec("01 00 70"), false, "01 8000000000011170"},
      {"varchar", 8, {'a', 'b', 0xE9, 0, 'x'}, false, "01 61 62 e9 00 00 00"},
      {"varchar nocase", 8, {'a', 'b', 0xE9, 0, 'x'}, true, "01 41 42 c9 00 00 00"},
      {"bytes", 9, {0x00, 0xFF, 0x10}, false, "01 00ff10"},
      {"timestamp", 10, dbl(2.0), false, "01 c000000000000000"},
      {"widechar nocase", 11, {'a', 0, 0x3A, 0x04, 0}, true, "01 4100 3a04 00"},
      // s with caron (U+0161) folds to U+0160 by the Windows-1252 case mapping.
      {"widechar nocase caron", 11, {0x61, 0x01, 0x0C, 0x20, 0}, true, "01 6001 0c20 00"},
  };
  // Each case builds a fresh record so a previous case's field value cannot leak into the next
  // key.
  for (const auto& c : cases) {
    Rec rec(fields);
    // An empty value leaves the field unset, which yields the 00 flag and an all-zero body.
    if (!c.value.empty()) rec.Raw(c.field, c.value.data(), c.value.size());
    auto def = IndexDef("X", {uint16_t(c.field)}, {.unique = true, .noCase = c.noCase});
    auto layout = KeyLayout::Make(def, fields, "T", "X");
    // The record id is 0 and the index is unique, so no RecordID suffix is appended and the key is
    // only flag plus field bytes.
    EXPECT_EQ(Hex(c.key), layout.Build(rec.data(), 0)) << c.name;
  }
}

// The RecordID suffix uses the same sign-flipped big-endian form as an INTEGER field, so id 7
// becomes 80000007 and 42 becomes 8000002a.
TEST(IndexKeyTest, KeySizeSuffixAndRecordIdField) {
  auto fields = LayFields({FieldOf("N", ftInteger), FieldOf("Memo", ftBlob, 0, fstMemo)});
  // Non-unique INTEGER index: flag + 4 + RecordID suffix.
  auto layout = KeyLayout::Make(IndexDef("ByN", {1}), fields, "T", "ByN");
  EXPECT_EQ(9u, layout.KeySize());
  EXPECT_EQ(Hex("01 80000005 80000007"), layout.Build(Rec(fields).Int(1, 5).data(), 7));
  // The primary index of a table without a primary key: RecordID, unique.
  auto primary =
      KeyLayout::Make(IndexDef("", {kRecordIdFieldNum}, {.unique = true}), fields, "T", "");
  EXPECT_EQ(5u, primary.KeySize());
  EXPECT_EQ(Hex("01 8000002a"), primary.Build(Rec(fields).Id(42).data(), 0));

  struct Bad {
    std::vector<uint16_t> fields;
    uint32_t code;
  };
  // Field 3 lies past the two laid fields and field 0 names no field. Field 2 is a memo blob,
  // which cannot be indexed, and an empty field list breaks the index limits.
  for (const Bad& b : std::vector<Bad>{{{3}, err::kInvalidIndexFieldNumber},
                                       {{0}, err::kInvalidIndexFieldNumber},
                                       {{2}, err::kInvalidIndexField},
                                       {{}, err::kIndexLimits}}) {
    try {
      KeyLayout::Make(IndexDef("Bad", b.fields), fields, "T", "Bad");
      // Reaching this line means Make accepted a definition it should have refused.
      ADD_FAILURE() << b.code;
    } catch (const EngineError& e) {
      EXPECT_EQ(b.code, e.Code());
    }
  }
}

// Nulls sort first because their flag byte is 00 and every set value's flag is 01.
TEST(IndexKeyTest, OrderingRules) {
  auto fields = LayFields({FieldOf("F", ftFloat), FieldOf("Name", ftString, 8)});
  // Nulls first, then -2.0 < -1.0 < 0 < 1.0.
  auto byF = KeyLayout::Make(IndexDef("F", {1}), fields, "T", "F");
  std::vector<std::vector<uint8_t>> ascending = {byF.Build(Rec(fields).data(), 1),
                                                 byF.Build(Rec(fields).Double(1, -2.0).data(), 1),
                                                 byF.Build(Rec(fields).Double(1, -1.0).data(), 1),
                                                 byF.Build(Rec(fields).Double(1, 0.0).data(), 1),
                                                 byF.Build(Rec(fields).Double(1, 1.0).data(), 1)};
  for (size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(byF.Compare(ascending[i].data(), ascending[i + 1].data()), 0) << i;

  // NOCASE: "abc" and "ABC" differ only in the RecordID suffix.
  auto noCase = KeyLayout::Make(IndexDef("N", {2}, {.noCase = true}), fields, "T", "N");
  // The field is VARCHAR(8), so KeySize is 1 + 9 + 4 = 14. The first 10 bytes hold the case-folded
  // name and are equal for both keys.
  auto lower = noCase.Build(Rec(fields).Str(2, "abc").data(), 1);
  auto upper = noCase.Build(Rec(fields).Str(2, "ABC").data(), 2);
  EXPECT_EQ(0, std::memcmp(lower.data(), upper.data(), noCase.KeySize() - 4));
  EXPECT_LT(noCase.Compare(lower.data(), upper.data()), 0);  // suffix 1 < 2
  // The third argument limits the comparison to that many leading bytes, which drops the suffix.
  EXPECT_EQ(0, noCase.Compare(lower.data(), upper.data(), noCase.KeySize() - 4));

  // A descending field inverts its order; the suffix still ascends; a partial
  // key compares on its first bytes only.
  auto desc =
      KeyLayout::Make(IndexDef("D", {2, 1}, {.descending = {true, false}}), fields, "T", "D");
  // Name is the first key field and is descending, so "b" sorts before "a" whatever the Double
  // field holds.
  auto b1 = desc.Build(Rec(fields).Str(2, "b").Double(1, 1.0).data(), 1);
  auto b2 = desc.Build(Rec(fields).Str(2, "b").Double(1, 1.0).data(), 2);
  auto a9 = desc.Build(Rec(fields).Str(2, "a").Double(1, 9.0).data(), 3);
  auto bnull = desc.Build(Rec(fields).Double(1, 1.0).data(), 4);
  EXPECT_LT(desc.Compare(b1.data(), a9.data()), 0);
  EXPECT_LT(desc.Compare(b1.data(), b2.data()), 0);
  EXPECT_GT(desc.Compare(bnull.data(), a9.data()), 0);  // null last in a descending field
  // Ten bytes cover only the flag and name part (1 + 9), so b1 and b2 compare equal.
  EXPECT_EQ(0, desc.Compare(b1.data(), b2.data(), 10));
  // The definition-based comparison agrees.
  auto descDef = IndexDef("D", {2, 1}, {.descending = {true, false}});
  EXPECT_EQ(0, CompareKeys(descDef, fields, b1.data(), b2.data(), 10));
  EXPECT_LT(CompareKeys(descDef, fields, b1.data(), b2.data(), desc.KeySize()), 0);
  // Three bytes reach the first name character, where descending 'b' still comes before 'a'.
  EXPECT_LT(CompareKeys(descDef, fields, b1.data(), a9.data(), 3), 0);
  // The first field takes 1 + 9 = 10 bytes. Asking for 5 fields gives every field part, 10 + 9 =
  // 19, but not the 4-byte RecordID suffix of this non-unique index.
  EXPECT_EQ(10u, PartialKeyLength(IndexDef("D", {2, 1}), fields, 1));
  EXPECT_EQ(19u, PartialKeyLength(IndexDef("D", {2, 1}), fields, 5));
}

// ---- pages ----

PageFormat Format(uint8_t compression, bool unique, uint16_t keySize, uint32_t pageSize = 512) {
  // The page size defaults to 512, and keyStatistics keeps its default unless a caller sets it.
  PageFormat f;
  f.pageSize = pageSize;
  f.keySize = keySize;
  f.unique = unique;
  f.compression = compression;
  return f;
}

// Keys are inserted at successive positions, so page order equals vector order and each key's
// pointer is its position + 1.
IndexPage LeafOf(const std::vector<std::vector<uint8_t>>& keys, uint16_t keySize) {
  IndexPage page(keySize, kRootLeafPage, 0);
  for (size_t i = 0; i < keys.size(); ++i) page.Insert(i, keys[i].data(), int32_t(i + 1), 0);
  return page;
}

// Three keys of a non-unique index on a VARCHAR(4) (KeySize 1 + 5 + 4):
// "ab" id 1, "abc" id 2, "abc" id 3, packed by hand from the format rules.
TEST(IndexPageTest, HandPackedLeaves) {
  // Each key holds the flag, "ab" or "abc" with its zero terminator, two zero pad bytes, and then
  // the RecordID suffix.
  std::vector<std::vector<uint8_t>> keys = {Hex("01 616200 0000 80000001"),
                                            Hex("01 616263 0000 80000002"),
                                            Hex("01 616263 0000 80000003")};
  struct Case {
    uint8_t compression;
    std::string entries;
  };
  const std::vector<Case> cases = {
      {icNone,
       "01616200000080000001 01000000  01616263000080000002 02000000  01616263000080000003 "
       "03000000"},
      // d; key bytes d..9; record number
      {icDuplicateByte,
       "00 01616200000080000001 01000000  03 63000080000002 02000000  09 03 03000000"},
      // t; key less the t zeros before the suffix; suffix; record number
      {icTrailingByte,
       "03 016162 80000001 01000000  02 01616263 80000002 02000000  02 01616263 80000003 03000000"},
      // d, t; the bytes between; with fewer than 5 bytes after d, t = 0 and no suffix apart
      {icFull, "00 03 016162 80000001 01000000  03 02 63 80000002 02000000  09 00 03 03000000"},
  };
  for (const Case& c : cases) {
    PageFormat f = Format(c.compression, false, 10);
    IndexPage page = LeafOf(keys, 10);
    std::vector<uint8_t> disk(f.pageSize);
    EncodePage(page.View(), f, disk.data(), "T");
    auto entries = Hex(c.entries);
    // Uncompressed pages write a packed size of 0, while compressed ones record the byte length of
    // their entries.
    uint16_t packed = c.compression == icNone ? 0 : uint16_t(entries.size());
    std::vector<uint8_t> header(13);
    // The 13-byte page header holds the type byte, a u16 entry count, two int32s and the u16
    // packed size at offset 11.
    TPageHeader{kRootLeafPage, 3, 0, 0, packed}.EncodeTo(header.data());
    EXPECT_EQ(Hex("03 0300 00000000 00000000"),
              std::vector<uint8_t>(header.begin(), header.begin() + 11));
    EXPECT_EQ(header, std::vector<uint8_t>(disk.begin(), disk.begin() + 13)) << int(c.compression);
    EXPECT_EQ(entries,
              std::vector<uint8_t>(disk.begin() + 13, disk.begin() + 13 + long(entries.size())))
        << int(c.compression);
    // Every byte after the last entry must be zero.
    for (size_t i = 13 + entries.size(); i < disk.size(); ++i) ASSERT_EQ(0, disk[i]);
    // And the hand-laid bytes read back as the three keys.
    IndexPage back(10, DecodePage(disk.data(), f, 0, "T"));
    ASSERT_EQ(3u, back.Count());
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(keys[i], std::vector<uint8_t>(back.Key(i), back.Key(i) + 10));
      EXPECT_EQ(int32_t(i + 1), back.Pointer(i));
    }
  }
}

// A unique index packs no suffix: t counts the key's own trailing zeros,
// and is 0 once fewer than 5 bytes remain after the shared ones.
TEST(IndexPageTest, HandPackedUniqueLeaf) {
  // Unique VARCHAR(4) keys (KeySize 6): "a", "ab", "b".
  std::vector<std::vector<uint8_t>> keys = {Hex("01 61 00000000"), Hex("01 6162 000000"),
                                            Hex("01 62 00000000")};
  // KeySize 6 is the flag byte plus four characters and a terminator, and a unique index has no
  // suffix.
  PageFormat f = Format(icFull, true, 6);
  std::vector<uint8_t> disk(f.pageSize);
  EncodePage(LeafOf(keys, 6).View(), f, disk.data(), "T");
  // "a": d 0, t 4; "ab": d 2 leaves 4 bytes, so t 0; "b": d 1, 5 bytes left, t 4.
  auto entries = Hex("00 04 0161 01000000  02 00 62000000 02000000  01 04 62 03000000");
  // The packed size lives in the header's last two bytes, at offset 11.
  EXPECT_EQ(entries.size(), GetU16(&disk[11]));
  EXPECT_EQ(entries,
            std::vector<uint8_t>(disk.begin() + 13, disk.begin() + 13 + long(entries.size())));
  IndexPage back(6, DecodePage(disk.data(), f, 0, "T"));
  ASSERT_EQ(3u, back.Count());
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(keys[i], std::vector<uint8_t>(back.Key(i), back.Key(i) + 6));
}

// Round trips of every compression on keys with shared prefixes, trailing
// zeros, whole-key zeros and prefixes longer than 254 bytes.
TEST(IndexPageTest, CompressionsRoundTrip) {
  // A 300-byte key lets shared prefixes and zero runs exceed 254 bytes.
  for (uint16_t keySize : {uint16_t(10), uint16_t(300)}) {
    for (bool unique : {true, false}) {
      std::vector<std::vector<uint8_t>> keys;
      auto key = [&](std::vector<uint8_t> head, uint8_t fill, uint32_t suffix) {
        std::vector<uint8_t> k(keySize, fill);
        std::copy(head.begin(), head.end(), k.begin());
        // Non-unique keys carry a big-endian suffix in their last 4 bytes, so trailing zeros stop
        // before it.
        if (!unique) PutBE(k.data() + keySize - 4, suffix, 4);
        return k;
      };
      keys.push_back(key({}, 0, 1));         // all zeros (but the suffix)
      keys.push_back(key({0, 0, 7}, 0, 2));  // one byte amid zeros
      keys.push_back(key({1}, 0, 3));
      keys.push_back(key({1, 2}, 0, 4));
      keys.push_back(key({1, 2}, 0, 5));     // equal but for the suffix
      keys.push_back(key({1, 2, 3}, 9, 6));  // no trailing zeros
      keys.push_back(key({1, 2, 3}, 9, 7));
      keys.push_back(key({1, 2, 4}, 9, 8));
      std::vector<uint8_t> nearEnd = key({2}, 5, 9);
      nearEnd[keySize - 5] = 0;  // zero just before the suffix
      keys.push_back(nearEnd);
      std::vector<uint8_t> last = key({3}, 0xFF, 0xFFFFFFFF);
      keys.push_back(last);
      // Zeroing the last value byte (the key's final byte when unique, the byte before the suffix
      // otherwise) makes a trailing-zero run of one, right after an identical key.
      last[keySize - (unique ? 1 : 5)] = 0;  // never mind order: the codec keeps it
      keys.push_back(last);
      for (uint8_t c : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
        PageFormat f = Format(c, unique, keySize, 8192);
        IndexPage page = LeafOf(keys, keySize);
        page.SetLeft(11);
        page.SetRight(12);
        // The type is changed from the root-leaf type LeafOf sets, so the check below proves the
        // type byte survives the round trip.
        page.SetType(kLeafPage);
        std::vector<uint8_t> disk(f.pageSize);
        EncodePage(page.View(), f, disk.data(), "T");
        if (c != icNone) {
          // PageEntryBytes predicts the packed size without encoding, and it must match what the
          // encoder wrote.
          EXPECT_EQ(PageEntryBytes(page.View(), f), GetU16(&disk[11]));
        }
        IndexPage back(keySize, DecodePage(disk.data(), f, 3, "T"));
        // Matching memory sizes mean the decoded page holds the same number of entries as the
        // original.
        EXPECT_EQ(page.Memory().size(), back.Memory().size());
        EXPECT_EQ(kLeafPage, back.Type());
        EXPECT_EQ(11, back.Left());
        EXPECT_EQ(12, back.Right());
        for (size_t i = 0; i < keys.size(); ++i) {
          ASSERT_EQ(keys[i], std::vector<uint8_t>(back.Key(i), back.Key(i) + keySize))
              << "key " << i << " compression " << int(c) << " unique " << unique << " size "
              << keySize;
          ASSERT_EQ(int32_t(i + 1), back.Pointer(i));
        }
      }
    }
  }
}

TEST(IndexPageTest, NodePagesWithAndWithoutStatisticsAndTheFitRules) {
  for (bool stats : {true, false}) {
    PageFormat f = Format(icFull, true, 9);
    f.keyStatistics = stats;
    IndexPage node(9, kRootNodePage, 0);
    for (int i = 0; i < 3; ++i) {
      std::vector<uint8_t> k(9, uint8_t(i));
      node.Insert(size_t(i), k.data(), 100 + i, 1000 + i);
    }
    std::vector<uint8_t> disk(512);
    EncodePage(node.View(), f, disk.data(), "T");
    // A node entry is the 9-byte key plus a 4-byte pointer, plus a 4-byte lower count when
    // statistics are kept, which gives 17 or 13.
    size_t es = stats ? 17 : 13;
    EXPECT_EQ(0, GetU16(&disk[11]));  // nodes are never packed
    // Entry 1 starts at 13 + es, its pointer sits 9 bytes in, and its lower count sits 13 bytes
    // in.
    EXPECT_EQ(101, GetI32(&disk[13 + es + 9]));
    if (stats) {
      EXPECT_EQ(1001, GetI32(&disk[13 + es + 13]));
    }
    IndexPage back(9, DecodePage(disk.data(), f, 0, "T"));
    EXPECT_EQ(3u, back.Count());
    EXPECT_EQ(102, back.Pointer(2));
    // Without statistics no count is stored, so the decoded lower count reads 0.
    EXPECT_EQ(stats ? 1002 : 0, back.LowerCount(2));
  }
  // Entry-count rule: (512 - 13) / (9 + 8) = 29 node entries, / (9 + 4) = 38 leaf entries.
  PageFormat f = Format(icNone, false, 9);
  EXPECT_EQ(29u, f.NodeCapacity());
  EXPECT_EQ(38u, f.LeafCapacity());
  IndexPage leaf(9, kLeafPage, 0);
  std::vector<uint8_t> k(9, 0);
  // Thirty-eight identical keys exactly reach the leaf capacity, so one more breaks the rule.
  for (int i = 0; i < 38; ++i) leaf.Insert(0, k.data(), i, 0);
  EXPECT_TRUE(PageFits(leaf.View(), f));
  leaf.Insert(0, k.data(), 0, 0);
  EXPECT_FALSE(PageFits(leaf.View(), f));
  // Compressed leaves keep the entry-count rule too, however small their
  // entries pack; such a page still encodes (tables written before hold them).
  f.compression = icFull;
  EXPECT_FALSE(PageFits(leaf.View(), f));
  EXPECT_TRUE(PageEncodable(leaf.View(), f));
  // And the packed-size rule: 38 keys that share nothing take 15 bytes each.
  IndexPage distinct(9, kLeafPage, 0);
  for (int i = 0; i < 38; ++i) {
    std::vector<uint8_t> key(9, uint8_t(i + 1));
    distinct.Insert(size_t(i), key.data(), i, 0);
  }
  // Nine distinct bytes give no shared prefix and no trailing zeros, so each entry costs d (1) + t
  // (1) + 9 + 4 = 15 bytes, and 38 × 15 = 570 exceeds the 499 bytes after the header.
  EXPECT_FALSE(PageFits(distinct.View(), f));
}

TEST(IndexPageTest, DamagedPagesRaise8965) {
  // Padding with zeros to 512 bytes means only the header and the listed entry bytes are nonzero.
  auto page = [](std::string hex) {
    auto b = Hex(hex);
    b.resize(512);
    return b;
  };
  struct Case {
    const char* what;
    uint8_t compression;
    std::vector<uint8_t> bytes;
  };
  // The counts are little-endian: 0x1e is 30, one more than the 29 node entries allowed, and 0x27
  // is 39, one more than 38 leaf entries. The packed size 0x01f4 is 500, past the 499 bytes after
  // the header. A d of 0x0b (11) exceeds the 9-byte key, and a t of 7 exceeds the 5 value bytes
  // that come before the 4-byte suffix.
  const std::vector<Case> cases = {
      {"unknown page type", icNone, page("09 0000 00000000 00000000 0000")},
      {"too many node entries", icNone, page("00 1e00 00000000 00000000 0000")},
      {"too many leaf entries", icNone, page("02 2700 00000000 00000000 0000")},
      {"packed size past the page", icFull, page("02 0100 00000000 00000000 f401")},
      {"entries past the packed size", icFull,
       page("02 0200 00000000 00000000 0600 0000 0102 0304 0506")},
      {"d beyond the key", icDuplicateByte,
       page("02 0200 00000000 00000000 1c00 00 010203040506070809 01000000 0b 01000000 00000000 "
            "00000000")},
      {"t beyond the value", icTrailingByte,
       page("02 0100 00000000 00000000 0900 07 80000001 01000000")},
  };
  for (const Case& c : cases) {
    PageFormat f = Format(c.compression, false, 9);
    try {
      DecodePage(c.bytes.data(), f, 0, "Damaged");
      ADD_FAILURE() << c.what;
    } catch (const EngineError& e) {
      EXPECT_EQ(err::kIndexPagesCorrupt, e.Code()) << c.what;
      // The error message must name the table passed to DecodePage, so the damage can be traced to
      // its table.
      EXPECT_NE(std::string::npos, e.Message().find("Damaged")) << c.what;
    }
  }
}

}  // namespace
}  // namespace kv
