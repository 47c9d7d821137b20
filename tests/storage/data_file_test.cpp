// The data file read from bytes laid out by hand from the format tables,
// and the record rules that a round trip alone would not catch.
#include "storage/engine/data_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage/engine/engine_error.h"
#include "storage/engine/engine_settings.h"
#include "storage/format/record_codec.h"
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

// A tiny independent writer: little-endian numbers at fixed offsets.

// Table "t": Id INTEGER, Name VARCHAR(9); record length 48 with the null
// flags at 25 and 30; two records: (7, "Haarlem") and (-1, NULL).
std::vector<uint8_t> HandMadeTable(const TablePassword* pw) {
  // The buffer holds the 512-byte header, two 768-byte field definitions and two 48-byte records,
  // 2144 bytes in all; any byte not set below stays zero.
  std::vector<uint8_t> file(512 + 2 * 768 + 2 * 48, 0);
  const uint8_t sig[16] = {0x8a, 0xbe, 0x8e, 0x59, 0x23, 0x64, 0xcb, 0x40,
                           0x3d, 0x71, 0xd2, 0xe3, 0xbc, 0x64, 0xd0, 0x01};
  // Byte 8 is the version: 6 here, while the next test expects 5 to be refused as a wrong version
  // and 7 as not valid.
  file[8] = 6;
  // The 16 bytes from offset 9 are the signature; zeroing the first of them makes the file not
  // valid in the next test.
  std::memcpy(file.data() + 9, sig, 16);
  Le32(file, 29, 3);   // NextEndingRecord
  Le32(file, 33, 2);   // LastRecordID
  Le32(file, 41, 2);   // RecordCount
  Le16(file, 45, 48);  // RecordLength
  Le16(file, 47, 2);   // FieldCount
  // Offset 59 gets the value that the other fixture writer stores there as the index page size.
  Le32(file, 59, 4096);
  // The header bytes are never encrypted; an encrypted file differs only by byte 172 and the
  // password's check value at 173.
  if (pw) {
    file[172] = 1;
    auto check = pw->CheckValue();
    std::memcpy(file.data() + 173, check.data(), 16);
  }
  // Writes one 768-byte definition at `at`: field number, length-prefixed name, type at 164,
  // Length at 166, DataSize at 169 and the null-flag offset at 172.
  auto def = [&](size_t at, uint16_t num, const std::string& name, uint8_t type, uint16_t len, uint16_t size,
                 uint16_t offset) {
    Le16(file, at + 0, num);
    PStr(file, at + 2, name);
    file[at + 164] = type;
    Le16(file, at + 166, len);
    Le16(file, at + 169, size);
    Le16(file, at + 172, offset);
  };
  // Id has its flag at 25 and its value in 26 to 29; Name has its flag at 30 and its 10 bytes in
  // 31 to 40, so 41 rounded up to a multiple of 8 gives the record length 48.
  def(512, 1, "Id", 6, 0, 4, 25);
  def(512 + 768, 2, "Name", 1, 9, 10, 30);
  // Both definitions are encrypted as one 1536-byte run.
  if (pw) pw->EncryptBuffer(file.data() + 512, 2 * 768);
  size_t r1 = 512 + 2 * 768, r2 = r1 + 48;
  // Records count from 1; offsets 1 and 5 carry the same number, as RecordNo and RecordID do in
  // the other fixture writer.
  Le32(file, r1 + 1, 1);
  Le32(file, r1 + 5, 1);
  file[r1 + 25] = 1;
  Le32(file, r1 + 26, 7);
  // Name's null flag, then its seven characters; the last three of its 10 bytes stay zero.
  file[r1 + 30] = 1;
  std::memcpy(file.data() + r1 + 31, "Haarlem", 7);
  Le32(file, r2 + 1, 2);
  Le32(file, r2 + 5, 2);
  file[r2 + 25] = 1;
  // 0xFFFFFFFF reads back as -1; Name's flag at r2 + 30 stays 0, so that field is null.
  Le32(file, r2 + 26, 0xFFFFFFFF);
  // Each record is encrypted on its own, after its plain bytes are in place.
  if (pw) {
    pw->EncryptBuffer(file.data() + r1, 48);
    pw->EncryptBuffer(file.data() + r2, 48);
  }
  return file;
}

// Returns the still-open file, which OpenHeader then takes over; because it is created new, each
// call below is given its own file name.
std::unique_ptr<File> WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  auto f = Env::Default()->Open(path, OpenMode::kCreateNew);
  f->WriteAt(0, bytes.data(), bytes.size());
  return f;
}

