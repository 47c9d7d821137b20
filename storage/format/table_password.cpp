#include "storage/format/table_password.h"

#include <nettle/blowfish.h>

#include "storage/format/blowfish_cbc_decrypt.h"

#include <cstring>

namespace kv {

TablePassword::TablePassword(std::string text)
    : text_(std::move(text)), digest_(Md5(text_)), ctx_(std::make_unique<blowfish_ctx>()) {
  // nettle reports a weak key through the return value but still sets the
  // schedule up; the file format gives us no choice of key, so it is used as is.
  (void)blowfish_set_key(ctx_.get(), digest_.size(), digest_.data());
}

TablePassword::~TablePassword() = default;

void TablePassword::EncryptBuffer(uint8_t* buf, size_t size) const {
  uint8_t chain[8] = {0};
  for (size_t off = 0; off + 8 <= size; off += 8) {
    for (int i = 0; i < 8; ++i) chain[i] ^= buf[off + i];
    blowfish_encrypt(ctx_.get(), 8, chain, chain);
    std::memcpy(buf + off, chain, 8);
  }
}

void TablePassword::DecryptBuffer(uint8_t* buf, size_t size) const {
  BlowfishCbcDecrypt(*ctx_, buf, size);
}

TMD5Digest TablePassword::CheckValue() const {
  TMD5Digest v = digest_;
  EncryptBuffer(v.data(), v.size());
  return v;
}

bool TablePassword::Matches(const TMD5Digest& storedCheckValue) const {
  TMD5Digest v = storedCheckValue;
  DecryptBuffer(v.data(), v.size());
  return v == digest_;
}

}  // namespace kv
