// The query dataset's cursor over a live result: it walks the result's
// record numbers, shows each record as a result row when it is reached, and
// sends edits, inserts and deletes through to the table under the same
// record locks and change checks as the table dataset.
//
// A row shows the record as it is when the row is reached: the row the
// result kept when it ran while no write to the table has been seen since
// (the cursor looks at the table's stamp as it moves), else the record read
// again. A record another session deleted since the statement ran is
// dropped from the list when the cursor reaches it. An inserted record joins the list
// where the cursor stands, whether or not it matches the WHERE; an edited
// record stays where it is until the query is refreshed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/shared_table.h"
#include "storage/sql/execution/live_result.h"

namespace kv {

class LiveCursor {
 public:
  LiveCursor(std::unique_ptr<sql::LiveResult> result, std::string datasetName);
  ~LiveCursor();

  const std::vector<TFieldDefinition>& Fields() const { return result_->Fields(); }
  const std::string& Plan() const { return result_->Plan(); }

  bool First();
  bool Last();
  bool Next();
  bool Prior();
  bool Valid() const { return pos_ < entries_.size(); }
  // Moves to the first row, in the result's order, for which `rowMatches`
  // holds while that row is shown; false (showing nothing) when no row
  // does. The table is read in file order rather than the result's, so a
  // sorted result is not read record by record all over the file; when
  // `columns` (those rowMatches reads) all show table fields, only those
  // fields are decrypted.
  bool FindFirst(const std::function<bool()>& rowMatches, const std::vector<int>& columns);
  // Moves to the row at 0-based `position` (or the next that still exists);
  // false, showing nothing, when none is left from there.
  bool MoveTo(size_t position);
  uint32_t Count() const { return uint32_t(entries_.size()); }
  uint32_t Position() const { return Valid() ? uint32_t(pos_ + 1) : 0; }
  // The table record the current row shows (0: none), and the move back to
  // it; false when it is no longer in the result.
  uint32_t RecordNo() const { return Valid() ? entries_[pos_].recordNo : 0; }
  bool MoveToRecord(uint32_t n);

  std::vector<uint8_t>& Buffer() { return row_; }
  std::vector<uint8_t> ReadBlob(int field, bool inserting);
  void SetBlob(int field, std::vector<uint8_t> content) {
    blobChanges_[field] = std::move(content);
  }

  void Edit();
  void Insert();
  void Post(bool inserting);
  void Cancel();
  void Delete();
  // Finds the matching records again and stays on the same record when it
  // still belongs to the result, else at the same position.
  bool Refresh();

 private:
  using Entry = sql::LiveResult::Entry;

  // Shows the record at `pos`, dropping records that no longer exist on the
  // way in the direction of `step` (+1 or -1); false when none is left there.
  bool Settle(size_t pos, int step);
  void ShowNone();
  // Whether the kept rows still show the table: nothing was written to it
  // since they were kept (as far as this session has looked).
  bool RowsCurrent() const { return rowsGeneration_ && table_.Generation() == rowsGeneration_; }
  // Reads the record the current row shows into base_ when the row came
  // from a kept one; false when the record is gone.
  bool LoadBase();
  // After a write of our own (to the record of `entry`, null for a delete):
  // keeps the row that record shows now, when that write is all that
  // changed the table since the rows were kept; else the rows are read
  // again as shown from now on.
  void KeepAfterWrite(uint64_t generationBefore, Entry* entry);
  // Whether every row has a kept one (a search can then leave the table be).
  bool AllRowsKept() const;
  // The blocks of each record a search reading `columns` must decrypt;
  // nothing for the whole record (or a table that is not encrypted).
  std::optional<DataFile::BlockRanges> BlocksToRead(const std::vector<int>& columns) const;
  void ReleaseLock();
  // The table record with the result row's edited columns put back.
  std::vector<uint8_t> Merge(std::vector<uint8_t> base, BlobChanges& blobs) const;

  std::unique_ptr<sql::LiveResult> result_;
  std::string name_;
  SharedTable& table_;
  std::vector<Entry> entries_;
  uint64_t rowsGeneration_ = 0;  // see RowsCurrent
  size_t pos_ = 0;
  std::vector<uint8_t> base_;      // the table record the row shows (see baseRead_)
  bool baseRead_ = false;          // false while the row shows a kept row
  std::vector<uint8_t> row_;       // the row, in the result's layout
  std::vector<uint8_t> original_;  // the row as the edit or insert began
  uint32_t lockedRecord_ = 0;
  BlobChanges blobChanges_;  // by result column
};

}  // namespace kv
