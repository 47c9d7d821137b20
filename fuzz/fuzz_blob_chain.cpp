// A blob file on its own: the input is the whole file (64-byte blocks, the
// header's counts and all). Every block is read as the head of a blob with
// the signature it carries, so chains of any shape are followed; then a
// blob is rewritten over the first chain and another freed, which walks
// and extends the free chain. Damage must raise an engine error.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "storage/engine/blob_file.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "test_dir.h"

namespace {
constexpr int32_t kBlockSize = 64;
constexpr int32_t kMaxHeads = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvtest::TestDir* dir = [] {
    if (!std::getenv("TMPDIR")) setenv("TMPDIR", "/dev/shm", 1);
    return new kvtest::TestDir;
  }();
  const std::string path = dir->File("t.blb");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  try {
    kv::BlobFile blob("fuzz", nullptr, kBlockSize);
    blob.Open(kv::Env::Default()->Open(path, kv::OpenMode::kReadWrite));
    const int32_t blocks = std::min(blob.BlockCount(), kMaxHeads);
    std::vector<uint8_t> out;
    for (int32_t n = 1; n <= blocks; ++n) {
      try {
        kv::TBlockHeader h = blob.ReadBlockHeader(n);
        blob.Read(n, h.Signature, uint8_t(n % 2 ? 0 : 6), out);
      } catch (const kv::EngineError&) {
      }
    }
    if (blocks >= 1) {
      const std::vector<uint8_t> content(300, 0x41);
      try {
        blob.Write(1, 77, 0, content.data(), content.size());
      } catch (const kv::EngineError&) {
      }
    }
    if (blocks >= 2) {
      try {
        // The chain's own signature, or another one, which must be refused.
        const int32_t signature = blocks % 2 ? blob.ReadBlockHeader(2).Signature : 77;
        blob.Free(2, signature);
      } catch (const kv::EngineError&) {
      }
    }
    blob.Flush();
  } catch (const kv::EngineError&) {
  }
  return 0;
}
