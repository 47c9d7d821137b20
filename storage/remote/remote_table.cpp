/*
 * Serves a server-side table through the dataset interface by sending table requests over the
 * database's session and caching the rows it last read. OpenHandle opens the table on the server
 * and keeps the handle, field definitions, record size and the session generation the handle
 * belongs to. CallTable checks that generation before each request and reopens the table, with its
 * range, after a reconnect. Moves fetch a block of up to blockRows_ rows, and stepping within
 * block_ needs no request. Show copies the current row into buffer_, which DoPost sends with the
 * row as it was read and any changed blobs.
 */
#include "storage/remote/remote_table.h"

#include <algorithm>

#include "storage/engine/engine_error.h"
#include "storage/remote/packed_values.h"
#include "storage/remote/protocol_error.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_session.h"
#include "storage/remote/request_codes.h"

namespace kv::remote {

namespace {

// Writes a count followed by each text, the form key values and range bounds take in a request.
void PackStrings(PackWriter& w, const std::vector<std::string>& values) {
  w.PackU32(uint32_t(values.size()));
  for (const std::string& v : values) w.PackString(v);
}

}  // namespace

// blockRows_ is at least 2; for example, asking for 1 gives 2.
TRemoteTable::TRemoteTable(RemoteDatabase& db, std::string tableName, uint32_t blockRows)
    : TDataSet(tableName),
      db_(db),
      tableName_(std::move(tableName)),
      blockRows_(std::max<uint32_t>(blockRows, 2)) {}

// Close errors, such as a lost connection, are swallowed, so the destructor never throws.
TRemoteTable::~TRemoteTable() {
  try {
    Close();
  } catch (...) {
    // The server drops the table with the connection anyway.
  }
}

// Handle 0 means closed; DoClose sets it first.
void TRemoteTable::CheckOpen() const {
  if (!handle_) throw EngineError(err::kDatasetClosed, {name_});
}

// at() raises std::out_of_range for a field number outside the definitions.
const TFieldDefinition& TRemoteTable::Definition(int field) const {
  return defs_.at(size_t(field));
}

// Returns the count from the last reply that carried one; it is not asked for again.
uint32_t TRemoteTable::RecordCount() {
  CheckOpen();
  return count_;
}

void TRemoteTable::DoOpen() {
  // Cleared first so OpenHandle sends no range on an open; a range is reapplied only when
  // CallTable reopens after a reconnect.
  rangeActive_ = false;
  OpenHandle();
  fields_.clear();
  // One field object per definition, numbered from 0.
  for (size_t i = 0; i < defs_.size(); ++i) fields_.emplace_back(this, int(i));
  block_.clear();
  // SIZE_MAX means no current row, because HasCurrent compares the position with the block size.
  pos_ = SIZE_MAX;
  // The buffer starts as an all-zero record of the size the server gave.
  buffer_.assign(recordSize_, 0);
}

void TRemoteTable::OpenHandle() {
  // Records which connection the handle belongs to; CallTable compares this with the session's
  // generation.
  generation_ = db_.Session().Generation();
  PackWriter w;
  w.PackString(tableName_);
  w.PackString(indexName_);
  w.PackString(indexFieldNames_);
  w.PackBool(readOnly_);
  std::vector<uint8_t> reply = db_.Session().Call(rq::kOpenTable, w.Body());
  try {
    PackReader r(reply);
    handle_ = r.UnpackU32();
    uint32_t n = r.UnpackU32();
    // Counts are bounded before the loops, so a bad reply cannot make them run past kMaxFields.
    if (n > uint32_t(kMaxFields)) throw ProtocolError("too many fields");
    defs_.clear();
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view def = r.UnpackView();
      // Each definition must be exactly kFieldDefinitionSize bytes before it is decoded.
      if (def.size() != kFieldDefinitionSize) throw ProtocolError("field definition size");
      defs_.push_back(TFieldDefinition::DecodeFrom(reinterpret_cast<const uint8_t*>(def.data())));
    }
    recordSize_ = r.UnpackU32();
    count_ = r.UnpackU32();
    openedReadOnly_ = r.UnpackBool();
    keyFields_.clear();
    // The key field list is optional: a reply that ends after the read-only flag leaves it empty.
    if (!r.AtEnd()) {
      uint32_t k = r.UnpackU32();
      if (k > uint32_t(kMaxFields)) throw ProtocolError("too many key fields");
      for (uint32_t i = 0; i < k; ++i) keyFields_.push_back(uint16_t(r.UnpackU32()));
    }
    // Each field's offset, one more byte and its data must fit in the record; for example, offset
    // 10 with data size 4 needs a record of at least 15 bytes.
    for (const TFieldDefinition& f : defs_)
      if (size_t(f.Offset) + 1 + f.DataSize > recordSize_)
        throw ProtocolError("field outside the record");
  } catch (const ProtocolError&) {
    // A malformed reply closes the session and is reported as a lost connection.
    db_.Session().Disconnect();
    throw EngineError(err::kConnectionLost, {db_.Session().Location()});
  }
  // Reapplies the saved bounds on the new handle, packed in the same form SetRange uses.
  if (rangeActive_) {
    PackWriter range;
    range.PackU32(handle_);
    range.PackBool(false);
    PackStrings(range, rangeLow_);
    PackStrings(range, rangeHigh_);
    db_.Session().Call(rq::kTableSetRange, range.Body());
  }
}

