// The engine keeps text as Windows-1252 bytes (the code page of the systems
// the collector runs on; the euro sign is 0x80). Unicode meets that text in
// two places only: WIDECHAR fields, stored as UTF-16 code units, and the
// program's windows, which speak UTF-8. Both convert here.
//
// The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 controls of the same number and back, as Windows
// converts them, so every byte survives a round trip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The Unicode code point of a Windows-1252 byte.
char32_t Win1252ToCodePoint(uint8_t byte);
// The Windows-1252 byte of a code point; nothing when the code page has no
// such character. Every C1 control (U+0080-U+009F) gives the byte of the
// same number.
std::optional<uint8_t> CodePointToWin1252(char32_t cp);

std::string Win1252ToUtf8(std::string_view text);
// Characters the code page cannot hold, and bytes that are not UTF-8,
// become '?'.
std::string Utf8ToWin1252(std::string_view text);

// The same without substitution, for text whose every character must
// arrive: nothing when `text` holds a character the code page cannot hold
// or bytes that are not UTF-8 (overlong forms and surrogates included);
// `problem` then names the first, as "U+0411" or "byte 0xFF".
std::optional<std::string> Utf8ToWin1252Exact(std::string_view text, std::string* problem);

}  // namespace kv
