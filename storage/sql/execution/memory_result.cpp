/*
 * Holds a canned result's rows as encoded records in the temporary table's layout, with their BLOB
 * contents kept aside per row, and counts the bytes they take. CannedSink feeds each row through
 * MemoryResult::Encode and Append until that count passes the engine's memory result limit. Spill
 * then copies every held row into a temporary table and sends later rows there through a
 * TableSink. After the run, TakeMemory or TakeTable hands over whichever of the two holds the
 * rows.
 */
#include "storage/sql/execution/memory_result.h"

#include "storage/engine/engine_settings.h"
#include "storage/format/record_codec.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

MemoryResult::MemoryResult(const std::vector<OutputColumn>& columns)
    : fields_(ResultTableSpec(columns).fields) {
  // The same layout the temporary table would get, so a row moves into one
  // unchanged.
  recordLength_ = LayoutFields(fields_);
}

void MemoryResult::Encode(std::vector<SqlValue>& values, std::vector<uint8_t>& rec,
                          BlobChanges& blobs) const {
  // Zero-filled to the full record length, so fields past the last given value keep those zero
  // bytes.
  rec.assign(recordLength_, 0);
  for (size_t i = 0; i < fields_.size() && i < values.size(); ++i)
    PutValue(fields_[i], uint32_t(i), rec, values[i], blobs);
}

void MemoryResult::Append(std::vector<uint8_t> rec, BlobChanges blobs) {
  // An estimate: the record bytes plus the vector's own header, then each BLOB's content; the
  // map's own overhead is not counted.
  bytes_ += rec.size() + sizeof(rec);
  for (const auto& [field, content] : blobs) bytes_ += content.size();
  // Only rows with BLOBs take a map entry, keyed by the index the row is about to get.
  if (!blobs.empty()) blobs_[rows_.size()] = std::move(blobs);
  rows_.push_back(std::move(rec));
}

std::vector<uint8_t> MemoryResult::Blob(size_t row, int field) const {
  auto r = blobs_.find(row);
  if (r == blobs_.end()) return {};
  auto f = r->second.find(field);
  return f == r->second.end() ? std::vector<uint8_t>() : f->second;
}

const BlobChanges* MemoryResult::RowBlobs(size_t row) const {
  auto r = blobs_.find(row);
  return r == blobs_.end() ? nullptr : &r->second;
}

CannedSink::CannedSink(Database& db, const std::vector<OutputColumn>& columns, int64_t limit,
                       bool inMemory, std::string password)
    : db_(db),
      columns_(columns),
      limit_(limit),
      password_(std::move(password)),
      memory_(std::make_unique<MemoryResult>(columns)) {
  if (!inMemory) Spill();
}

bool CannedSink::Add(std::vector<SqlValue>& row) {
  if (memory_) {
    std::vector<uint8_t> rec;
    BlobChanges blobs;
    memory_->Encode(row, rec, blobs);
    memory_->Append(std::move(rec), std::move(blobs));
    // Checked after the row is added, so the budget may be passed by one row before the spill.
    if (memory_->Bytes() > Engine().MaxMemoryResultSize) Spill();
  } else {
    tableSink_->Add(row);
  }
  ++count_;
  // A negative limit means no limit; with a limit of 10, the tenth row makes this false, telling
  // the caller to stop.
  return limit_ < 0 || count_ < limit_;
}

void CannedSink::Spill() {
  table_ = ResultTable::Temporary(db_, columns_, password_);
  auto shared = table_->Shared();
  for (size_t i = 0; i < memory_->RowCount(); ++i) {
    const BlobChanges* blobs = memory_->RowBlobs(i);
    shared->Insert(memory_->Row(i), blobs ? *blobs : BlobChanges());
  }
  // From here memory_ is null, so TakeMemory yields nothing and Add writes through tableSink_.
  memory_.reset();
  tableSink_ = std::make_unique<TableSink>(shared);
}

std::unique_ptr<ResultTable> CannedSink::TakeTable() {
  // The sink's handle goes before the files are flushed and closed, so neither the sink nor this
  // result keeps the table open.
  tableSink_.reset();
  if (table_) table_->CloseFiles();
  return std::move(table_);
}

}  // namespace kv::sql
