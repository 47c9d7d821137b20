/*
 * Holds the fixed default signature digest that file headers are checked against, and the one
 * EngineSettings object the whole process shares.
 */
#include "storage/engine/engine_settings.h"

namespace kv {

const TMD5Digest& EngineSettings::DefaultSignatureDigest() {
  static const TMD5Digest digest = {0x8a, 0xbe, 0x8e, 0x59, 0x23, 0x64, 0xcb, 0x40,
                                    0x3d, 0x71, 0xd2, 0xe3, 0xbc, 0x64, 0xd0, 0x01};
  return digest;
}

TMD5Digest EngineSettings::SignatureDigest() const {
  // An empty Signature keeps the fixed default digest; any other text is hashed with Md5, so equal
  // texts give equal digests.
  return Signature.empty() ? DefaultSignatureDigest() : Md5(Signature);
}

bool EngineSettings::AcceptsSignature(const TMD5Digest& digest) const {
  // The default digest is accepted even after a Signature is set.
  return digest == DefaultSignatureDigest() || digest == SignatureDigest();
}

EngineSettings& Engine() {
  static EngineSettings settings;
  return settings;
}

}  // namespace kv
