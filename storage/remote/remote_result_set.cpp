/*
 * Serves a RemoteResult's rows through TDataSet. Every move goes through Move, which keeps one
 * block of fetched rows and copies the current row into buffer_, the record the fields read. pos_
 * and blockStart_ stay at -1 until a row has been made current.
 */
#include "storage/remote/remote_result_set.h"

#include "storage/engine/engine_error.h"

namespace kv::remote {

TRemoteResultSet::TRemoteResultSet(std::unique_ptr<RemoteResult> result, std::string name,
                                   uint32_t blockRows)
    : TDataSet(std::move(name)), blockRows_(blockRows ? blockRows : 1) {
  if (result) SetResult(std::move(result));
}

void TRemoteResultSet::SetResult(std::unique_ptr<RemoteResult> result) {
  result_ = std::move(result);
  pos_ = -1;
  blockStart_ = -1;
  block_.clear();
  // A new result resets the position and drops the block. buffer_ is sized to one record, and is
  // empty when there is no result.
  buffer_.assign(result_ ? result_->RecordSize() : 0, 0);
}

const TFieldDefinition& TRemoteResultSet::Definition(int field) const {
  return result_->Fields().at(size_t(field));
}

std::vector<uint8_t> TRemoteResultSet::ReadBlob(int field) {
  // BLOB contents are fetched from the server by row index on every call; they are not kept with
  // the block.
  if (!HasCurrent()) throw EngineError(err::kNoCurrentRecord, {name_});
  return result_->ReadBlob(uint32_t(pos_), uint32_t(field));
}

void TRemoteResultSet::SetBlob(int, std::vector<uint8_t>) {
  ReadOnlyError();
}

void TRemoteResultSet::ReadOnlyError() {
  throw EngineError(err::kReadOnly, {name_});
}

void TRemoteResultSet::DoOpen() {
  if (!result_) throw EngineError(err::kDatasetClosed, {name_});
  fields_.clear();
  for (size_t i = 0; i < result_->Fields().size(); ++i) fields_.emplace_back(this, int(i));
}

std::optional<uint64_t> TRemoteResultSet::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  return uint64_t(pos_);
}

bool TRemoteResultSet::Move(int64_t row) {
  if (row < 0 || row >= int64_t(result_->RowCount())) return false;
  // The block is reused while the row lies inside it. Otherwise a new block is fetched, starting
  // at the row when moving forward or on a first move.
  if (blockStart_ < 0 || row < blockStart_ || row >= blockStart_ + int64_t(block_.size())) {
    // Moving backwards reads the block that ends at the row, so Prior
    // steps do not fetch one row at a time.
    int64_t start = row;
    // For example, with blocks of 200 and a block starting at 400, Prior to 399 fetches from
    // 399-200+1 = 200, that is rows 200..399.
    if (blockStart_ >= 0 && row < blockStart_)
      start = std::max<int64_t>(0, row - int64_t(blockRows_) + 1);
    std::vector<std::vector<uint8_t>> rows = result_->Fetch(uint32_t(start), blockRows_);
    // When the fetch comes back short of the row, the old block and position stay as they were.
    if (row - start >= int64_t(rows.size())) return false;
    block_ = std::move(rows);
    blockStart_ = start;
  }
  pos_ = row;
  // The row is copied, so field reads through Buffer() see a stable record even after the block is
  // replaced.
  buffer_ = block_[size_t(row - blockStart_)];
  return true;
}

}  // namespace kv::remote
