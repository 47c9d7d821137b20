/*
 * Makes and checks the salted PBKDF2-HMAC-SHA256 strings that users' passwords are stored as.
 * HashPassword draws a fresh 16-byte salt from getrandom, derives a 32-byte key, and joins the
 * scheme, the iteration count, the hex salt and the hex key with '$'. VerifyPassword splits such a
 * string at its first three '$' and rejects any part that is out of form. It then derives again
 * with the stored salt and count and compares the two keys over their full length.
 */
#include "server/password_hash.h"

#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kv::server {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;
// More rounds than this only slows a login to a crawl; a hash asking for
// them is not one we wrote.
constexpr unsigned long kMaxIterations = 10000000;

// Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7", so the text is
// always twice the byte count.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Only lowercase digits in pairs are accepted, so an odd length or an uppercase or other character
// returns false, possibly with out half filled; an empty string yields an empty vector and true.
bool FromHex(const std::string& s, std::vector<uint8_t>& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    int v = 0;
    for (char c : {s[i], s[i + 1]}) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out.push_back(uint8_t(v));
  }
  return true;
}

std::vector<uint8_t> Derive(const std::string& password, const std::vector<uint8_t>& salt,
                            unsigned iterations) {
  // The key is always kHashSize bytes, whatever the salt length.
  std::vector<uint8_t> out(kHashSize);
  pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()), iterations,
                     salt.size(), salt.data(), out.size(), out.data());
  return out;
}

}  // namespace

std::string HashPassword(const std::string& password, unsigned iterations) {
  std::vector<uint8_t> salt(kSaltSize);
  // getrandom may return fewer bytes or -1; anything short of all 16 throws, so no hash is made
  // without a full random salt.
  if (::getrandom(salt.data(), salt.size(), 0) != ssize_t(salt.size()))
    throw std::runtime_error("no random bytes for a salt");
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Hex(salt) + "$" +
         Hex(Derive(password, salt, iterations));
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  size_t a = hash.find('$');
  // Each search starts past the previous '$', and npos carries through, so one missing separator
  // leaves c at npos and the check below fails.
  size_t b = a == std::string::npos ? a : hash.find('$', a + 1);
  size_t c = b == std::string::npos ? b : hash.find('$', b + 1);
  if (c == std::string::npos || hash.substr(0, a) != kScheme) return false;
  std::string rounds = hash.substr(a + 1, b - a - 1);
  // At most 8 digits keeps the value at or below 99,999,999, so stoul cannot throw here; counts
  // above kMaxIterations are refused just after.
  if (rounds.empty() || rounds.size() > 8 || rounds.find_first_not_of("0123456789") != rounds.npos)
    return false;
  unsigned long iterations = std::stoul(rounds);
  std::vector<uint8_t> salt, expected;
  if (iterations == 0 || iterations > kMaxIterations ||
      !FromHex(hash.substr(b + 1, c - b - 1), salt) || !FromHex(hash.substr(c + 1), expected) ||
      expected.size() != kHashSize)
    return false;
  std::vector<uint8_t> got = Derive(password, salt, unsigned(iterations));
  // Compared in full whatever differs first, so the time says nothing.
  uint8_t diff = 0;
  // got has kHashSize bytes and expected was checked to the same size, so both indexes stay in
  // range; diff collects every differing bit.
  for (size_t i = 0; i < got.size(); ++i) diff |= uint8_t(got[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace kv::server
