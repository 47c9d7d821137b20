// Names of the files a journal or a swap marker records: kept without their
// folder, and read back as outside input, so a name is taken only when it
// names a file of that folder and nothing else.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find("..") != std::string_view::npos)
    return false;
  for (char c : name)
    if (c == '/' || c == '\\' || uint8_t(c) < 32) return false;
  return true;
}

// The CRC-32 that guards every entry of those files.
inline uint32_t Crc(const uint8_t* p, size_t n) {
  return uint32_t(crc32(crc32(0, nullptr, 0), p, uInt(n)));
}

}  // namespace kv
