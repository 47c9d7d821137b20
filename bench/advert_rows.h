// Generated advert-like rows for the benchmarks. Every value of row i is a
// pure function of i, so both engines store the same rows and a lookup can
// recompute the key of any row without keeping the rows in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::bench {

struct AdvertRow {
  std::string site;
  std::string place;
  std::string streetNr;
  std::string priceText;
  std::string picture;
  double found = 0;  // TIMESTAMP, milliseconds since 0001-01-01
  std::string text;  // the MEMO, about 500 bytes
  int32_t price = 0;
};

// splitmix64: small, fast and good enough to spread keys and words.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }

 private:
  uint64_t state_;
};

// Row i (0-based) of a table of `rows` rows; fills `row` reusing its storage.
void MakeAdvert(uint64_t i, uint64_t rows, AdvertRow& row);
// The INTEGER key of row i, without building the rest of the row.
int32_t AdvertPrice(uint64_t i, uint64_t rows);
// Incompressible bytes, like a JPEG picture.
void MakePictureBytes(uint64_t i, size_t size, std::vector<uint8_t>& out);

}  // namespace kv::bench
