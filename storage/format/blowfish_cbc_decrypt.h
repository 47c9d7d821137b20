// Blowfish-CBC decryption of one table buffer (zero IV, whole 8-byte blocks
// only), on the key schedule nettle made. Decryption, unlike encryption, does
// not depend on the block before's result, so several blocks go through the
// rounds side by side: every scan of an encrypted table runs through here, and
// one block at a time leaves most of the processor waiting on S-box loads.
#pragma once

#include <cstddef>
#include <cstdint>

struct blowfish_ctx;

namespace kv {

void BlowfishCbcDecrypt(const blowfish_ctx& key, uint8_t* buf, size_t size);

}  // namespace kv
