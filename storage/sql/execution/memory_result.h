// Canned results small enough to keep in memory: most results the program
// opens are a handful of rows (the adverts, prices and pictures of one
// object), and making a temporary table for each would cost more than
// finding the rows. A result that outgrows the memory budget moves into a
// temporary table as before, so memory stays bounded whatever the result.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/shared_table.h"
#include "storage/sql/binder/bound_query.h"
#include "storage/sql/execution/execution_context.h"
#include "storage/sql/execution/result_table.h"

namespace kv::sql {

class MemoryResult {
 public:
  explicit MemoryResult(const std::vector<OutputColumn>& columns);

  const std::vector<TFieldDefinition>& Fields() const { return fields_; }
  size_t RowCount() const { return rows_.size(); }
  std::vector<uint8_t>& Row(size_t i) { return rows_[i]; }
  std::vector<uint8_t> Blob(size_t row, int field) const;
  const BlobChanges* RowBlobs(size_t row) const;
  size_t Bytes() const { return bytes_; }

  // The row encoded in the result's layout, and its BLOB contents.
  void Encode(std::vector<SqlValue>& values, std::vector<uint8_t>& rec, BlobChanges& blobs) const;
  void Append(std::vector<uint8_t> rec, BlobChanges blobs);

 private:
  std::vector<TFieldDefinition> fields_;
  uint32_t recordLength_ = 0;
  std::vector<std::vector<uint8_t>> rows_;
  std::map<size_t, BlobChanges> blobs_;
  size_t bytes_ = 0;
};

// Collects a SELECT's rows in memory until they pass the memory budget,
// then in a temporary table.
class CannedSink : public RowSink {
 public:
  // With `inMemory` false the rows go to a temporary table from the start.
  // A temporary table is encrypted with `password` unless it is empty.
  CannedSink(Database& db, const std::vector<OutputColumn>& columns, int64_t limit, bool inMemory,
             std::string password = {});
  bool Add(std::vector<SqlValue>& row) override;
  int64_t Count() const { return count_; }

  // After the run: the rows in memory, or (when they did not fit) the
  // temporary table holding them; the other is null.
  std::unique_ptr<MemoryResult> TakeMemory() { return std::move(memory_); }
  std::unique_ptr<ResultTable> TakeTable();

 private:
  void Spill();

  Database& db_;
  const std::vector<OutputColumn>& columns_;
  int64_t limit_;
  std::string password_;
  int64_t count_ = 0;
  std::unique_ptr<MemoryResult> memory_;
  std::unique_ptr<ResultTable> table_;
  std::unique_ptr<TableSink> tableSink_;
};

}  // namespace kv::sql
