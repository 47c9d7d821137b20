// A window of rows over a result that may be far larger than what a view
// shows at once. Rows are read from their source in chunks when a view
// first asks for one of them, and only a bounded number of chunks is kept:
// the least recently used chunk is dropped when a new one comes in. So a
// list of a million objects costs the memory of a few screens.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv::app {

// One value of a row. Dates and times are milliseconds since 0001-01-01
// (day number x 86400000 + ms) in `number`; text in the engine's
// single-byte text.
struct CellValue {
  bool isNull = true;
  std::string text;
  double number = 0;
};
using Row = std::vector<CellValue>;

// Where the rows come from.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int RowCount() = 0;
  // Appends rows first .. first + count - 1 (0-based, within RowCount()).
  virtual void Fetch(int first, int count, std::vector<Row>& out) = 0;
};

class RowCache {
 public:
  explicit RowCache(RowSource& source, int chunkRows = 256, int maxChunks = 32);

  // The number of rows, read from the source once after each Reset.
  int RowCount();
  // Row `row` (0-based), read with its chunk when not held; nullptr when out
  // of range.
  const Row* Get(int row);
  // Replaces a held row after its values changed (an edit was posted);
  // does nothing when the row's chunk is not held.
  void Update(int row, Row values);
  // Forgets every row and the count: the source changed.
  void Reset();

  // For tests and measurements.
  int ChunksHeld() const { return int(chunks_.size()); }
  int64_t FetchCount() const { return fetches_; }

 private:
  struct Chunk {
    std::vector<Row> rows;
    std::list<int>::iterator lru;
  };
  Chunk& Load(int chunkIndex);

  RowSource& source_;
  const int chunkRows_;
  const int maxChunks_;
  int rowCount_ = -1;
  std::unordered_map<int, Chunk> chunks_;
  std::list<int> lru_;  // chunk indexes, most recently used first
  int64_t fetches_ = 0;
};

}  // namespace kv::app
