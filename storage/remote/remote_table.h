// A table on a server, served through the dataset API as TTable serves a
// local one: opened by name and index, read in index order (rows come in
// blocks as the dataset moves), searched by key, limited to a range, and
// edited, inserted into and deleted from. An edit is checked against the
// record as it was read when it is posted (8708 when another user changed
// it meanwhile); the record lock is held on the server while it posts.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "storage/dataset/dataset.h"

namespace kv {
class TTable;
}

namespace kv::remote {

class RemoteDatabase;
class PackWriter;

class TRemoteTable : public TDataSet {
 public:
  TRemoteTable(RemoteDatabase& db, std::string tableName = {}, uint32_t blockRows = 50);
  ~TRemoteTable() override;

  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::string& TableName() const { return tableName_; }
  void SetIndexName(std::string name) { indexName_ = std::move(name); }
  void SetIndexFieldNames(std::string names) { indexFieldNames_ = std::move(names); }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool OpenedReadOnly() const { return openedReadOnly_; }
  // The field numbers (from 1) of the open index's key, in key order.
  const std::vector<uint16_t>& KeyFields() const { return keyFields_; }

  bool FindKey(const std::vector<std::string>& values);
  void FindNearest(const std::vector<std::string>& values);
  void SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high);
  void CancelRange();

  uint32_t RecordCount() override;
  uint32_t RecNo() override { return HasCurrent() ? block_[pos_].recNo : 0; }
  std::vector<uint8_t>& Buffer() override { return buffer_; }
  const TFieldDefinition& Definition(int field) const override;
  std::vector<uint8_t> ReadBlob(int field) override;
  void SetBlob(int field, std::vector<uint8_t> content) override;

 protected:
  // A TTable on a server database is served by one of these.
  friend class kv::TTable;

  void DoOpen() override;
  void DoClose() override;
  bool DoFirst() override;
  bool DoLast() override;
  bool DoNext() override;
  bool DoPrior() override;
  void DoEdit() override;
  void DoInsert() override;
  void DoPost(bool inserting) override;
  void DoCancel() override;
  void DoDelete() override;
  bool DoRefresh() override;
  bool HasCurrent() const override { return pos_ < block_.size(); }
  std::optional<bool> DoSetRecNo(uint32_t recNo) override;
  std::optional<uint64_t> DoBookmark() override;
  bool DoGotoBookmark(uint64_t mark) override;

 private:
  struct Row {
    uint32_t recNo = 0;
    int64_t bookmark = 0;
    std::vector<uint8_t> record;
  };
  // Asks for rows from a move; true when the move found a row. With
  // `keep` false the rows replace the block; `skipFirst` drops the row the
  // move lands on (the current one, when stepping on).
  bool Read(uint16_t code, const std::function<void(PackWriter&)>& body, bool backward,
            bool skipFirst);
  // Sends a request about this table, built by `body` with the current
  // handle; opens the table again first when the session reconnected.
  std::vector<uint8_t> CallTable(uint16_t code, const std::function<void(PackWriter&)>& body);
  void OpenHandle();
  bool Move(uint8_t move, int64_t arg, bool backward, bool skipFirst = false);
  void Show();
  void CheckOpen() const;

  RemoteDatabase& db_;
  std::string tableName_, indexName_, indexFieldNames_;
  bool readOnly_ = false, openedReadOnly_ = false;
  uint32_t blockRows_;
  uint32_t handle_ = 0;
  uint64_t generation_ = 0;  // the session's connection the handle belongs to
  bool rangeActive_ = false;
  std::vector<std::string> rangeLow_, rangeHigh_;
  std::vector<TFieldDefinition> defs_;
  std::vector<uint16_t> keyFields_;
  uint32_t recordSize_ = 0;
  uint32_t count_ = 0;
  std::vector<Row> block_;  // in index order
  size_t pos_ = SIZE_MAX;
  std::vector<uint8_t> buffer_, original_;
  std::map<int, std::vector<uint8_t>> blobChanges_;
};

}  // namespace kv::remote