TEST(DataFileTest, ReadsHandMadeFilesPlainAndEncrypted) {
  kvtest::TestDir dir;
  // Shared because LoadDefinitions takes a shared pointer; the same object is then used both to
  // check the password and to decrypt.
  auto password = std::make_shared<TablePassword>("plovendask");
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    DataFile data("t");
    // The calls run in the order OpenHeader, Encrypted and the password checks, LoadDefinitions
    // with the key, and CheckHeader, and only then are records read.
    data.OpenHeader(WriteFile(dir.File(encrypted ? "e.dat" : "p.dat"), HandMadeTable(encrypted ? password.get() : nullptr)));
    ASSERT_EQ(data.Encrypted(), encrypted);
    if (encrypted) {
      EXPECT_FALSE(data.PasswordMatches(TablePassword("wrong")));
      ASSERT_TRUE(data.PasswordMatches(*password));
    }
    data.LoadDefinitions(encrypted ? password : nullptr);
    data.CheckHeader();
    ASSERT_EQ(data.Fields().size(), 2u);
    EXPECT_EQ(data.Fields()[1].FieldName, "Name");
    std::vector<uint8_t> rec(48);
    // Records are read by the 1-based numbers written at offsets 1 and 5.
    data.ReadRecord(1, rec.data());
    EXPECT_EQ(GetFieldInt(data.Fields()[0], rec.data()), 7);
    EXPECT_EQ(GetFieldText(data.Fields()[1], rec.data()), "Haarlem");
    data.ReadRecord(2, rec.data());
    EXPECT_EQ(GetFieldInt(data.Fields()[0], rec.data()), -1);
    EXPECT_TRUE(FieldIsNull(data.Fields()[1], rec.data()));
  }
}

TEST(DataFileTest, RefusesWrongVersionSignatureAndFieldCount) {
  kvtest::TestDir dir;
  struct Case {
    size_t offset;
    uint8_t value;
    uint32_t code;
  } cases[] = {{8, 5, err::kWrongVersion}, {8, 7, err::kNotValid}, {9, 0x00, err::kNotValid}, {48, 0x05, err::kHeaderCorrupt}};
  // Numbers the files c0 to c3, one per case.
  int i = 0;
  for (auto c : cases) {
    auto bytes = HandMadeTable(nullptr);
    bytes[c.offset] = c.value;
    DataFile data("t");
    try {
      data.OpenHeader(WriteFile(dir.File("c" + std::to_string(i++) + ".dat"), bytes));
      data.LoadDefinitions(nullptr);
      // Reached only when both calls accept the damaged byte.
      ADD_FAILURE() << "opened with byte " << c.offset << " = " << int(c.value);
    } catch (const EngineError& e) {
      EXPECT_EQ(e.Code(), c.code) << "offset " << c.offset;
    }
  }
  // A slot count of INT32_MIN is refused like any other wrong one.
  auto bytes = HandMadeTable(nullptr);
  // NextEndingRecord at 29 becomes 00 00 00 80, little-endian 0x80000000.
  bytes[29] = bytes[30] = bytes[31] = 0;
  bytes[32] = 0x80;
  DataFile data("t");
  try {
    data.OpenHeader(WriteFile(dir.File("slots.dat"), bytes));
    data.LoadDefinitions(nullptr);
    ADD_FAILURE() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.Code(), err::kHeaderCorrupt);
  }
}

TEST(DataFileTest, CreateLaysOutFieldsAndReusesFreedSlots) {
  kvtest::TestDir dir;
  DataFile data("t");
  std::vector<TFieldDefinition> fields(2);
  fields[0].FieldName = "Id";
  fields[0].DataType = ftInteger;
  fields[1].FieldName = "Name";
  fields[1].DataType = ftString;
  fields[1].Length = 9;
  // Create works out the same layout as the hand-made table: Id's flag at 25, Name's at 30 with
  // DataSize Length + 1 = 10, and a record length of 48.
  data.Create(Env::Default()->Open(dir.File("t.dat"), OpenMode::kCreateNew), TDataHeader{}, fields, nullptr);
  EXPECT_EQ(data.RecordLength(), 48u);
  EXPECT_EQ(data.Fields()[0].Offset, 25);
  EXPECT_EQ(data.Fields()[1].Offset, 30);
  EXPECT_EQ(data.Fields()[1].DataSize, 10);
  // Right after Create the file holds the header and the two definitions but no records.
  EXPECT_EQ(data.GetFile().Size(), 512u + 2 * 768u);

  // Five new records take slots 1 to 5, which leaves NextEndingRecord at 6; the test sets
  // RecordCount itself.
  for (int i = 0; i < 5; ++i) data.AllocateRecord();
  data.MutableHeader().RecordCount = 5;
  // Freeing slot 3 makes it the head of the free chain and marks its status byte as deleted.
  data.FreeRecord(3);
  EXPECT_EQ(data.Header().NextFreeRecord, 3);
  std::vector<uint8_t> rec(48);
  data.ReadRecord(3, rec.data());
  EXPECT_EQ(rec[0], kRecordDeleted);
  // The freed slot is handed out again before the file grows, so NextEndingRecord stays 6 and the
  // chain is back to 0.
  EXPECT_EQ(data.AllocateRecord(), 3u);
  EXPECT_EQ(data.Header().NextEndingRecord, 6);
  EXPECT_EQ(data.Header().NextFreeRecord, 0);
  data.Flush();
  // Flush writes the five slots: 512 + 1536 + 5 * 48 = 2288 bytes.
  EXPECT_EQ(data.GetFile().Size(), 512u + 2 * 768u + 5 * 48u);
}

