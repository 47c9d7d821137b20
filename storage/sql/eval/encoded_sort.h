// Sorting many rows by their ORDER BY keys. Each row's keys become one byte
// string whose byte order is the order CompareForSort gives them (NULL
// first, DESC keys inverted), all strings in one block of memory, so the
// sort compares a few compact bytes instead of chasing values all over the
// heap. A key column whose values do not order as plain bytes (text mixed
// with numbers, booleans with anything else, NaN) leaves the sort to the
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/sql/eval/sql_value.h"

namespace kv::sql {

// `keys` holds `width` values a row, row after row; `descending` one flag a
// key. The rows' indexes in sorted order, equal rows in their first order;
// nothing when the keys cannot be encoded.
std::optional<std::vector<uint32_t>> EncodedSortOrder(const std::vector<SqlValue>& keys, size_t width,
                                                      const std::vector<bool>& descending);
// The same order always: by the encoded keys where they can be encoded,
// else by comparing the values.
std::vector<uint32_t> SortOrder(const std::vector<SqlValue>& keys, size_t width,
                                const std::vector<bool>& descending);

}  // namespace kv::sql
