// Tables as another writer of the format may leave them, laid out byte by
// byte from the format tables by the test itself: DECIMAL encodings with
// more places than digits, quoted date defaults, index slots past
// IndexCount, keys larger than we would define, blob blocks that are not a
// multiple of 8, bytes after a compressed blob's stream, and free index
// pages marked another way than ours. The engine must read them by the
// format's rules and never damage them when it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixture_writer.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/format/md5_digest.h"
#include "storage/format/table_password.h"
#include "storage/sql/execution/executor.h"
#include "test_dir.h"

namespace kv {
namespace {

using kvtest::Be32;
using kvtest::Bytes;
using kvtest::GetLe32;
using kvtest::Le16;
using kvtest::Le32;
using kvtest::PStr;
using kvtest::PutText;

// The same 16 signature bytes the data file test writes; FileHeader puts them at offset 9 of every
// data, index and blob file built here.
const uint8_t kSignature[16] = {0x8a, 0xbe, 0x8e, 0x59, 0x23, 0x64, 0xcb, 0x40,
                                0x3d, 0x71, 0xd2, 0xe3, 0xbc, 0x64, 0xd0, 0x01};

void FileHeader(Bytes& f) {
  f[8] = 6;  // VersionNum
  std::memcpy(f.data() + 9, kSignature, 16);
}

// ---- data file ----

struct Field {
  // Brace lists fill these members in order, so {"Name", 1, 10, 0, 9} is type 1, DataSize 10,
  // SubType 0 and Length 9; File counts type 3 as a BLOB field.
  std::string name;
  uint8_t type;
  uint16_t size;  // DataSize
  uint8_t subType = 0;
  uint16_t length = 0;
  uint8_t decimals = 0;
  std::string minimum = "", defaultText = "";
  uint8_t compression = 0;
};

struct DataFile {
  std::vector<Field> fields;
  std::vector<Bytes> records;  // RecordLength bytes each; status, numbers and hash filled in
  int32_t blobBlockSize = 0;
  int32_t lastBlobSignature = 0;
  uint32_t indexPageSize = 512;

  // The null-flag byte of field i.
  size_t Offset(size_t i) const {
    // Flags follow one another from offset 25, each field taking its flag byte plus its DataSize:
    // with Id (4) and V (34), Offset(1) is 30 and Offset(2) is 65.
    size_t at = 25;
    for (size_t j = 0; j < i; ++j) at += fields[j].size + 1u;
    return at;
  }
  // The end of the last field rounded up to a multiple of 8, so 65 gives 72.
  uint16_t RecordLength() const { return uint16_t((Offset(fields.size()) + 7) / 8 * 8); }
  // Returns the new zeroed record; a later Add may move the vector's elements, so each test fills
  // a record before it adds the next.
  Bytes& Add() { return records.emplace_back(RecordLength(), 0); }
  // Marks the field as not null and copies the value after its flag; nothing checks that the value
  // fits within DataSize.
  void Put(Bytes& rec, size_t field, const Bytes& value) const {
    rec[Offset(field)] = 1;
    std::memcpy(rec.data() + Offset(field) + 1, value.data(), value.size());
  }

