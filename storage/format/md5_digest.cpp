/*
 * Computes the 16-byte MD5 digest of a byte range in a single pass with nettle.
 */
#include "storage/format/md5_digest.h"

#include <nettle/md5.h>

namespace kv {

TMD5Digest Md5(const void* data, size_t size) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, size, static_cast<const uint8_t*>(data));
  TMD5Digest out;
  md5_digest(&ctx, out.size(), out.data());
  return out;
}

}  // namespace kv