std::vector<uint8_t> TRemoteTable::CallTable(uint16_t code,
                                             const std::function<void(PackWriter&)>& body) {
  // Runs at most twice: the request is repeated once only when the first try raised an EngineError
  // and the session's generation changed meanwhile.
  for (int attempt = 0;; ++attempt) {
    // The server forgets a connection's tables with it: after a reconnect
    // the table is opened again (its range with it) and found by bookmark.
    if (db_.Session().Generation() != generation_) OpenHandle();
    PackWriter w;
    // body is called again on each try, so it packs the handle that OpenHandle just set.
    body(w);
    uint64_t before = db_.Session().Generation();
    try {
      return db_.Session().Call(code, w.Body());
    } catch (const EngineError&) {
      if (attempt == 0 && db_.Session().Generation() != before) continue;
      throw;
    }
  }
}

void TRemoteTable::DoClose() {
  uint32_t handle = handle_;
  // Handle and block are cleared before any request, so the table counts as closed even when the
  // close request fails.
  handle_ = 0;
  block_.clear();
  pos_ = SIZE_MAX;
  // No request is sent when the session is down or the handle is from an earlier connection, since
  // the server no longer has it.
  if (!handle || !db_.Session().Connected() || db_.Session().Generation() != generation_) return;
  PackWriter w;
  w.PackU32(handle);
  db_.Session().Call(rq::kCloseTable, w.Body());
}

// The reply holds the record count, whether the move found a row, then the rows. Rows read
// backward are reversed so that block_ stays in index order.
bool TRemoteTable::Read(uint16_t code, const std::function<void(PackWriter&)>& body, bool backward,
                        bool skipFirst) {
  std::vector<uint8_t> reply = CallTable(code, body);
  std::vector<Row> rows;
  bool found;
  try {
    PackReader r(reply);
    count_ = r.UnpackU32();
    found = r.UnpackBool();
    uint32_t n = r.UnpackU32();
    // At most blockRows_ + 1 rows are accepted; the extra one is the row a skipping move drops.
    if (n > blockRows_ + 1) throw ProtocolError("more rows than asked for");
    for (uint32_t i = 0; i < n; ++i) {
      Row row;
      row.recNo = r.UnpackU32();
      row.bookmark = r.UnpackI64();
      row.record = r.UnpackBytes();
      if (row.record.size() != recordSize_) throw ProtocolError("row of the wrong size");
      rows.push_back(std::move(row));
    }
  } catch (const ProtocolError&) {
    db_.Session().Disconnect();
    throw EngineError(err::kConnectionLost, {db_.Session().Location()});
  }
  // When nothing is found, block_ and the position stay as they were.
  if (!found || rows.empty()) return false;
  // For example, one row returned and then skipped means the move reached the end.
  if (skipFirst) {
    rows.erase(rows.begin());
    if (rows.empty()) return false;
  }
  if (backward) std::reverse(rows.begin(), rows.end());
  block_ = std::move(rows);
  // After reversing, a backward read's landed row is last, so the position is the last index.
  pos_ = backward ? block_.size() - 1 : 0;
  Show();
  return true;
}

bool TRemoteTable::Move(uint8_t move, int64_t arg, bool backward, bool skipFirst) {
  CheckOpen();
  auto body = [&](PackWriter& w) {
    w.PackU32(handle_);
    w.PackU8(move);
    w.PackI64(arg);
    w.PackBool(backward);
    // One extra row is asked for when the first will be skipped, so a full block remains.
    w.PackU32(blockRows_ + (skipFirst ? 1 : 0));
  };
  return Read(rq::kTableRead, body, backward, skipFirst);
}