  Bytes File(const TablePassword* pw) const {
    // The file is the 512-byte header, one 768-byte definition per field, then the records in
    // order.
    const size_t len = RecordLength(), defs = 512 + 768 * fields.size();
    Bytes f(defs + len * records.size(), 0);
    FileHeader(f);
    // The header counts follow the records: with five records, NextEndingRecord is 6 and
    // LastRecordID and RecordCount are 5.
    Le32(f, 29, uint32_t(records.size() + 1));  // NextEndingRecord
    Le32(f, 33, uint32_t(records.size()));      // LastRecordID
    Le32(f, 41, uint32_t(records.size()));      // RecordCount
    Le16(f, 45, uint16_t(len));
    Le16(f, 47, uint16_t(fields.size()));
    // Offset 49 counts the type 3 fields; 51 and 55 take the blob block size and last signature,
    // and 59 takes the index page size.
    uint16_t blobs = 0;
    for (auto& fd : fields) blobs += fd.type == 3 ? 1 : 0;
    Le16(f, 49, blobs);
    Le32(f, 51, uint32_t(blobBlockSize));
    Le32(f, 55, uint32_t(lastBlobSignature));
    Le32(f, 59, indexPageSize);
    // Only the check value goes into the header; the header bytes themselves stay plain.
    if (pw) {
      f[172] = 1;
      auto check = pw->CheckValue();
      std::memcpy(f.data() + 173, check.data(), 16);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& fd = fields[i];
      size_t at = 512 + 768 * i;
      // Each definition holds the 1-based number, the name, type and SubType at 164 and 165,
      // Length at 166, DataSize at 169, the flag offset at 172, the minimum at 176, the default at
      // 378 and the compression at 479.
      Le16(f, at, uint16_t(i + 1));
      PStr(f, at + 2, fd.name);
      f[at + 164] = fd.type;
      f[at + 165] = fd.subType;
      Le16(f, at + 166, fd.length);
      // The same decimals byte goes to both 168 and 171.
      f[at + 168] = fd.decimals;
      Le16(f, at + 169, fd.size);
      f[at + 171] = fd.decimals;
      Le16(f, at + 172, uint16_t(Offset(i)));
      PStr(f, at + 176, fd.minimum);
      PStr(f, at + 378, fd.defaultText);
      f[at + 479] = fd.compression;
    }
    for (size_t r = 0; r < records.size(); ++r) {
      size_t at = defs + r * len;
      std::memcpy(f.data() + at, records[r].data(), len);
      // RecordNo and RecordID are the record's 1-based position, so the records given need not set
      // them.
      Le32(f, at + 1, uint32_t(r + 1));  // RecordNo
      Le32(f, at + 5, uint32_t(r + 1));  // RecordID
      // RecordHash: MD5 of bytes 25.., with BLOB fields zeroed.
      Bytes copy(f.begin() + long(at) + 25, f.begin() + long(at + len));
      // The hash covers byte 25 to the record's end; for each BLOB field, its flag and 8-byte
      // reference (9 bytes from Offset(i) - 25 in the copy) are zeroed first.
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type == 3 && blobs) std::memset(copy.data() + Offset(i) - 25, 0, 9);
      auto hash = Md5(copy.data(), copy.size());
      std::memcpy(f.data() + at + 9, hash.data(), 16);
      // The hash is taken over the plain bytes, and the whole record is encrypted afterwards.
      if (pw) pw->EncryptBuffer(f.data() + at, len);
    }
    // The definitions are encrypted last, as one run.
    if (pw) pw->EncryptBuffer(f.data() + 512, 768 * fields.size());
    return f;
  }
};

// The little-endian form in which INTEGER values are stored.
Bytes Int32Value(int32_t v) {
  Bytes b(4);
  Le32(b, 0, uint32_t(v));
  return b;
}

// ---- index file ----

struct Slot {
  std::string name;
  uint16_t keySize;
  // A 1-based field number: 1 is Id, 2 is Name.
  uint16_t field;  // one key field
  bool unique = true;
};

struct IndexFile {
  uint32_t pageSize = 512;
  std::vector<Slot> slots;  // slot 0 is the primary index
  // -1 writes slots.size() - 1 to byte 33; any other value is written as it stands.
  int indexCount = -1;      // IndexCount; by default every secondary slot given
  std::vector<Bytes> pages;
  std::vector<int32_t> roots;
  int32_t nextFreePage = 0;

