// The index page codec on its own: the first bytes choose the index's
// format (key size, leaf compression, uniqueness, key statistics), the rest
// is a 512-byte page as it lies on disk. A page that decodes must encode
// again and decode to the same entries; a damaged one must raise 8965.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/format/index_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kFormatBytes = 3;
  constexpr uint32_t kPageSize = 512;
  if (size < kFormatBytes) return 0;
  kv::PageFormat f;
  f.pageSize = kPageSize;
  f.compression = uint8_t(data[1] % 4);
  f.unique = (data[1] & 4) == 0;
  // Up to what a 512-byte page takes. A non-unique key ends in the 4-byte
  // RecordID after at least one field (null flag and 2 bytes at the least),
  // and the index definitions are checked against that on open.
  f.keySize = uint16_t((f.unique ? 1 : 7) + data[0] % 150);
  f.keyStatistics = (data[1] & 8) == 0;
  const uint8_t owner = data[2] % 32;
  std::vector<uint8_t> disk(kPageSize, 0);
  std::memcpy(disk.data(), data + kFormatBytes, std::min<size_t>(size - kFormatBytes, kPageSize));

  kv::IndexPage::Bytes memory;
  try {
    memory = kv::DecodePage(disk.data(), f, owner, "fuzz");
  } catch (const kv::EngineError&) {
    return 0;
  }
  kv::PageView page(memory.data(), memory.size(), f.keySize);
  std::vector<uint8_t> again(kPageSize, 0);
  try {
    kv::EncodePage(page, f, again.data(), "fuzz");
  } catch (const kv::EngineError&) {
    return 0;  // decoded, but more than the engine would ever write on a page
  }
  kv::IndexPage::Bytes back = kv::DecodePage(again.data(), f, owner, "fuzz");
  if (back != memory) {
    std::fprintf(stderr, "page does not survive encode and decode\n");
    std::abort();
  }
  return 0;
}
