// Salted password hashes for the server's users: PBKDF2-HMAC-SHA256
// (nettle) with a random 16-byte salt, stored as
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", so the configuration
// never holds a password in the clear.
#pragma once

#include <string>

namespace kv::server {

constexpr unsigned kDefaultHashIterations = 100000;

std::string HashPassword(const std::string& password, unsigned iterations = kDefaultHashIterations);
// False for a wrong password and for a hash not in the form above.
bool VerifyPassword(const std::string& password, const std::string& hash);

}  // namespace kv::server