  Bytes File(const TablePassword* pw) const {
    // Pages begin at 25088 = 512 + 32 * 768, so the definition area has room for 32 slots; page k,
    // counting from 1, sits at 25088 + pageSize * (k - 1).
    Bytes f(25088 + pageSize * pages.size(), 0);
    FileHeader(f);
    // NextFreePage is at 25 and NextEndingPage at 29; with one page, NextEndingPage is 2.
    Le32(f, 25, uint32_t(nextFreePage));
    Le32(f, 29, uint32_t(pages.size() + 1));  // NextEndingPage
    f[33] = uint8_t(indexCount >= 0 ? indexCount : int(slots.size()) - 1);
    // Each slot's root page number starts at 34; a root of 0 leaves that index empty, with no
    // page.
    for (size_t s = 0; s < roots.size(); ++s) Le32(f, 34 + 4 * s, uint32_t(roots[s]));
    for (size_t s = 0; s < slots.size(); ++s) {
      size_t at = 512 + 768 * s;
      PStr(f, at, slots[s].name);
      // KeySize is at 61, the unique flag at 128 and the key field at 259.
      Le16(f, at + 61, slots[s].keySize);
      f[at + 128] = slots[s].unique ? 1 : 0;
      f[at + 130] = 1;  // KeyFieldCount
      Le16(f, at + 259, slots[s].field);
    }
    for (size_t p = 0; p < pages.size(); ++p)
      std::memcpy(f.data() + 25088 + pageSize * p, pages[p].data(), pageSize);
    // Unlike the data file, the index header is encrypted too, then the definition area, then each
    // page on its own.
    if (pw) {
      pw->EncryptBuffer(f.data(), 512);
      pw->EncryptBuffer(f.data() + 512, 24576);
      for (size_t p = 0; p < pages.size(); ++p)
        pw->EncryptBuffer(f.data() + 25088 + pageSize * p, pageSize);
    }
    return f;
  }
};

// A root leaf (type 3) of an uncompressed unique INTEGER index: key = flag
// byte 1 and the value big-endian with the top bit inverted, then the int32
// record number. Ids 1..n point at records 1..n.
Bytes IdLeaf(uint32_t pageSize, int n) {
  Bytes p(pageSize, 0);
  // Type 3 at offset 0 and the key count at 1; entries start at 13 and take 9 bytes each (KeySize
  // 5 plus the record number), so a 512-byte page holds at most (512 - 13) / 9 = 55.
  p[0] = 3;
  Le16(p, 1, uint16_t(n));
  for (int i = 0; i < n; ++i) {
    size_t at = 13 + 9 * size_t(i);
    p[at] = 1;
    // Id 1 is stored as 80 00 00 01; flipping the top bit makes negative ids sort below positive
    // ones byte by byte.
    Be32(p, at + 1, 0x80000000u ^ uint32_t(i + 1));
    Le32(p, at + 5, uint32_t(i + 1));
  }
  return p;
}

// The unnamed primary slot on field 1 (Id), with KeySize 5: the flag byte plus four value bytes.
const Slot kIdPrimary{"", 5, 1};

// ---- blob file ----

struct Block {
  // Block numbers count from 1, and 0 means no neighbour.
  int32_t prev, next, signature, totalLength;
  Bytes data;
};

Bytes BlobFile(int32_t blockSize, const std::vector<Block>& blocks, const TablePassword* pw) {
  Bytes f(512 + size_t(blockSize) * blocks.size(), 0);
  FileHeader(f);
  // One past the last block.
  Le32(f, 29, uint32_t(blocks.size() + 1));  // NextEndingBlock
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Each block has prev at 0, next at 4, data length at 8 (16 bits), signature at 10, total
    // length at 14 and data from 18, so a 100-byte block holds 82 data bytes.
    size_t at = 512 + size_t(blockSize) * i;
    Le32(f, at, uint32_t(blocks[i].prev));
    Le32(f, at + 4, uint32_t(blocks[i].next));
    Le16(f, at + 8, uint16_t(blocks[i].data.size()));
    Le32(f, at + 10, uint32_t(blocks[i].signature));
    Le32(f, at + 14, uint32_t(blocks[i].totalLength));
    std::memcpy(f.data() + at + 18, blocks[i].data.data(), blocks[i].data.size());
    // Each block is encrypted whole, header bytes included, and the 512-byte file header is
    // encrypted after them.
    if (pw) pw->EncryptBuffer(f.data() + at, size_t(blockSize));
  }
  if (pw) pw->EncryptBuffer(f.data(), 512);
  return f;
}

