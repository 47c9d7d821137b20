// DECIMAL's 34-byte packed value: byte 0 the number of digits (the
// precision), byte 1 the sign (bit 7) and the number of decimal places
// (bits 0-5), then 32 bytes of digits, two per byte, high nibble first, most
// significant digit first. The value is the digits read as an integer times
// 10^-places, so places may exceed the precision: one digit 5 with two
// places is 0.05. Other writers store such values; we read them by that
// rule, and write at least places + 1 digits ourselves (0.05 as 0, 0, 5).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

constexpr size_t kDecimalSize = 34;
constexpr int kMaxDecimalDigits = 64;  // what the 32 digit bytes hold
constexpr int kMaxDecimalPlaces = 63;  // what bits 0-5 of byte 1 hold

// Each stores the value with exactly `places` places, rounding half away from
// zero, and returns false when it cannot: text that is not a number (digits
// with an optional sign, point and exponent), a value that is not finite, or
// more than 64 digits. `out` is unspecified then.
bool EncodeDecimal(std::string_view text, int places, uint8_t* out);
// From the shortest decimal form that reads back as v, so 0.1 stores 0.1
// and 0.00005 with five places stores 0.00005.
bool EncodeDecimal(double v, int places, uint8_t* out);
bool EncodeDecimal(int64_t v, int places, uint8_t* out);

// "-123.45": at least one integer digit, exactly `places` decimals, no sign
// for zero.
std::string DecodeDecimalText(const uint8_t* in);
double DecodeDecimal(const uint8_t* in);

}  // namespace kv