void TRemoteTable::Show() {
  // Without a current row the buffer becomes an all-zero record; pending blob changes are dropped
  // either way.
  buffer_ = HasCurrent() ? block_[pos_].record : std::vector<uint8_t>(recordSize_, 0);
  blobChanges_.clear();
}

bool TRemoteTable::DoFirst() {
  // An empty table clears the block, so HasCurrent is false afterwards.
  if (Move(rq::kMoveFirst, 0, false)) return true;
  block_.clear();
  pos_ = SIZE_MAX;
  Show();
  return false;
}

bool TRemoteTable::DoLast() {
  if (Move(rq::kMoveLast, 0, true)) return true;
  block_.clear();
  pos_ = SIZE_MAX;
  Show();
  return false;
}

bool TRemoteTable::DoNext() {
  if (!HasCurrent()) return false;
  // Inside the block the step needs no request; at its end the next block is read from the current
  // bookmark, skipping that row itself.
  if (pos_ + 1 < block_.size()) {
    ++pos_;
    Show();
    return true;
  }
  return Move(rq::kMoveBookmark, block_[pos_].bookmark, false, true);
}

bool TRemoteTable::DoPrior() {
  if (!HasCurrent()) return false;
  if (pos_ > 0) {
    --pos_;
    Show();
    return true;
  }
  // Reads backward from the current bookmark, skipping that row, so the new block ends with the
  // row before it.
  return Move(rq::kMoveBookmark, block_[pos_].bookmark, true, true);
}

// The optional returned here always holds a value.
std::optional<bool> TRemoteTable::DoSetRecNo(uint32_t recNo) {
  return Move(rq::kMoveRecNo, recNo, false);
}

std::optional<uint64_t> TRemoteTable::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  return uint64_t(block_[pos_].bookmark);
}

bool TRemoteTable::DoGotoBookmark(uint64_t mark) {
  return Move(rq::kMoveBookmark, int64_t(mark), false);
}

// Reads a fresh block from the current row's bookmark, or goes to the first row when there is
// none.
bool TRemoteTable::DoRefresh() {
  if (!HasCurrent()) return DoFirst();
  return Move(rq::kMoveBookmark, block_[pos_].bookmark, false);
}

bool TRemoteTable::FindKey(const std::vector<std::string>& values) {
  CheckBrowse();
  auto body = [&](PackWriter& w) {
    w.PackU32(handle_);
    w.PackBool(false);
    PackStrings(w, values);
    w.PackU32(blockRows_);
  };
  // Not found: the dataset stays where it stood, as a local table's does.
  bool found = Read(rq::kTableFindKey, body, false, false);
  if (found) SetPositionFlags(true, true);
  NotifyDataChange();
  return found;
}

void TRemoteTable::FindNearest(const std::vector<std::string>& values) {
  CheckBrowse();
  auto body = [&](PackWriter& w) {
    w.PackU32(handle_);
    w.PackBool(true);
    PackStrings(w, values);
    w.PackU32(blockRows_);
  };
  // The true flag asks the server for the nearest key rather than an exact match.
  SetPositionFlags(Read(rq::kTableFindKey, body, false, false), true);
  NotifyDataChange();
}

void TRemoteTable::SetRange(const std::vector<std::string>& low,
                            const std::vector<std::string>& high) {
  CheckBrowse();
  CallTable(rq::kTableSetRange, [&](PackWriter& w) {
    w.PackU32(handle_);
    w.PackBool(false);
    PackStrings(w, low);
    PackStrings(w, high);
  });
  // The bounds are saved only after the server accepted them, so OpenHandle can reapply them after
  // a reconnect.
  rangeActive_ = true;
  rangeLow_ = low;
  rangeHigh_ = high;
  SetPositionFlags(DoFirst(), true);
  bof_ = true;
  NotifyDataChange();
}

void TRemoteTable::CancelRange() {
  CheckBrowse();
  CallTable(rq::kTableSetRange, [&](PackWriter& w) {
    w.PackU32(handle_);
    // The true flag clears the range on the server, and both bound lists are sent empty.
    w.PackBool(true);
    PackStrings(w, {});
    PackStrings(w, {});
  });
  rangeActive_ = false;
  SetPositionFlags(DoFirst(), true);
  bof_ = true;
  NotifyDataChange();
}

