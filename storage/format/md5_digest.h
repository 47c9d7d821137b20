// MD5 digests (nettle): the engine signature, password digests and record hashes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest Md5(const void* data, size_t size);
inline TMD5Digest Md5(std::string_view s) { return Md5(s.data(), s.size()); }

}  // namespace kv
