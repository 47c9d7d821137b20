/*
 * Builds, frames and reads the encrypted login buffer. EncodeLoginBuffer lays it out and encrypts
 * it, PackLogin sends it as a length value followed by a bytes value, and UnpackLogin requires the
 * two to agree before it decrypts and splits the buffer.
 */
#include "storage/remote/login_buffer.h"

#include "storage/format/table_password.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"

namespace kv::remote {

std::vector<uint8_t> EncodeLoginBuffer(const std::string& user, const std::string& password,
                                       const TablePassword& key) {
  std::string u = user.substr(0, 255), p = password.substr(0, 255);
  std::vector<uint8_t> buf;
  buf.push_back(uint8_t(u.size()));
  buf.insert(buf.end(), u.begin(), u.end());
  buf.push_back(uint8_t(p.size()));
  buf.insert(buf.end(), p.begin(), p.end());
  // Pads with zeros to a multiple of 8: user "ab" and password "xyz" take 1+2+1+3 = 7 bytes,
  // padded to 8.
  buf.resize((buf.size() + 7) & ~size_t(7), 0);
  key.EncryptBuffer(buf.data(), buf.size());
  return buf;
}

void PackLogin(PackWriter& w, const std::string& user, const std::string& password,
               const TablePassword& key) {
  std::vector<uint8_t> buf = EncodeLoginBuffer(user, password, key);
  w.PackU32(uint32_t(buf.size()));
  w.PackBytes(buf);
}

LoginCredentials UnpackLogin(PackReader& r, const TablePassword& key) {
  uint32_t size = r.UnpackU32();
  std::vector<uint8_t> buf = r.UnpackBytes();
  // The encoder never makes an empty buffer or a size that is not a multiple of 8, so either is
  // refused before decrypting.
  if (buf.size() != size || size % 8 != 0 || size == 0)
    throw ProtocolError("login buffer of the wrong size");
  key.DecryptBuffer(buf.data(), buf.size());
  LoginCredentials c;
  size_t at = 0;
  for (std::string* s : {&c.user, &c.password}) {
    // A length byte must be present and its string must fit in what is left. Padding after the
    // password is ignored.
    if (at >= buf.size() || buf[at] > buf.size() - at - 1)
      throw ProtocolError("login buffer runs past its end");
    s->assign(reinterpret_cast<const char*>(buf.data() + at + 1), buf[at]);
    at += 1 + buf[at];
  }
  return c;
}

}  // namespace kv::remote
