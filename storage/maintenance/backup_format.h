// The layout of a database backup file: several tables' files in one file,
// each stored as it is on disk (encrypted tables stay encrypted) or as one
// zlib stream. Little-endian numbers; strings are length-prefixed.
//
//   +----------------------+
//   | TBackupHeader  (128) |
//   +----------------------+  once per table, TableCount times:
//   | TBackupTable    (72) |
//   |   TBackupFile   (32) |  once per file of the table (FileCount):
//   |   stored bytes       |    StoredSize bytes
//   +----------------------+
//   | TBackupTrailer  (16) |
//   +----------------------+
//
// TBackupHeader (128 bytes):
//   Offset Size  Field        Meaning
//   0      8     Magic        "KVBACKUP"
//   8      2     Version      1
//   10     1     Compression  zlib level 0-9 used for every file; 0 = stored as is
//   11     1     -            zero
//   12     4     TableCount   number of TBackupTable entries
//   16     8     Created      seconds since 1970-01-01 UTC when the backup began
//   24     101   Description  length-prefixed, at most 100 characters
//   125    3     -            zero
//
// TBackupTable (72 bytes):
//   0      4     Magic        "KVTB"
//   4      61    TableName    length-prefixed, at most 60 characters
//   65     1     FileCount    2 (data, index) or 3 (with the blob file)
//   66     6     -            zero
//
// TBackupFile (32 bytes):
//   0      1     Kind         0 data file, 1 index file, 2 blob file
//   1      3     -            zero
//   4      4     Crc32        CRC-32 (zlib) of the file's original bytes
//   8      8     OriginalSize bytes of the file in the table folder
//   16     8     StoredSize   bytes that follow this entry
//   24     8     -            zero
//
// TBackupTrailer (16 bytes):
//   0      8     Magic        "KVBKEND\0"
//   8      8     BodySize     bytes from the end of TBackupHeader to this trailer
//
// The trailer marks a backup that was written to the end: a file cut short
// anywhere lacks it, and a file of other content fails the magic numbers.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

constexpr size_t kBackupHeaderSize = 128;
constexpr size_t kBackupTableSize = 72;
constexpr size_t kBackupFileSize = 32;
constexpr size_t kBackupTrailerSize = 16;
constexpr uint16_t kBackupVersion = 1;

enum class BackupFileKind : uint8_t { kData = 0, kIndex = 1, kBlob = 2 };

struct TBackupHeader {
  uint16_t Version = kBackupVersion;
  uint8_t Compression = 0;
  uint32_t TableCount = 0;
  int64_t Created = 0;
  std::string Description;

  void EncodeTo(uint8_t* out) const;
  // False when the magic is not there.
  static bool DecodeFrom(const uint8_t* in, TBackupHeader& out);
};

struct TBackupTable {
  std::string TableName;
  uint8_t FileCount = 0;

  void EncodeTo(uint8_t* out) const;
  static bool DecodeFrom(const uint8_t* in, TBackupTable& out);
};

struct TBackupFile {
  uint8_t Kind = 0;
  uint32_t Crc32 = 0;
  uint64_t OriginalSize = 0;
  uint64_t StoredSize = 0;

  void EncodeTo(uint8_t* out) const;
  static TBackupFile DecodeFrom(const uint8_t* in);
};

struct TBackupTrailer {
  uint64_t BodySize = 0;

  void EncodeTo(uint8_t* out) const;
  static bool DecodeFrom(const uint8_t* in, TBackupTrailer& out);
};

}  // namespace kv
