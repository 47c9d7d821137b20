#include "app/core/price_calc.h"

#include <gtest/gtest.h>

namespace kv::app {
namespace {

TEST(PriceCalc, TypicalPriceTexts) {
  struct Case {
    std::string price;
    std::string digits;
    int32_t value;
  };
  const Case cases[] = {
      {"\x80 339.000 k.k.", " 339000", 339000},  // the euro sign is byte 0x80
      {"Prijs op aanvraag", "0", 0},
      {"v.a. 250.000", " 250000", 250000},
      {"2 kamers 300.000", "2300000", 2300000},
      {"", "0", 0},
      {"-", "0", 0},
      {"1.250.000", "1250000", 1250000},
      {"$10", "$10", 16},
      {"\x80 1.500 per maand", " 1500", 1500},
      {"-350", "-350", -350},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prijs(c.price), c.digits) << c.price;
    EXPECT_EQ(PriceCalc(c.price), c.value) << c.price;
  }
}

TEST(PriceCalc, IntegerParseErrorPositions) {
  struct Case {
    std::string text;
    size_t errorPos;
    int32_t value;
  };
  const Case cases[] = {
      {"", 1, 0},
      {"   ", 4, 0},
      {"+", 2, 0},
      {"0x", 3, 0},
      {"12a", 3, 0},
      {"0x1F", 0, 31},
      {"$FFFFFFFF", 0, -1},
      {"$123456789", 10, 0},  // a ninth hex digit leaves no headroom
      {"2147483647", 0, 2147483647},
      {"-2147483648", 0, INT32_MIN},
      {"2147483648", 11, 0},   // does not fit: beyond the end
      {"21474836470", 11, 0},  // the eleventh digit itself offends
  };
  for (const Case& c : cases) {
    IntegerParse p = ParseInteger(c.text);
    EXPECT_EQ(p.errorPos, c.errorPos) << c.text;
    if (c.errorPos == 0) {
      EXPECT_EQ(p.value, c.value) << c.text;
    }
  }
  // Too many digits: the surplus digits are dropped one by one.
  EXPECT_EQ(PriceCalc("99999999999"), 999999999);
}

}  // namespace
}  // namespace kv::app
