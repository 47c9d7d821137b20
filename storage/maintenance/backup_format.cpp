/*
 * Encodes and decodes the four fixed-size backup records to and from raw buffers, using the byte
 * helpers for little-endian numbers and length-prefixed strings. Each EncodeTo except the
 * trailer's zero-fills its whole record first, so padding bytes are always zero. The trailer fills
 * all 16 of its bytes itself. Each DecodeFrom that has a magic refuses the buffer before reading
 * any field. TBackupFile has no magic and always decodes, so ReadContents checks its Kind instead.
 */
#include "storage/maintenance/backup_format.h"

#include <cstring>

#include "storage/format/byte_io.h"

namespace kv {

namespace {
constexpr char kHeaderMagic[8] = {'K', 'V', 'B', 'A', 'C', 'K', 'U', 'P'};
constexpr char kTableMagic[4] = {'K', 'V', 'T', 'B'};
constexpr char kTrailerMagic[8] = {'K', 'V', 'B', 'K', 'E', 'N', 'D', '\0'};
}  // namespace

void TBackupHeader::EncodeTo(uint8_t* out) const {
  std::memset(out, 0, kBackupHeaderSize);
  std::memcpy(out, kHeaderMagic, 8);
  PutU16(out + 8, Version);
  PutU8(out + 10, Compression);
  PutU32(out + 12, TableCount);
  PutI64(out + 16, Created);
  PutPString(out + 24, 100, Description);
}

bool TBackupHeader::DecodeFrom(const uint8_t* in, TBackupHeader& out) {
  if (std::memcmp(in, kHeaderMagic, 8) != 0) return false;
  out.Version = GetU16(in + 8);
  out.Compression = GetU8(in + 10);
  out.TableCount = GetU32(in + 12);
  out.Created = GetI64(in + 16);
  out.Description = GetPString(in + 24, 100);
  return true;
}

void TBackupTable::EncodeTo(uint8_t* out) const {
  std::memset(out, 0, kBackupTableSize);
  std::memcpy(out, kTableMagic, 4);
  PutPString(out + 4, 60, TableName);
  // FileCount follows the 61-byte name field at offset 4 (one length byte plus 60), so it lands at
  // 65.
  PutU8(out + 65, FileCount);
}

bool TBackupTable::DecodeFrom(const uint8_t* in, TBackupTable& out) {
  if (std::memcmp(in, kTableMagic, 4) != 0) return false;
  out.TableName = GetPString(in + 4, 60);
  out.FileCount = GetU8(in + 65);
  return true;
}

void TBackupFile::EncodeTo(uint8_t* out) const {
  std::memset(out, 0, kBackupFileSize);
  PutU8(out, Kind);
  PutU32(out + 4, Crc32);
  PutU64(out + 8, OriginalSize);
  PutU64(out + 16, StoredSize);
}

TBackupFile TBackupFile::DecodeFrom(const uint8_t* in) {
  TBackupFile f;
  f.Kind = GetU8(in);
  f.Crc32 = GetU32(in + 4);
  f.OriginalSize = GetU64(in + 8);
  f.StoredSize = GetU64(in + 16);
  return f;
}

void TBackupTrailer::EncodeTo(uint8_t* out) const {
  std::memcpy(out, kTrailerMagic, 8);
  PutU64(out + 8, BodySize);
}

bool TBackupTrailer::DecodeFrom(const uint8_t* in, TBackupTrailer& out) {
  if (std::memcmp(in, kTrailerMagic, 8) != 0) return false;
  out.BodySize = GetU64(in + 8);
  return true;
}

}  // namespace kv
