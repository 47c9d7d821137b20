// Locale 0 case mapping: the single-byte Windows-1252 mapping, accented
// letters included (0xE9 <-> 0xC9, 0x9A <-> 0x8A). Text stays in bytes.
// The format says only "the platform's single-byte case mapping"; ours is
// that of the Dutch Windows systems the tables come from, so NOCASE keys,
// UPPER and LOWER agree with what those systems wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

uint8_t UpperByte(uint8_t c);
uint8_t LowerByte(uint8_t c);
std::string UpperText(std::string_view s);
std::string LowerText(std::string_view s);
// UpperText(a).compare(UpperText(b)) reduced to -1, 0 or 1, without making
// the upper-case copies (sorts call it millions of times).
int CompareUpperText(std::string_view a, std::string_view b);

}  // namespace kv
