/*
 * Copies a file's bytes through a 1 MiB buffer, either into a new file or into an existing one,
 * and syncs the result. The new-file form deletes its target again if the copy fails.
 */
#include "storage/maintenance/file_copy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"

namespace kv {

namespace {

void CopyBytes(File& in, File& out, const std::string& from) {
  std::vector<uint8_t> buf(1 << 20);
  const uint64_t size = in.Size();
  for (uint64_t at = 0; at < size;) {
    size_t n = in.ReadSome(at, buf.data(), size_t(std::min<uint64_t>(buf.size(), size - at)));
    if (n == 0) throw EngineError(err::kReadError, {from});
    out.WriteAt(at, buf.data(), n);
    at += n;
  }
  // This matters only when writing into an existing longer file: its tail past the source's size
  // is cut.
  if (out.Size() > size) out.Truncate(size);
  out.Sync();
}

}  // namespace

void CopyWholeFile(Env* env, const std::string& from, const std::string& to) {
  if (env->Exists(to)) env->Remove(to);
  auto in = env->Open(from, OpenMode::kReadOnly);
  auto out = env->Open(to, OpenMode::kCreateNew);
  try {
    CopyBytes(*in, *out, from);
  } catch (...) {
    // The copy is closed before it is removed.
    out.reset();
    try {
      env->Remove(to);
    } catch (const EngineError&) {
      // The copy's own failure is the one to report.
    }
    throw;
  }
}

void CopyContentInto(Env* env, const std::string& from, const std::string& to) {
  auto in = env->Open(from, OpenMode::kReadOnly);
  auto out = env->Open(to, OpenMode::kReadWrite);
  CopyBytes(*in, *out, from);
}

}  // namespace kv
