// The credentials of a login request (20): one length byte and the user
// name, one length byte and the password (each at most 255 characters),
// zero-padded to a multiple of 8 and encrypted with the connection key,
// whether or not the connection itself is encrypted. The request packs the
// buffer's length as a 4-byte value, then the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
class TablePassword;
}

namespace kv::remote {

class PackReader;
class PackWriter;

// Longer names and passwords are cut to 255 characters, as the length
// byte cannot say more.
std::vector<uint8_t> EncodeLoginBuffer(const std::string& user, const std::string& password,
                                       const TablePassword& key);
void PackLogin(PackWriter& w, const std::string& user, const std::string& password,
               const TablePassword& key);

struct LoginCredentials {
  std::string user;
  std::string password;
};
// Reads what PackLogin wrote; ProtocolError when the buffer is malformed.
LoginCredentials UnpackLogin(PackReader& r, const TablePassword& key);

}  // namespace kv::remote
