/*
 * Converts the data file header between TDataHeader and its little-endian bytes, field by field at
 * fixed offsets, with the same offsets on both sides. Integers use the little-endian helpers,
 * LastUpdated its raw double bits, and the description a length-prefixed slot.
 */
#include "storage/format/data_header.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

void TDataHeader::EncodeTo(uint8_t* p) const {
  // Zeroing first keeps bytes 4..7 and everything past offset 197 zero, as no field covers them.
  std::memset(p, 0, kDataHeaderSize);
  PutI32(p + 0, UpdateStamp);
  PutU8(p + 8, VersionNum);
  std::memcpy(p + 9, FileSignature.data(), 16);
  PutI32(p + 25, NextFreeRecord);
  PutI32(p + 29, NextEndingRecord);
  PutI32(p + 33, LastRecordID);
  PutI32(p + 37, LastAutoIncID);
  PutI32(p + 41, RecordCount);
  PutU16(p + 45, RecordLength);
  PutU16(p + 47, FieldCount);
  PutU16(p + 49, BlobFieldCount);
  PutI32(p + 51, BlobBlockSize);
  PutI32(p + 55, LastBlobSignature);
  PutI32(p + 59, IndexPageSize);
  PutF64(p + 63, LastUpdated);
  // Occupies 71..171: a length byte and 100 characters; a longer description is cut to 100.
  PutPString(p + 71, 100, Description);
  PutU8(p + 172, Encrypted);
  std::memcpy(p + 173, Digest.data(), 16);
  PutI32(p + 189, LocaleID);
  PutU16(p + 193, UserMajorVersion);
  PutU16(p + 195, UserMinorVersion);
  PutU8(p + 197, IsDirty);
}

TDataHeader TDataHeader::DecodeFrom(const uint8_t* p) {
  TDataHeader h;
  h.UpdateStamp = GetI32(p + 0);
  h.VersionNum = GetU8(p + 8);
  std::memcpy(h.FileSignature.data(), p + 9, 16);
  h.NextFreeRecord = GetI32(p + 25);
  h.NextEndingRecord = GetI32(p + 29);
  h.LastRecordID = GetI32(p + 33);
  h.LastAutoIncID = GetI32(p + 37);
  h.RecordCount = GetI32(p + 41);
  h.RecordLength = GetU16(p + 45);
  h.FieldCount = GetU16(p + 47);
  h.BlobFieldCount = GetU16(p + 49);
  h.BlobBlockSize = GetI32(p + 51);
  h.LastBlobSignature = GetI32(p + 55);
  h.IndexPageSize = GetI32(p + 59);
  h.LastUpdated = GetF64(p + 63);
  // A damaged length byte above 100 is clamped, so the read stays inside the slot.
  h.Description = GetPString(p + 71, 100);
  h.Encrypted = GetU8(p + 172);
  std::memcpy(h.Digest.data(), p + 173, 16);
  h.LocaleID = GetI32(p + 189);
  h.UserMajorVersion = GetU16(p + 193);
  h.UserMinorVersion = GetU16(p + 195);
  h.IsDirty = GetU8(p + 197);
  return h;
}

}  // namespace kv
