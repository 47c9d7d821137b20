#include "storage/format/decimal_value.h"

#include <cstdlib>
#include <cstring>

namespace kv {

bool EncodeDecimal(std::string_view text, int places, uint8_t* out) {
  std::memset(out, 0, kDecimalSize);
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::string intDigits, fracDigits;
  bool seenPoint = false, any = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      (seenPoint ? fracDigits : intDigits) += c;
      any = true;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (!any || pos != text.size() || places < 0 || places > 63) return false;
  // Round to the requested number of places, half away from zero.
  bool roundUp = int(fracDigits.size()) > places && fracDigits[size_t(places)] >= '5';
  fracDigits.resize(size_t(places), '0');
  std::string digits = intDigits + fracDigits;
  if (roundUp) {
    int i = int(digits.size()) - 1;
    while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[size_t(i)];
  }
  // Leading zeros of the integer part carry no value.
  size_t strip = 0;
  while (strip + size_t(places) + 1 < digits.size() && digits[strip] == '0') ++strip;
  digits.erase(0, strip);
  if (digits.size() > 64) return false;
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  out[0] = uint8_t(digits.size());
  out[1] = uint8_t((negative && !zero ? 0x80 : 0) | places);
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t d = uint8_t(digits[i] - '0');
    out[2 + i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
  }
  return true;
}

std::string DecodeDecimalText(const uint8_t* in) {
  int precision = in[0] > 64 ? 64 : in[0];
  int places = in[1] & 0x3F;
  if (places > precision) places = precision;
  std::string digits;
  for (int i = 0; i < precision; ++i) {
    uint8_t b = in[2 + i / 2];
    int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    digits += char('0' + (d > 9 ? 9 : d));
  }
  std::string intPart = digits.substr(0, size_t(precision - places));
  std::string fracPart = digits.substr(size_t(precision - places));
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string out = (in[1] & 0x80) ? "-" : "";
  out += intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  return out;
}

double DecodeDecimal(const uint8_t* in) { return std::strtod(DecodeDecimalText(in).c_str(), nullptr); }

}  // namespace kv
