// TDataHeader: the first 512 bytes of a table's data file, never encrypted,
// so the Encrypted flag and the password check value can be read before any
// password is known.
//
//   Offset Size  Field
//   0      4     UpdateStamp        change counter, +1 on every header write
//   4      4     EmptySpace1        zero
//   8      1     VersionNum         6
//   9      16    FileSignature      MD5 of the engine signature
//   25     4     NextFreeRecord     head of the deleted-record chain, 0 = empty
//   29     4     NextEndingRecord   physical record slots + 1
//   33     4     LastRecordID       last RecordID handed out
//   37     4     LastAutoIncID      last AUTOINC value handed out
//   41     4     RecordCount        active records
//   45     2     RecordLength       bytes per record, multiple of 8
//   47     2     FieldCount         field definitions following the header
//   49     2     BlobFieldCount     fields of type BLOB
//   51     4     BlobBlockSize      blob file block size
//   55     4     LastBlobSignature  last blob signature handed out
//   59     4     IndexPageSize      index file page size
//   63     8     LastUpdated        day-count date-time - 693594.0
//   71     101   Description        length-prefixed, at most 100 characters
//   172    1     Encrypted          1 = password protected
//   173    16    Digest             password digest encrypted with its own key
//   189    4     LocaleID           0 = default locale
//   193    2     UserMajorVersion
//   195    2     UserMinorVersion
//   197    1     IsDirty            modified flag as written; ignored on read
//   198    314   EmptySpace2        zero
#pragma once

#include <cstdint>
#include <string>

#include "storage/format/md5_digest.h"

namespace kv {

constexpr size_t kDataHeaderSize = 512;
constexpr uint8_t kCurrentVersion = 6;

struct TDataHeader {
  int32_t UpdateStamp = 0;
  uint8_t VersionNum = kCurrentVersion;
  TMD5Digest FileSignature{};
  int32_t NextFreeRecord = 0;
  int32_t NextEndingRecord = 1;
  int32_t LastRecordID = 0;
  int32_t LastAutoIncID = 0;
  int32_t RecordCount = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  int32_t BlobBlockSize = 0;
  int32_t LastBlobSignature = 0;
  int32_t IndexPageSize = 0;
  // As stored: the day-count date-time (days since 1899-12-30) minus
  // 693594.0; add kDelphiEpochDay back to get the date-time.
  double LastUpdated = 0;
  std::string Description;
  uint8_t Encrypted = 0;
  TMD5Digest Digest{};
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  uint8_t IsDirty = 0;

  void EncodeTo(uint8_t* out) const;
  static TDataHeader DecodeFrom(const uint8_t* in);
};

}  // namespace kv
