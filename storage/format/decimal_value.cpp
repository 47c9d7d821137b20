/*
 * Packs decimal numbers into the 34-byte DECIMAL layout and reads them back as text or double.
 * Each EncodeDecimal form reduces its input to a sign, a digit string and a power of ten, then
 * hands them to EncodeDigits. EncodeDigits rounds to the requested places, pads and trims the
 * digits, and writes the nibbles. DecodeDecimalText rebuilds the text from those nibbles, and
 * DecodeDecimal parses that text.
 */
#include "storage/format/decimal_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

// Stores digits x 10^exponent (digits: '0'-'9' only, leading zeros allowed)
// with `places` decimal places.
bool EncodeDigits(bool negative, std::string digits, int64_t exponent, int places, uint8_t* out) {
  std::memset(out, 0, kDecimalSize);
  if (places < 0 || places > kMaxDecimalPlaces) return false;
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    digits = "0";
    exponent = 0;
  } else {
    digits.erase(0, lead);
  }
  // Scale to a whole number of units of 10^-places.
  const int64_t shift = exponent + places;
  bool roundUp = false;
  if (shift >= 0) {
    if (int64_t(digits.size()) + shift > kMaxDecimalDigits) return false;
    digits.append(size_t(shift), '0');
  } else if (-shift > int64_t(digits.size())) {
    digits = "0";  // below half a unit: every digit is cut off
  } else {
    size_t keep = digits.size() - size_t(-shift);
    roundUp = digits[keep] >= '5';
    digits.resize(keep);
    if (digits.empty()) digits = "0";
  }
  if (roundUp) {
    // Carries through trailing nines; 999 becomes 1000 by prepending a 1.
    int i = int(digits.size()) - 1;
    while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[size_t(i)];
  }
  // At least places + 1 digits, so the integer part has a digit of its own.
  if (digits.size() < size_t(places) + 1) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
  lead = digits.find_first_not_of('0');
  // Strips leading zeros but never into the last places + 1 digits, so 0.05 with two places stays
  // 005.
  size_t strip = std::min(lead == std::string::npos ? digits.size() : lead,
                          digits.size() - size_t(places) - 1);
  digits.erase(0, strip);
  if (digits.size() > size_t(kMaxDecimalDigits)) return false;
  // Zero is judged after rounding, so -0.001 at two places is stored without a sign.
  bool zero = lead == std::string::npos;
  out[0] = uint8_t(digits.size());
  out[1] = uint8_t((negative && !zero ? 0x80 : 0) | places);
  for (size_t i = 0; i < digits.size(); ++i) {
    uint8_t d = uint8_t(digits[i] - '0');
    // Even positions fill the high nibble of byte 2 + i / 2, odd ones the low nibble.
    out[2 + i / 2] |= (i % 2 == 0) ? uint8_t(d << 4) : d;
  }
  return true;
}

}  // namespace

bool EncodeDecimal(std::string_view text, int places, uint8_t* out) {
  std::memset(out, 0, kDecimalSize);
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  std::string digits;
  int64_t exponent = 0;
  bool seenPoint = false, any = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      digits += c;
      if (seenPoint) --exponent;
      any = true;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  // A lone sign or a lone point is rejected.
  if (!any) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool expNegative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
      expNegative = text[pos++] == '-';
    size_t start = pos;
    int64_t e = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
      if (e < 1000000) e = e * 10 + (text[pos] - '0');  // far beyond any digit count: stays so
    if (pos == start) return false;
    exponent += expNegative ? -e : e;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size()) return false;
  return EncodeDigits(negative, std::move(digits), exponent, places, out);
}

bool EncodeDecimal(double v, int places, uint8_t* out) {
  std::memset(out, 0, kDecimalSize);
  if (!std::isfinite(v)) return false;
  // The shortest form that reads back as v ("5e-05"), taken apart into
  // its digits and exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, size_t(res.ptr - buf));
  size_t e = s.find('e');
  std::string digits;
  int64_t exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  for (size_t i = 0; i < e; ++i) {
    if (s[i] == '.') continue;
    digits += s[i];
    // Scientific form has one digit before the point, so each later digit lowers the exponent:
    // 1.25e+02 gives 125 with exponent 0.
    if (i > 1) --exponent;  // digits after the point
  }
  return EncodeDigits(std::signbit(v), std::move(digits), exponent, places, out);
}

bool EncodeDecimal(int64_t v, int places, uint8_t* out) {
  // Negating in unsigned arithmetic keeps INT64_MIN representable.
  uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return EncodeDigits(v < 0, std::to_string(magnitude), 0, places, out);
}

std::string DecodeDecimalText(const uint8_t* in) {
  // Clamps a stored digit count above 64 and masks places to six bits, so the sign bit never
  // counts as places.
  int precision = in[0] > kMaxDecimalDigits ? kMaxDecimalDigits : in[0];
  int places = in[1] & 0x3F;
  std::string digits;
  for (int i = 0; i < precision; ++i) {
    uint8_t b = in[2 + i / 2];
    int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    // Nibbles above 9 are read as 9.
    digits += char('0' + (d > 9 ? 9 : d));
  }
  // Digits x 10^-places: with fewer digits than places the leading ones are zeros.
  if (digits.size() < size_t(places) + 1) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
  std::string intPart = digits.substr(0, digits.size() - size_t(places));
  std::string fracPart = digits.substr(digits.size() - size_t(places));
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string out = (in[1] & 0x80) && !zero ? "-" : "";
  out += intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  return out;
}

// Goes through the text form, so the result is the double nearest to that decimal.
double DecodeDecimal(const uint8_t* in) { return std::strtod(DecodeDecimalText(in).c_str(), nullptr); }

}  // namespace kv
