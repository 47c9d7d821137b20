// A dataset over one table: opened by name, read in the order of an index
// (by name or by a list of its fields), searched by key, limited to a range,
// or linked as the detail of a master dataset.
//
// On a server database (Database::Remote) the same dataset is served by a
// remote table (storage/remote/remote_table.h) that reads and writes the
// table through the server: the program cannot tell the two apart, except
// that the maintenance operations (verify, repair, alter, optimize, create)
// are the server's business there and refuse with 11950, and upgrading
// finds nothing to do.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/dataset/dataset.h"
#include "storage/engine/table_cursor.h"
#include "storage/maintenance/table_restructurer.h"

namespace kv {

class Database;
namespace remote {
class TRemoteTable;
}

class TTable : public TDataSet {
 public:
  TTable(Database& db, std::string tableName = {});
  ~TTable() override;

  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::string& TableName() const { return tableName_; }
  // Index by name ("" = primary) or by its fields ("Site;Place;Street_nr").
  void SetIndexName(std::string name);
  void SetIndexFieldNames(std::string names);
  const std::string& IndexName() const { return indexName_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool ReadOnly() const { return readOnly_; }
  // True when the open table cannot be written: asked for read-only, or its
  // files are not writable for this process.
  bool OpenedReadOnly() const;
  void SetExclusive(bool v) { exclusive_ = v; }

  // Master-detail: this table is ranged on its index by the values of the
  // master's fields (names separated by ';'), and follows the master.
  void SetMasterSource(TDataSource* source, std::string masterFields);

  bool FindKey(const std::vector<std::string>& values);
  void FindNearest(const std::vector<std::string>& values);
  void SetRange(const std::vector<std::string>& low, const std::vector<std::string>& high);
  void CancelRange();

  // Creates the table from a definition (the table options of CREATE TABLE).
  void CreateTable(const TableSpec& definition);
  bool Exists() const;

  // Verification and repair of the table's files (storage/maintenance).
  // Both hold the table exclusively, so the dataset must be closed (10259
  // otherwise). VerifyTable is true when the table is sound; RepairTable
  // when it is sound afterwards.
  using ProgressEvent = std::function<void(const std::string& step, int percent)>;
  using LogEvent = std::function<void(const std::string& line)>;
  ProgressEvent OnVerifyProgress, OnRepairProgress;
  LogEvent OnVerifyLog, OnRepairLog;
  bool VerifyTable();
  bool RepairTable(bool forceIndexRebuild);

  // Restructuring (storage/maintenance/table_restructurer.h): the table as
  // its files define it now, and a rewrite of the table to a new definition
  // keeping every row and blob. AlterTable holds the table exclusively, so
  // the dataset must be closed (10259 otherwise); OnAlterProgress receives
  // whole percentages from 0 to 100.
  using AlterProgressEvent = std::function<void(int percent)>;
  AlterProgressEvent OnAlterProgress;
  TableSpec ReadDefinition();
  void AlterTable(const TableSpec& definition, const AlterOptions& options = {});
  // Rewrites the table without its deleted slots; progress as AlterTable.
  void OptimizeTable();
  // Brings the table to the current format version: false when it is
  // current already (nothing is touched); an older table is refused with
  // 12035, since its layout is unknown (table_upgrader.h).
  ProgressEvent OnUpgradeProgress;
  bool UpgradeTable();

  uint32_t RecordCount() override;
  uint32_t RecNo() override;
  std::vector<uint8_t>& Buffer() override;
  const TFieldDefinition& Definition(int field) const override;
  std::vector<uint8_t> ReadBlob(int field) override;
  void SetBlob(int field, std::vector<uint8_t> content) override;
  // The record's physical number (for tools and tests).
  uint32_t PhysicalRecordNo() const;
  // Moves to physical record n, without events; false (standing nowhere)
  // when it is gone or outside the range.
  bool GotoPhysicalRecord(uint32_t n);
  // Null on a server database.
  SharedTable* Shared() { return shared_.get(); }
  // The field numbers (from 1; RecordID 65535) of the open index's key.
  std::vector<uint16_t> KeyFieldNumbers() const;

 protected:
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
  bool HasCurrent() const override;
  std::optional<bool> DoSetRecNo(uint32_t recNo) override;
  std::optional<uint64_t> DoBookmark() override;
  bool DoGotoBookmark(uint64_t mark) override;

 private:
  int ResolveSlot();
  std::vector<uint8_t> KeyFromValues(const std::vector<std::string>& values);
  void LoadBuffer();
  void ApplyMasterRange();
  [[noreturn]] void NotOnAServer(const char* what) const;

  Database& db_;
  std::string tableName_;
  std::string indexName_;
  std::string indexFieldNames_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  std::shared_ptr<SharedTable> shared_;
  std::unique_ptr<TableCursor> cursor_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> original_;
  uint32_t editRecord_ = 0;
  BlobChanges blobChanges_;
  TDataSource* masterSource_ = nullptr;
  std::weak_ptr<void> masterAlive_;
  std::vector<std::string> masterFields_;
  // On a server database: the table there, and whether the master has no
  // record (the detail then shows nothing without asking the server).
  std::unique_ptr<remote::TRemoteTable> remote_;
  bool remoteNoMaster_ = false;
};

}  // namespace kv