// ---- running ----

void Write(const std::string& path, const Bytes& bytes) {
  // Overwrites any file at the path; the tests call it after the Folder has opened the database
  // but before any table is opened.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file into bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using Rows = std::vector<std::vector<std::string>>;

// Member order matters: dir and session exist before the constructor opens db, and exec, made on
// first use, is deleted before them.
struct Folder {
  kvtest::TestDir dir;
  Session session{"s"};
  Database* db;
  sql::Executor* exec = nullptr;

  Folder() : db(&session.OpenDatabase("db", dir.Path())) {}
  ~Folder() { delete exec; }
  void Store(const DataFile& data, const IndexFile& index, const TablePassword* pw = nullptr) {
    Write(dir.File("t.dat"), data.File(pw));
    Write(dir.File("t.idx"), index.File(pw));
  }
  sql::Executor& Sql() {
    if (!exec) exec = new sql::Executor(*db);
    return *exec;
  }
  Rows Select(const std::string& text) {
    // The statement's result is a table; it is opened by name and read whole, each value as a
    // string and each null as <null>.
    sql::StatementResult r = Sql().Execute(text, {});
    TTable t(r.result->GetDatabase(), r.result->Name());
    t.Open();
    Rows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (auto& f : t.Fields()) row.push_back(f.IsNull() ? "<null>" : f.AsString());
      rows.push_back(row);
    }
    return rows;
  }
  bool Verify(std::vector<std::string>& log) {
    TTable t(*db, "t");
    // Collects each line that VerifyTable logs, so that tests can search them with Logged.
    t.OnVerifyLog = [&](const std::string& line) { log.push_back(line); };
    return t.VerifyTable();
  }
};

// Returns the code of the EngineError that fn throws, or 0 when fn returns; any other exception
// passes through.
uint32_t CodeOf(const std::function<void()>& fn, std::string* message = nullptr) {
  try {
    fn();
  } catch (const EngineError& e) {
    if (message) *message = e.Message();
    return e.Code();
  }
  return 0;
}

bool Logged(const std::vector<std::string>& log, const std::string& part) {
  for (auto& line : log)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// DECIMAL's packed value: precision, sign and places, digits two per byte.
Bytes Packed(const std::string& digits, int places, bool negative = false) {
  // 34 bytes, the DataSize of V. Packed("125", 2, true) gives 03, 82, 12, 50: three digits, sign
  // plus two places, then the digits two to a byte.
  Bytes b(34, 0);
  b[0] = uint8_t(digits.size());
  b[1] = uint8_t((negative ? 0x80 : 0) | places);
  // Even positions go to the high nibble and odd ones to the low nibble.
  for (size_t i = 0; i < digits.size(); ++i)
    b[2 + i / 2] |= uint8_t((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
  return b;
}

TEST(ForeignTableTest, DecimalPlacesBeyondTheDigitsCountAsLeadingZeros) {
  DataFile data;
  // V is type 8 with DataSize 34 and 2 decimals, which makes the record length 72.
  data.fields = {{"Id", 6, 4}, {"V", 8, 34, 0, 0, 2}};
  // The value is the digits times 10^-places, however few the digits.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {Packed("5", 2), "0.05"}, {Packed("", 2), "0.00"},    {Packed("125", 2, true), "-1.25"},
      {Packed("5", 1), "0.5"},  {Packed("7", 4), "0.0007"},
  };
  // Row i gets Id i + 1, so the leaf's ids 1 to 5 point at the cases in order.
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes& rec = data.Add();
    data.Put(rec, 0, Int32Value(int32_t(i + 1)));
    data.Put(rec, 1, cases[i].first);
  }
  IndexFile index;
  index.slots = {kIdPrimary};
  index.pages = {IdLeaf(512, int(cases.size()))};
  index.roots = {1};
  Folder folder;
  folder.Store(data, index);

  TTable t(*folder.db, "t");
  t.SetReadOnly(true);
  t.Open();
  // The primary index returns the cases in order; Packed("7", 4) keeps four places even though the
  // field defines two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(t.FieldByName("V").AsString(), c.second);
    EXPECT_DOUBLE_EQ(t.FieldByName("V").AsFloat(), std::stod(c.second));
    t.Next();
  }
  t.Close();
  // Below 0.1 are 0.05, 0.00, -1.25 and 0.0007; 0.5 (Id 4) is not.
  EXPECT_EQ(folder.Select("SELECT Id FROM t WHERE V < 0.1 ORDER BY Id"),
            (Rows{{"1"}, {"2"}, {"3"}, {"5"}}));
  std::vector<std::string> log;
  EXPECT_TRUE(folder.Verify(log));
}

