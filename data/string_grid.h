// The part of a string grid the place look-ups fill: the texts of column 0
// by row, and how many rows at the top are fixed (headers).
#pragma once

#include <string>
#include <vector>

namespace kv::data {

struct StringGrid {
  std::vector<std::string> column0;  // one text per row
  int fixedRows = 0;

  int RowCount() const { return int(column0.size()); }
  // Keeps the texts of the rows that remain; new rows are empty.
  void SetRowCount(int rows) { column0.resize(size_t(rows < 0 ? 0 : rows)); }
};

}  // namespace kv::data
