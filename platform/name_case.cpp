#include "platform/name_case.h"

#include <cstdint>

namespace kv::platform {

std::string FoldNameCase(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = uint8_t(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00E0..U+00FE are the lower-case partners of U+00C0..U+00DE, except
      // U+00F7 (division sign); in UTF-8 they share the lead byte 0xC3.
      uint8_t next = uint8_t(out[i + 1]);
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = char(next - 0x20);
      ++i;
    }
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldNameCase(a) == FoldNameCase(b);
}

}  // namespace kv::platform