TEST(ForeignTableTest, QuotedTemporalConstraintsAreTheirValues) {
  DataFile data;
  // D, T and S are types 2, 10 and 11: D has a quoted minimum and default, T a quoted default, and
  // S an unquoted default with a one-digit month and day.
  data.fields = {{"Id", 6, 4},
                 {"D", 2, 4, 0, 0, 0, "'2000-01-01'", "'2021-03-04'"},
                 {"T", 10, 4, 0, 0, 0, "", "'10:30'"},
                 {"S", 11, 8, 0, 0, 0, "", "2021-3-4 10:30"}};
  IndexFile index;
  index.slots = {kIdPrimary};
  // Root 0: the primary index is empty and the file has no pages.
  index.roots = {0};
  Folder folder;
  folder.Store(data, index);

  // Only Id is given, so D, T and S take their defaults.
  folder.Sql().Execute("INSERT INTO t (Id) VALUES (1)", {});
  EXPECT_EQ(folder.Select("SELECT D, T, S FROM t"),
            (Rows{{"2021-03-04", "10:30:00.000", "2021-03-04 10:30:00.000"}}));
  // A date below D's minimum is refused with code 9730.
  EXPECT_EQ(
      CodeOf([&] { folder.Sql().Execute("INSERT INTO t (Id, D) VALUES (2, '1999-12-31')", {}); }),
      9730u);
  std::vector<std::string> log;
  EXPECT_TRUE(folder.Verify(log));
}

TEST(ForeignTableTest, IndexSlotsPastIndexCountAreNoIndexes) {
  DataFile data;
  data.fields = {{"Id", 6, 4}, {"Name", 1, 10, 0, 9}};
  Bytes& rec = data.Add();
  data.Put(rec, 0, Int32Value(1));
  data.Put(rec, 1, Bytes{'a'});
  // ByName's KeySize 11 is Name's DataSize of 10 plus the flag byte.
  IndexFile index;
  // A dropped index's bytes left in slot 1; IndexCount says it is not in use.
  index.slots = {kIdPrimary, {"ByName", 11, 2}};
  // IndexCount 0 puts slot 1 past the count.
  index.indexCount = 0;
  index.pages = {IdLeaf(512, 1)};
  index.roots = {1};
  Folder folder;
  folder.Store(data, index);

  folder.Sql().Execute("INSERT INTO t VALUES (2, 'b')", {});
  EXPECT_EQ(folder.Select("SELECT Id, Name FROM t ORDER BY Id"), (Rows{{"1", "a"}, {"2", "b"}}));
  TTable t(*folder.db, "t");
  t.Open();
  // The table opens with no secondary index and finds no slot by that name; Verify passes but logs
  // the leftover slot.
  EXPECT_EQ(t.Shared()->Index().IndexCount(), 0);
  EXPECT_EQ(t.Shared()->Index().FindSlot("ByName"), -1);
  t.Close();
  std::vector<std::string> log;
  EXPECT_TRUE(folder.Verify(log));
  EXPECT_TRUE(Logged(log,
                     "Index file: slot 1 after the 0 secondary indexes holds a definition "
                     "('ByName'); it is not used"));
}

