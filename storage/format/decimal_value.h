// DECIMAL's 34-byte packed value: byte 0 the number of digits, byte 1 the
// sign (bit 7) and the number of decimal places (bits 0-5), then 32 bytes of
// digits, two per byte, high nibble first, most significant digit first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

constexpr size_t kDecimalSize = 34;

// Text such as "-123.45"; the value is stored with exactly `places` places,
// rounding half away from zero. Returns false for text that is not a number.
bool EncodeDecimal(std::string_view text, int places, uint8_t* out);
std::string DecodeDecimalText(const uint8_t* in);
double DecodeDecimal(const uint8_t* in);

}  // namespace kv
