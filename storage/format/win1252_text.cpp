#include "storage/format/win1252_text.h"

#include <cstdio>

namespace kv {

namespace {

// Code points of bytes 0x80-0x9F; 0 where the code page leaves the byte
// undefined (those map to the C1 control of the same number).
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

char32_t Win1252ToCodePoint(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0 && kHigh[byte - 0x80]) return kHigh[byte - 0x80];
  return byte;
}

std::optional<uint8_t> CodePointToWin1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return uint8_t(cp);
  // The C1 controls give the byte of the same number, as Windows' best-fit
  // conversion does: WIDECHAR fields written by earlier versions of the
  // engine hold every byte 0x80-0x9F that way, the euro sign as U+0080.
  if (cp < 0xA0) return uint8_t(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return uint8_t(0x80 + i);
  return std::nullopt;
}

std::string Win1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, Win1252ToCodePoint(c));
  return out;
}

std::string Utf8ToWin1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = uint8_t(text[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    if (i + len > text.size()) {
      out += '?';
      break;
    }
    bool valid = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = uint8_t(text[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    out += char(CodePointToWin1252(cp).value_or('?'));
    i += len;
  }
  return out;
}

std::optional<std::string> Utf8ToWin1252Exact(std::string_view text, std::string* problem) {
  auto fail = [&](const char* format, unsigned value) -> std::optional<std::string> {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    if (problem) *problem = buf;
    return std::nullopt;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = uint8_t(text[i]);
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || i + len > text.size()) return fail("byte 0x%02X", c);
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = uint8_t(text[i + k]);
      if ((cc & 0xC0) != 0x80) return fail("byte 0x%02X", c);
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The shortest form only: an overlong one could hide a quote or a NUL.
    static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return fail("byte 0x%02X", c);
    std::optional<uint8_t> b = CodePointToWin1252(cp);
    if (!b) return fail("U+%04X", unsigned(cp));
    out += char(*b);
    i += len;
  }
  return out;
}

}  // namespace kv