// Page 512: we define keys of at most (512 - 13) / 3 - 8 = 158 bytes; a
// split needs two node entries of KeySize + 8 bytes in 499, so up to 241.
TEST(ForeignTableTest, KeysLargerThanOursServeWhileAPageHoldsTwoNodeEntries) {
  // Name's DataSize is nameLength + 1 and KeySize is nameLength + 2; both roots are 0, so both
  // indexes start empty.
  auto table = [](uint16_t nameLength) {
    DataFile data;
    data.fields = {{"Id", 6, 4}, {"Name", 1, uint16_t(nameLength + 1), 0, nameLength}};
    IndexFile index;
    index.slots = {kIdPrimary, {"ByName", uint16_t(nameLength + 2), 2}};
    index.roots = {0, 0};
    return std::make_pair(data, index);
  };
  {
    Folder folder;
    // With KeySize 201, a leaf entry takes 205 bytes and a node entry 209, and each fits twice in
    // the 499 bytes after a page header.
    auto [data, index] = table(199);  // KeySize 201
    folder.Store(data, index);
    // Two keys per leaf: a dozen rows split leaves and nodes on every level.
    Rows expected;
    // Inserted in falling order; the zero padding makes name order match number order.
    for (int i = 12; i >= 1; --i) {
      std::string name = "name" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      folder.Sql().Execute("INSERT INTO t VALUES (" + std::to_string(i) + ", '" + name + "')", {});
    }
    for (int i = 1; i <= 12; ++i)
      expected.push_back({std::string("name") + (i < 10 ? "0" : "") + std::to_string(i)});
    TTable t(*folder.db, "t");
    t.SetIndexName("ByName");
    t.Open();
    Rows names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back({t.FieldByName("Name").AsString()});
    EXPECT_EQ(names, expected);
    t.Close();
    // After Ids 4 to 12 are deleted only name01 to name03 remain, and the range picks the last
    // two.
    folder.Sql().Execute("DELETE FROM t WHERE Id > 3", {});
    EXPECT_EQ(folder.Select("SELECT Name FROM t WHERE Name >= 'name02' ORDER BY Name"),
              (Rows{{"name02"}, {"name03"}}));
    std::vector<std::string> log;
    EXPECT_TRUE(folder.Verify(log));
  }
  {
    Folder folder;
    auto [data, index] = table(240);  // KeySize 242: no split could be made
    folder.Store(data, index);
    TTable t(*folder.db, "t");
    t.SetReadOnly(true);
    t.Open();  // what kvtable info needs
    // The definition is kept as stored, and the empty index holds no keys.
    EXPECT_EQ(t.Shared()->Index().Definition(1).KeySize, 242);
    EXPECT_EQ(t.Shared()->Index().KeyCount(1), 0u);
    t.Close();
    std::string message;
    // The first insert needs a key in ByName and is refused with code 10026, with the message
    // naming that index.
    EXPECT_EQ(CodeOf([&] { folder.Sql().Execute("INSERT INTO t VALUES (1, 'x')", {}); }, &message),
              10026u);
    EXPECT_NE(message.find("'ByName'"), std::string::npos) << message;
  }
}

