// A SELECT's rows on a server, served through the dataset API: the program
// reads it as it reads a local canned query result. Rows come from the
// server in blocks as the dataset moves; BLOB contents when read. Like a
// canned result it cannot be edited (20005).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/dataset/dataset.h"
#include "storage/remote/remote_database.h"

namespace kv {
class TQuery;
}

namespace kv::remote {

class TRemoteResultSet : public TDataSet {
 public:
  explicit TRemoteResultSet(std::unique_ptr<RemoteResult> result, std::string name = "Query",
                            uint32_t blockRows = 200);

  uint32_t RecordCount() override { return result_ ? result_->RowCount() : 0; }
  uint32_t RecNo() override { return HasCurrent() ? uint32_t(pos_ + 1) : 0; }
  std::vector<uint8_t>& Buffer() override { return buffer_; }
  const TFieldDefinition& Definition(int field) const override;
  std::vector<uint8_t> ReadBlob(int field) override;
  void SetBlob(int field, std::vector<uint8_t> content) override;

 protected:
  // A TQuery on a server database is served by a TRemoteQuery.
  friend class kv::TQuery;

  void DoOpen() override;
  // For a dataset that makes its result when it opens (TRemoteQuery).
  void SetResult(std::unique_ptr<RemoteResult> result);
  void DoClose() override {}
  bool DoFirst() override { return Move(0); }
  bool DoLast() override { return Move(int64_t(result_->RowCount()) - 1); }
  bool DoNext() override { return Move(pos_ + 1); }
  bool DoPrior() override { return Move(pos_ - 1); }
  void DoEdit() override { ReadOnlyError(); }
  void DoInsert() override { ReadOnlyError(); }
  void DoPost(bool) override { ReadOnlyError(); }
  void DoCancel() override {}
  void DoDelete() override { ReadOnlyError(); }
  bool DoRefresh() override { return HasCurrent(); }
  bool HasCurrent() const override { return pos_ >= 0; }
  std::optional<bool> DoSetRecNo(uint32_t recNo) override { return Move(int64_t(recNo) - 1); }
  std::optional<uint64_t> DoBookmark() override;
  bool DoGotoBookmark(uint64_t mark) override { return Move(int64_t(mark)); }

 private:
  [[noreturn]] void ReadOnlyError();
  // Makes row `row` (from 0) current; false, staying put, when there is none.
  bool Move(int64_t row);

  std::unique_ptr<RemoteResult> result_;
  uint32_t blockRows_;
  int64_t pos_ = -1;
  int64_t blockStart_ = -1;
  std::vector<std::vector<uint8_t>> block_;
  std::vector<uint8_t> buffer_;
};

}  // namespace kv::remote
