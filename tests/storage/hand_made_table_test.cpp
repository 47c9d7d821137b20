// A whole table (data, index and blob file) laid out byte by byte from the
// format tables by a writer of its own, plain and encrypted, and read
// through the table dataset. A round trip through our own writer could not
// catch a field that reader and writer both misplace; this can.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/session.h"
#include "storage/format/md5_digest.h"
#include "storage/format/table_password.h"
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


const uint8_t kSignature[16] = {0x8a, 0xbe, 0x8e, 0x59, 0x23, 0x64, 0xcb, 0x40,
                                0x3d, 0x71, 0xd2, 0xe3, 0xbc, 0x64, 0xd0, 0x01};
const std::string kPhoto = "photo-bytes";

// Fields: Id INTEGER @25, Name VARCHAR(9) @30, Pic BLOB @41; record length 56.
// Records: 1 = (7, "Haarlem", photo in blob block 1 with signature 1),
//          2 = (-1, null, null).
Bytes DataFile(const TablePassword* pw) {
  Bytes f(512 + 3 * 768 + 2 * 56, 0);
  f[8] = 6;
  std::memcpy(f.data() + 9, kSignature, 16);
  Le32(f, 29, 3);      // NextEndingRecord
  Le32(f, 33, 2);      // LastRecordID
  Le32(f, 41, 2);      // RecordCount
  Le16(f, 45, 56);     // RecordLength
  Le16(f, 47, 3);      // FieldCount
  Le16(f, 49, 1);      // BlobFieldCount
  Le32(f, 51, 64);     // BlobBlockSize
  Le32(f, 55, 1);      // LastBlobSignature
  Le32(f, 59, 1024);   // IndexPageSize
  if (pw) {
    f[172] = 1;
    auto check = pw->CheckValue();
    std::memcpy(f.data() + 173, check.data(), 16);
  }
  auto def = [&](int i, const std::string& name, uint8_t type, uint16_t len, uint16_t size, uint16_t offset) {
    size_t at = 512 + size_t(i) * 768;
    Le16(f, at, uint16_t(i + 1));
    PStr(f, at + 2, name);
    f[at + 164] = type;
    Le16(f, at + 166, len);
    Le16(f, at + 169, size);
    Le16(f, at + 172, offset);
  };
  def(0, "Id", 6, 0, 4, 25);
  def(1, "Name", 1, 9, 10, 30);
  def(2, "Pic", 3, 0, 8, 41);
  size_t r1 = 512 + 3 * 768, r2 = r1 + 56;
  Le32(f, r1 + 1, 1);
  Le32(f, r1 + 5, 1);
  f[r1 + 25] = 1;
  Le32(f, r1 + 26, 7);
  f[r1 + 30] = 1;
  PutText(f, r1 + 31, "Haarlem");
  f[r1 + 41] = 1;
  Le32(f, r1 + 42, 1);  // first block
  Le32(f, r1 + 46, 1);  // signature
  Le32(f, r2 + 1, 2);
  Le32(f, r2 + 5, 2);
  f[r2 + 25] = 1;
  Le32(f, r2 + 26, 0xFFFFFFFF);
  // RecordHash over bytes 25.. with the BLOB field zeroed.
  for (size_t r : {r1, r2}) {
    Bytes copy(f.begin() + long(r) + 25, f.begin() + long(r) + 56);
    std::memset(copy.data() + (41 - 25), 0, 9);
    auto hash = Md5(copy.data(), copy.size());
    std::memcpy(f.data() + r + 9, hash.data(), 16);
  }
  if (pw) {
    pw->EncryptBuffer(f.data() + 512, 3 * 768);
    pw->EncryptBuffer(f.data() + r1, 56);
    pw->EncryptBuffer(f.data() + r2, 56);
  }
  return f;
}