TEST(ForeignTableTest, BlobBlocksNeedNotBeAMultipleOfEight) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    TablePassword pw("plovendask");
    const TablePassword* key = encrypted ? &pw : nullptr;
    // 100-byte blocks hold 82 data bytes; a 120-byte picture takes two.
    Bytes picture(120);
    // i * 7 wraps at 256, so neighbouring bytes differ.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
    DataFile data;
    data.fields = {{"Id", 6, 4}, {"Pic", 3, 8}};
    data.blobBlockSize = 100;
    // The reference below must carry this signature together with block 1.
    data.lastBlobSignature = 9;
    Bytes& rec = data.Add();
    data.Put(rec, 0, Int32Value(1));
    Bytes ref(8);
    Le32(ref, 0, 1);  // first block
    Le32(ref, 4, 9);  // signature
    data.Put(rec, 1, ref);
    IndexFile index;
    index.slots = {kIdPrimary};
    index.pages = {IdLeaf(512, 1)};
    index.roots = {1};
    Folder folder;
    // The password goes to the session before any table file is opened.
    if (encrypted) folder.session.AddPassword("plovendask");
    folder.Store(data, index, key);
    // Block 1 links to block 2 and holds 82 bytes; block 2 links back to 1 and holds the other 38;
    // both give the total of 120.
    Write(folder.dir.File("t.blb"),
          BlobFile(100,
                   {{0, 2, 9, 120, Bytes(picture.begin(), picture.begin() + 82)},
                    {1, 0, 9, 120, Bytes(picture.begin() + 82, picture.end())}},
                   key));

    // 300 bytes need four 82-byte blocks.
    std::string longer(300, 'q');
    {
      TTable t(*folder.db, "t");
      t.Open();
      auto read = t.FieldByName("Pic").AsBytes();
      EXPECT_EQ(read, picture);
      t.Append();
      t.FieldByName("Id").SetAsInteger(2);
      t.FieldByName("Pic").SetAsString(longer);
      t.Post();
    }
    Session other("other");
    if (encrypted) other.AddPassword("plovendask");
    // The first session's table object is gone by now; a second session opens the folder anew and
    // reads the last row.
    TTable t(other.OpenDatabase("db", folder.dir.Path()), "t");
    t.Open();
    t.Last();
    EXPECT_EQ(t.FieldByName("Pic").AsString(), longer);
    // New blocks keep the file's own 100-byte size.
    EXPECT_EQ((ReadFile(folder.dir.File("t.blb")).size() - 512) % 100, 0u);
    t.Close();
    std::vector<std::string> log;
    EXPECT_TRUE(folder.Verify(log));
    // Rewritten, the table takes the next block size of our own.
    folder.Sql().Execute("OPTIMIZE TABLE t", {});
    // After OPTIMIZE, the block size at offset 51 of the data header is 104.
    EXPECT_EQ(GetLe32(ReadFile(folder.dir.File("t.dat")), 51), 104);
    EXPECT_EQ(folder.Select("SELECT Id, Pic FROM t"),
              (Rows{{"1", std::string(picture.begin(), picture.end())}, {"2", longer}}));
  }
}

// A zlib stream holding one stored (uncompressed) deflate block: header
// 78 01, block header 01 (final, stored), LEN and its complement, the
// bytes, then the Adler-32 of the bytes, big-endian.
Bytes StoredZlibStream(const std::string& text) {
  // A stored block: LEN at 3 and its complement at 5, both 16 bits, so the text must be shorter
  // than 65536 bytes.
  Bytes z = {0x78, 0x01, 0x01, 0, 0, 0, 0};
  Le16(z, 3, uint16_t(text.size()));
  Le16(z, 5, uint16_t(~text.size()));
  z.insert(z.end(), text.begin(), text.end());
  // Adler-32: a starts at 1 and b at 0, both kept modulo 65521, and the two are packed as b << 16
  // | a.
  uint32_t a = 1, b = 0;
  for (unsigned char c : text) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z.resize(z.size() + 4);
  Be32(z, z.size() - 4, (b << 16) | a);
  return z;
}

