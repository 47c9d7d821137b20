#include "app/core/price_calc.h"

namespace kv::app {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

IntegerParse ParseInteger(const std::string& s) {
  IntegerParse r;
  const size_t n = s.size();
  if (n == 0) {
    r.errorPos = 1;
    return r;
  }
  size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';

  bool hex = false;
  if (i < n && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) {  // blanks, a sign or a prefix alone
    r.errorPos = n + 1;
    return r;
  }

  if (hex) {
    uint32_t value = 0;
    for (; i < n; ++i) {
      int d = HexValue(s[i]);
      if (d < 0 || value > 0x0FFFFFFFu) {
        r.errorPos = i + 1;
        return r;
      }
      value = value * 16 + uint32_t(d);
    }
    // Hexadecimal numbers use all 32 bits: $FFFFFFFF is -1.
    int32_t v = int32_t(value);
    r.value = negative ? int32_t(0u - uint32_t(v)) : v;
    return r;
  }

  int64_t value = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9' || value > 214748364) {
      r.errorPos = i + 1;
      return r;
    }
    value = value * 10 + (s[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) {
    r.errorPos = n + 1;
    return r;
  }
  r.value = int32_t(value);
  return r;
}

namespace {

bool BlankAfterTrim(const std::string& s) {
  for (unsigned char c : s)
    if (c > ' ') return false;
  return true;
}

}  // namespace

std::string prijs(const std::string& price) {
  std::string s = price;
  // Each round removes one character or stops, so the loop ends.
  for (;;) {
    size_t p = ParseInteger(s).errorPos;
    if (p == 0) break;
    if (p <= s.size()) s.erase(p - 1, 1);
    if (BlankAfterTrim(s) || s.size() < p) break;
  }
  // Returned rather than assigned: GCC 12 warns falsely (-Wrestrict) on
  // assigning a literal to a string here.
  if (ParseInteger(s).errorPos != 0) return std::string(1, '0');
  return s;
}

int32_t PriceCalc(const std::string& price) {
  return ParseInteger(prijs(price)).value;
}

}  // namespace kv::app