// Slot 0: primary on Id (KeySize 5); slot 1: "ByName" NOCASE on Name,
// not unique (KeySize 1 + 10 + 4 = 15). One root leaf page each.
Bytes IndexFile(const TablePassword* pw) {
  const size_t page = 1024;
  Bytes f(25088 + 2 * page, 0);
  f[8] = 6;
  std::memcpy(f.data() + 9, kSignature, 16);
  Le32(f, 29, 3);  // NextEndingPage
  f[33] = 1;       // IndexCount
  Le32(f, 34 + 0 * 4, 1);
  Le32(f, 34 + 1 * 4, 2);
  size_t d0 = 512, d1 = 512 + 768;
  Le16(f, d0 + 61, 5);
  f[d0 + 128] = 1;  // unique
  f[d0 + 130] = 1;  // one key field
  Le16(f, d0 + 259, 1);
  PStr(f, d1, "ByName");
  Le16(f, d1 + 61, 15);
  f[d1 + 127] = 1;  // case-insensitive
  f[d1 + 130] = 1;
  Le16(f, d1 + 259, 2);

  size_t p1 = 25088, p2 = 25088 + page;
  f[p1] = 3;  // root and leaf
  Le16(f, p1 + 1, 2);
  // -1 and 7 as sortable int32: top bit inverted, big-endian.
  f[p1 + 13] = 1;
  Be32(f, p1 + 14, 0x7FFFFFFF);
  Le32(f, p1 + 18, 2);
  f[p1 + 22] = 1;
  Be32(f, p1 + 23, 0x80000007);
  Le32(f, p1 + 27, 1);

  f[p2] = 3;
  Le16(f, p2 + 1, 2);
  // Record 2: null name, RecordID 2 suffix.
  Be32(f, p2 + 13 + 11, 0x80000002);
  Le32(f, p2 + 13 + 15, 2);
  // Record 1: "HAARLEM" upper-cased, RecordID 1 suffix.
  size_t e = p2 + 13 + 19;
  f[e] = 1;
  PutText(f, e + 1, "HAARLEM");
  Be32(f, e + 11, 0x80000001);
  Le32(f, e + 15, 1);
  if (pw) {
    pw->EncryptBuffer(f.data(), 512);
    pw->EncryptBuffer(f.data() + 512, 24576);
    pw->EncryptBuffer(f.data() + p1, page);
    pw->EncryptBuffer(f.data() + p2, page);
  }
  return f;
}

Bytes BlobFile(const TablePassword* pw) {
  Bytes f(512 + 64, 0);
  f[8] = 6;
  std::memcpy(f.data() + 9, kSignature, 16);
  Le32(f, 29, 2);  // NextEndingBlock
  size_t b = 512;
  Le16(f, b + 8, uint16_t(kPhoto.size()));
  Le32(f, b + 10, 1);
  Le32(f, b + 14, uint32_t(kPhoto.size()));
  PutText(f, b + 18, kPhoto);
  if (pw) {
    pw->EncryptBuffer(f.data(), 512);
    pw->EncryptBuffer(f.data() + b, 64);
  }
  return f;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

TEST(HandMadeTableTest, ReadsEveryFileThroughTheDataset) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    kvtest::TestDir dir;
    TablePassword pw("plovendask");
    const TablePassword* key = encrypted ? &pw : nullptr;
    Write(dir.File("t.dat"), DataFile(key));
    Write(dir.File("t.idx"), IndexFile(key));
    Write(dir.File("t.blb"), BlobFile(key));

    Session session("s");
    session.AddPassword("plovendask");
    TTable t(session.OpenDatabase("db", dir.Path()), "t");
    t.SetReadOnly(true);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 2u);
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), -1);
    EXPECT_TRUE(t.FieldByName("Name").IsNull());
    EXPECT_TRUE(t.FieldByName("Pic").IsNull());
    t.Next();
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 7);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Haarlem");
    EXPECT_EQ(t.FieldByName("Pic").AsString(), kPhoto);

    t.SetIndexName("ByName");
    t.First();
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), -1);
    ASSERT_TRUE(t.FindKey({"haarlem"}));
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 7);
  }
}

}  // namespace
}  // namespace kv