TEST(ForeignTableTest, BytesAfterACompressedStreamAreLeftAndNoted) {
  // 30 bytes make a stream of 2 + 5 + 30 + 4 = 41 bytes, 46 with the padding, all in one 512-byte
  // block.
  const std::string text = "Ruim appartement aan de gracht";
  Bytes stored = StoredZlibStream(text);
  stored.insert(stored.end(), {0, 0, 0, 0, 0});  // the other writer's padding
  DataFile data;
  // Text is type 3 with SubType 22 and compression byte 6.
  data.fields = {{"Id", 6, 4}, {"Text", 3, 8, 22}};
  data.fields[1].compression = 6;
  data.blobBlockSize = 512;
  data.lastBlobSignature = 1;
  Bytes& rec = data.Add();
  data.Put(rec, 0, Int32Value(1));
  Bytes ref(8);
  Le32(ref, 0, 1);
  Le32(ref, 4, 1);
  data.Put(rec, 1, ref);
  IndexFile index;
  index.slots = {kIdPrimary};
  index.pages = {IdLeaf(512, 1)};
  index.roots = {1};
  Folder folder;
  folder.Store(data, index);
  // The block's total length includes the padding, so the reader finds 5 bytes after the stream
  // ends.
  Write(folder.dir.File("t.blb"),
        BlobFile(512, {{0, 0, 1, int32_t(stored.size()), stored}}, nullptr));

  EXPECT_EQ(folder.Select("SELECT Text FROM t"), (Rows{{text}}));
  std::vector<std::string> log;
  EXPECT_TRUE(folder.Verify(log));
  EXPECT_TRUE(Logged(log,
                     "Physical record # 1: BLOB field 'Text': 5 bytes after the end of the "
                     "compressed data are ignored"));
}

TEST(ForeignTableTest, FreePagesMarkedAnotherWayAreNeverReused) {
  // ours says whether the page is marked the way the engine marks its own free pages.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mark;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"ours: type 5, no keys, zeros", [](Bytes& p) { p[0] = 5; }, true},
      {"an empty leaf", [](Bytes& p) { p[0] = 2; }, false},
      {"type 5 with a link after the header",
       [](Bytes& p) {
         p[0] = 5;
         Le32(p, 13, 7);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFile data;
    data.fields = {{"Id", 6, 4}};
    IndexFile index;
    index.slots = {kIdPrimary};
    index.roots = {0};
    Bytes freePage(512, 0);
    c.mark(freePage);
    index.pages = {freePage};
    // The only page, page 1, heads the free chain, and NextEndingPage is 2.
    index.nextFreePage = 1;
    Folder folder;
    folder.Store(data, index);

    // The first insert needs a root page for the empty primary index.
    folder.Sql().Execute("INSERT INTO t VALUES (1)", {});
    EXPECT_EQ(folder.Select("SELECT Id FROM t"), (Rows{{"1"}}));
    Bytes idx = ReadFile(folder.dir.File("t.idx"));
    const int32_t nextEnding = GetLe32(idx, 29);
    std::vector<std::string> log;
    bool sound = folder.Verify(log);
    // When the free page is ours it is taken and the file does not grow; otherwise it is left
    // alone and page 2 is appended.
    if (c.ours) {
      EXPECT_EQ(nextEnding, 2);  // the free page became the root
      EXPECT_TRUE(sound);
    } else {
      EXPECT_EQ(nextEnding, 3);  // a new page instead
      // Page 1 is still exactly as written.
      EXPECT_EQ(Bytes(idx.begin() + 25088, idx.begin() + 25088 + 512), freePage);
      EXPECT_FALSE(sound);
      EXPECT_TRUE(
          Logged(log, "Index file: free page chain: page 1 is not a free page of this engine"));
      // A repair rebuilds the index file with a chain of our own.
      TTable t(*folder.db, "t");
      // RepairTable(false) must succeed; afterwards Verify passes and the row is still there.
      EXPECT_TRUE(t.RepairTable(false));
      log.clear();
      EXPECT_TRUE(folder.Verify(log));
      EXPECT_EQ(folder.Select("SELECT Id FROM t"), (Rows{{"1"}}));
    }
  }
}

}  // namespace
}  // namespace kv