TEST(RecordCodecTest, StringRules) {
  std::vector<TFieldDefinition> fields(3);
  fields[0].FieldName = "V";
  fields[0].DataType = ftString;
  fields[0].Length = 5;
  fields[1] = fields[0];
  fields[1].FieldName = "C";
  fields[1].SubType = fstFixedChar;
  fields[2] = fields[0];
  fields[2].FieldName = "U";
  fields[2].CharCase = fcUpperCase;
  fields[2].Length = 20;
  // LayoutFields returns the record length; the three fields share one buffer, and each write
  // touches its own field only.
  uint32_t len = LayoutFields(fields);
  std::vector<uint8_t> rec(len);
  // A variable string loses its trailing blanks when read back.
  PutFieldText(fields[0], rec.data(), "ab   ");
  EXPECT_EQ(GetFieldText(fields[0], rec.data()), "ab");
  PutFieldText(fields[1], rec.data(), "ab   ");
  // A fixed-char field keeps them.
  EXPECT_EQ(GetFieldText(fields[1], rec.data()), "ab   ");
  // All blanks or nothing at all stores a null.
  PutFieldText(fields[0], rec.data(), "   ");
  EXPECT_TRUE(FieldIsNull(fields[0], rec.data()));
  PutFieldText(fields[0], rec.data(), "");
  EXPECT_TRUE(FieldIsNull(fields[0], rec.data()));
  // Text beyond Length 5 is cut.
  PutFieldText(fields[0], rec.data(), "toolongtext");
  EXPECT_EQ(GetFieldText(fields[0], rec.data()), "toolo");
  // Upper case also applies to the Windows-1252 letter 0xE9, giving 0xC9, and the trailing blank
  // is dropped.
  PutFieldText(fields[2], rec.data(), "caf\xe9 ");
  EXPECT_EQ(GetFieldText(fields[2], rec.data()), "CAF\xc9");
}

// WIDECHAR stores UTF-16LE units, which other readers take as Unicode: the
// engine's Windows-1252 bytes go in as their Unicode characters.
TEST(RecordCodecTest, WideCharStoresWindows1252AsUnicode) {
  std::vector<TFieldDefinition> fields(1);
  fields[0].FieldName = "W";
  fields[0].DataType = ftString;
  fields[0].SubType = fstWideChar;
  fields[0].Length = 6;
  std::vector<uint8_t> rec(LayoutFields(fields));
  // The units start one byte after the field's null flag.
  uint8_t* units = rec.data() + fields[0].Offset + 1;
  auto stored = [&](size_t n) { return std::vector<uint8_t>(units, units + 2 * n); };

  // Euro sign, the undefined 0x81 (kept as U+0081), s with caron, e acute.
  PutFieldText(fields[0], rec.data(), "\x80\x81\x9a\xe9");
  // 0x80 becomes U+20AC, 0x81 stays U+0081, 0x9A becomes U+0161 and 0xE9 becomes U+00E9, each
  // stored low byte first.
  EXPECT_EQ(stored(4), (std::vector<uint8_t>{0xAC, 0x20, 0x81, 0x00, 0x61, 0x01, 0xE9, 0x00}));
  EXPECT_EQ(GetFieldText(fields[0], rec.data()), "\x80\x81\x9a\xe9");

  // Units written by another program: U+20AC and U+0178 have a Windows-1252
  // form; U+0080 (how tables written before stored 0x80) reads as that byte;
  // CJK and a surrogate pair (one character) do not.
  const uint8_t written[] = {0xAC, 0x20, 0x78, 0x01, 0x80, 0x00, 0x2D,
                             0x4E, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00};
  // Only the first six units are copied, which fills Length 6; the final zero pair is left out.
  std::memcpy(units, written, sizeof written - 2);
  // The flag is set by hand so that the copied units read as a value.
  rec[fields[0].Offset] = 1;
  // U+20AC gives 0x80, U+0178 gives 0x9F, U+0080 gives 0x80, the CJK unit gives '?' and the
  // surrogate pair gives a single '?'.
  EXPECT_EQ(GetFieldText(fields[0], rec.data()), "\x80\x9f\x80??");
}

}  // namespace
}  // namespace kv
