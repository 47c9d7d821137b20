// The asking price of an advert as a number. Price texts are free text
// ("€ 339.000 k.k.", "v.a. 250.000", "Prijs op aanvraag"); the number is
// what remains after every character that does not fit an integer is taken
// out, one at a time, from the left.
#pragma once

#include <cstdint>
#include <string>

namespace kv::app {

struct IntegerParse {
  int32_t value = 0;
  // 0 when the whole text is a valid integer, else the 1-based position of
  // the first character that does not fit (beyond the end when the text
  // stops too early or the number does not fit 32 bits).
  size_t errorPos = 0;
};

// Integer parse with blanks, sign, decimal digits and the hexadecimal
// prefixes "$", "x", "X", "0x", "0X".
IntegerParse ParseInteger(const std::string& s);

// The price text reduced to an integer text; "0" when nothing usable
// remains.
std::string prijs(const std::string& price);

// The integer value of prijs(price).
int32_t PriceCalc(const std::string& price);

}  // namespace kv::app