std::vector<uint8_t> TRemoteTable::ReadBlob(int field) {
  auto it = blobChanges_.find(field);
  // Blob changes not yet posted come first; a row being inserted or a missing row has no stored
  // blob, so empty content is returned.
  if (it != blobChanges_.end()) return it->second;
  if (!HasCurrent() || State() == DataSetState::kInsert) return {};
  std::vector<uint8_t> reply = CallTable(rq::kTableReadBlob, [&](PackWriter& w) {
    w.PackU32(handle_);
    // The blob is found by the current row's bookmark.
    w.PackI64(block_[pos_].bookmark);
    w.PackU32(uint32_t(field));
  });
  try {
    return PackReader(reply).UnpackBytes();
  } catch (const ProtocolError&) {
    db_.Session().Disconnect();
    throw EngineError(err::kConnectionLost, {db_.Session().Location()});
  }
}

// Kept until DoPost sends it; Show and DoEdit drop it.
void TRemoteTable::SetBlob(int field, std::vector<uint8_t> content) {
  blobChanges_[field] = std::move(content);
}

void TRemoteTable::DoEdit() {
  if (openedReadOnly_) throw EngineError(err::kReadOnly, {tableName_});
  if (!HasCurrent()) throw EngineError(err::kNoCurrentRecord, {name_});
  // The row as it was read is kept so the server can tell whether another user changed it before
  // the post.
  original_ = block_[pos_].record;
  blobChanges_.clear();
}

void TRemoteTable::DoInsert() {
  if (openedReadOnly_) throw EngineError(err::kReadOnly, {tableName_});
  // Every field empty (null); the server adds what the engine fills in
  // itself (AUTOINC, defaults of a table that has them) when it posts.
  buffer_.assign(recordSize_, 0);
  // An empty original goes with an insert.
  original_.clear();
  blobChanges_.clear();
}

void TRemoteTable::DoPost(bool inserting) {
  std::vector<uint8_t> reply = CallTable(rq::kTablePost, [&](PackWriter& w) {
    // The request number lets the server answer a resent post without applying it twice.
    db_.Session().PackRequestNumber(w);
    w.PackU32(handle_);
    w.PackBool(inserting);
    // Bookmark 0 is sent for an insert or when there is no current row.
    w.PackI64(inserting || !HasCurrent() ? 0 : block_[pos_].bookmark);
    w.PackBytes(original_);
    w.PackBytes(buffer_);
    w.PackU32(uint32_t(blobChanges_.size()));
    for (auto& [field, content] : blobChanges_) {
      w.PackU32(uint32_t(field));
      w.PackBytes(content);
    }
  });
  Row row;
  try {
    PackReader r(reply);
    count_ = r.UnpackU32();
    row.recNo = r.UnpackU32();
    row.bookmark = r.UnpackI64();
    row.record = r.UnpackBytes();
    if (row.record.size() != recordSize_) throw ProtocolError("row of the wrong size");
  } catch (const ProtocolError&) {
    db_.Session().Disconnect();
    throw EngineError(err::kConnectionLost, {db_.Session().Location()});
  }
  // The row as the server stored it becomes the only row of the block.
  block_ = {std::move(row)};
  pos_ = 0;
  Show();
}

// Restores the buffer from the current row, dropping edits and blob changes.
void TRemoteTable::DoCancel() {
  Show();
}

void TRemoteTable::DoDelete() {
  if (openedReadOnly_) throw EngineError(err::kReadOnly, {tableName_});
  if (!HasCurrent()) throw EngineError(err::kNoCurrentRecord, {name_});
  // The record number is kept because block_ is cleared before moving.
  uint32_t at = block_[pos_].recNo;
  CallTable(rq::kTableDelete, [&](PackWriter& w) {
    db_.Session().PackRequestNumber(w);
    w.PackU32(handle_);
    w.PackI64(block_[pos_].bookmark);
    // The row as it was read goes with its bookmark.
    w.PackBytes(block_[pos_].record);
  });
  // The row that took its place, else the one before it.
  block_.clear();
  pos_ = SIZE_MAX;
  // Tries the same record number, then the one before it; for example, deleting the last of 5 rows
  // moves to row 4. With no row left, the empty record is shown.
  if (!Move(rq::kMoveRecNo, at, false) && !(at > 1 && Move(rq::kMoveRecNo, at - 1, false))) Show();
}

}  // namespace kv::remote
