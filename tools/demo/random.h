// The generator's own pseudo-random numbers (splitmix64), so a seed gives
// the same database on every machine and library version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::demo {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int Range(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
  bool Chance(int percent) { return Range(1, 100) <= percent; }
  double Unit() { return double(Next() >> 11) / double(1ull << 53); }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[size_t(Next() % v.size())];
  }
  // An index drawn with the given weights.
  size_t Weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights) total += w;
    int r = Range(1, total);
    for (size_t i = 0; i < weights.size(); ++i)
      if ((r -= weights[i]) <= 0) return i;
    return weights.size() - 1;
  }

 private:
  uint64_t state_;
};

}  // namespace kv::demo
