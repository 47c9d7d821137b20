#include "storage/sql/eval/encoded_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace kv::sql {
namespace {

// How a key column's values are written: as CompareValues orders them.
enum class Encoding { kNone, kText, kInteger, kNumber, kBoolean };

Encoding ColumnEncoding(const std::vector<SqlValue>& keys, size_t width, size_t column) {
  bool text = false, integer = false, number = false, boolean = false;
  bool wideInteger = false;  // beyond what a double holds exactly
  for (size_t at = column; at < keys.size(); at += width) {
    const SqlValue& v = keys[at];
    if (v.IsNull()) continue;
    if (v.IsText()) {
      text = true;
    } else if (v.Kind() == ValueKind::kBoolean) {
      boolean = true;
    } else if (v.Kind() == ValueKind::kInteger) {
      integer = true;
      int64_t i = v.AsInteger();
      wideInteger = wideInteger || i > (int64_t(1) << 53) || i < -(int64_t(1) << 53);
    } else if (v.Kind() == ValueKind::kFloat || v.IsTemporal()) {
      // Temporal values compare by milliseconds, numbers beside them as
      // numbers: both are a double here.
      double d = v.IsTemporal() ? v.AsMilliseconds() : v.AsFloat();
      if (std::isnan(d)) return Encoding::kNone;
      number = true;
    } else {
      return Encoding::kNone;
    }
  }
  int kinds = int(text) + int(boolean) + int(integer || number);
  if (kinds > 1) return Encoding::kNone;
  if (text) return Encoding::kText;
  if (boolean) return Encoding::kBoolean;
  // Integers beside floats compare as doubles, each pair of integers
  // exactly: the same unless an integer is too wide for a double.
  if (number) return integer && wideInteger ? Encoding::kNone : Encoding::kNumber;
  return Encoding::kInteger;  // also a column of NULLs only
}

void PutBigEndian(std::vector<uint8_t>& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Encode(const SqlValue& v, Encoding encoding, std::vector<uint8_t>& out) {
  if (v.IsNull()) {
    out.push_back(0);
    return;
  }
  out.push_back(1);
  switch (encoding) {
    case Encoding::kText:
      // Bytes as they compare; a zero byte is escaped so the terminator
      // (two zeros) ends every text before any longer one it starts.
      for (char c : v.RawText()) {
        out.push_back(uint8_t(c));
        if (c == 0) out.push_back(1);
      }
      out.push_back(0);
      out.push_back(0);
      break;
    case Encoding::kInteger:
      PutBigEndian(out, uint64_t(v.AsInteger()) ^ (uint64_t(1) << 63));
      break;
    case Encoding::kNumber: {
      double d = v.IsTemporal() ? v.AsMilliseconds() : v.AsFloat();
      if (d == 0) d = 0;  // -0 equals 0
      uint64_t bits = std::bit_cast<uint64_t>(d);
      PutBigEndian(out, bits >> 63 ? ~bits : bits ^ (uint64_t(1) << 63));
      break;
    }
    case Encoding::kBoolean:
      out.push_back(v.AsBool() ? 1 : 0);
      break;
    case Encoding::kNone:
      break;
  }
}

}  // namespace

std::optional<std::vector<uint32_t>> EncodedSortOrder(const std::vector<SqlValue>& keys, size_t width,
                                                      const std::vector<bool>& descending) {
  if (width == 0 || keys.size() % width != 0 || descending.size() != width) return std::nullopt;
  size_t rows = keys.size() / width;
  if (rows >= UINT32_MAX) return std::nullopt;
  std::vector<Encoding> encodings;
  for (size_t c = 0; c < width; ++c) {
    encodings.push_back(ColumnEncoding(keys, width, c));
    if (encodings.back() == Encoding::kNone) return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;
  starts.reserve(rows + 1);
  for (size_t r = 0; r < rows; ++r) {
    starts.push_back(bytes.size());
    for (size_t c = 0; c < width; ++c) {
      size_t from = bytes.size();
      Encode(keys[r * width + c], encodings[c], bytes);
      // Every encoding is prefix-free, so inverting it reverses its order.
      if (descending[c])
        for (size_t i = from; i < bytes.size(); ++i) bytes[i] = uint8_t(~bytes[i]);
    }
  }
  starts.push_back(bytes.size());
  std::vector<uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    size_t la = starts[a + 1] - starts[a], lb = starts[b + 1] - starts[b];
    int c = std::memcmp(bytes.data() + starts[a], bytes.data() + starts[b], std::min(la, lb));
    return c != 0 ? c < 0 : la < lb;
  });
  return order;
}

std::vector<uint32_t> SortOrder(const std::vector<SqlValue>& keys, size_t width,
                                const std::vector<bool>& descending) {
  if (auto order = EncodedSortOrder(keys, width, descending)) return std::move(*order);
  std::vector<uint32_t> order(width ? keys.size() / width : 0);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (size_t i = 0; i < width; ++i) {
      int c = CompareForSort(keys[size_t(a) * width + i], keys[size_t(b) * width + i]);
      if (c) return descending[i] ? c > 0 : c < 0;
    }
    return false;
  });
  return order;
}

}  // namespace kv::sql
