// A table password: its text, MD5 digest and the Blowfish key schedule made
// from that digest. Every encrypted buffer of a table (field definitions,
// records, index header/definitions/pages, blob header/blocks) goes through
// EncryptBuffer/DecryptBuffer: CBC from a zero IV, restarted per buffer, whole
// 8-byte blocks only, so a trailing partial block stays plain.
#pragma once

#include <memory>
#include <string>

#include "storage/format/md5_digest.h"

struct blowfish_ctx;

namespace kv {

class TablePassword {
 public:
  explicit TablePassword(std::string text);
  ~TablePassword();
  TablePassword(const TablePassword&) = delete;
  TablePassword& operator=(const TablePassword&) = delete;

  const std::string& Text() const { return text_; }
  const TMD5Digest& Digest() const { return digest_; }

  void EncryptBuffer(uint8_t* buf, size_t size) const;
  void DecryptBuffer(uint8_t* buf, size_t size) const;

  // The header's check value: the digest encrypted with this password's key.
  TMD5Digest CheckValue() const;
  // True when decrypting the stored check value gives this password's digest.
  bool Matches(const TMD5Digest& storedCheckValue) const;

 private:
  std::string text_;
  TMD5Digest digest_;
  std::unique_ptr<blowfish_ctx> ctx_;
};

}  // namespace kv
