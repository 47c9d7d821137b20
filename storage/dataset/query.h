// The query dataset: SQL text with named parameters, run against a
// database. A SELECT's rows are served through the same dataset API as a
// table's. With RequestLive, a SELECT that can be live (one table, no
// grouping, DISTINCT, set operation, sub-select or row limit; see
// live_result.h) gives a live result: a LiveCursor over the table's
// records, which edits, inserts and deletes through to the table.
// Otherwise the result is canned, a read-only copy (editing raises 20005):
// rows held in memory while they are few, else a temporary table that
// TQuery reads through a read-only TTable.
//
// On a server database (Database::Remote) the text runs on the server and
// the rows come from there (storage/remote/remote_query.h); such a result
// has no plan or progress. With RequestLive, a SELECT of one table (no
// join, grouping, DISTINCT, TOP, set operation or INTO) is writable there
// too: an edit, insert or delete goes to that table's row with the same
// primary key (8708 when the row is no longer as it was read), and the
// statement then runs again, the query staying on the row. When the
// connection was made anew meanwhile (the server forgets a connection's
// results with it), the statement runs again and the query goes on from
// the same row.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "storage/dataset/dataset.h"
#include "storage/sql/binder/bound_query.h"

namespace kv {

class Database;
class TTable;
class LiveCursor;

namespace remote {
class TRemoteQuery;
}

namespace sql {
class ResultTable;
class MemoryResult;
class PreparedScript;
}  // namespace sql

// A named parameter of a query. Setting a value also sets its type, as the
// program's parameter editors do; a parameter used without a type raises
// "No parameter type for parameter '%s'" when the query runs.
class TParam {
 public:
  explicit TParam(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  uint8_t DataType() const { return type_; }
  void SetDataType(uint8_t type) { type_ = type; }
  bool IsNull() const { return value_.IsNull(); }
  std::string AsString() const { return value_.AsText(); }
  const sql::SqlValue& Value() const { return value_; }

  void Clear() { value_ = sql::SqlValue::Null(); }
  void SetAsString(const std::string& v) { Set(ftString, sql::SqlValue::String(v)); }
  void SetAsInteger(int32_t v) { Set(ftInteger, sql::SqlValue::Integer(v)); }
  void SetAsLargeInt(int64_t v) { Set(ftLargeInt, sql::SqlValue::Integer(v)); }
  void SetAsFloat(double v) { Set(ftFloat, sql::SqlValue::Float(v)); }
  // Milliseconds since 0001-01-01, as TField::AsDateTime gives them.
  void SetAsDateTime(double ms) { Set(ftTimestamp, sql::SqlValue::Timestamp(ms)); }
  void SetAsBoolean(bool v) { Set(ftBoolean, sql::SqlValue::Boolean(v)); }
  // A value of the parameter's type given as text (master-detail links).
  void SetValueText(const std::string& text, uint8_t typeIfNone);

 private:
  void Set(uint8_t typeIfNone, sql::SqlValue v) {
    if (type_ == 0) type_ = typeIfNone;
    value_ = std::move(v);
  }
  std::string name_;
  uint8_t type_ = 0;
  sql::SqlValue value_;
};

class TQuery : public TDataSet {
 public:
  explicit TQuery(Database& db, std::string name = "Query");
  ~TQuery() override;

  // Closes the query; parameters found in the new text keep the values of
  // same-named parameters of the old one. The text is parsed (and a lone
  // SELECT bound) once, on its first use, and kept while it stays the same,
  // however often the query runs with new parameter values.
  void SetSQL(std::string text);
  const std::string& SQL() const { return sql_; }
  std::vector<TParam>& Params() { return params_; }
  TParam& ParamByName(const std::string& name);  // 11950 when the text has no such parameter

  void SetRequestLive(bool v) { requestLive_ = v; }
  bool RequestLive() const { return requestLive_; }
  // Whether the open result is live (and so editable).
  bool CanModify() const { return live_ != nullptr || !remoteTable_.empty(); }
  void SetMaxRowCount(int64_t n) { maxRowCount_ = n; }
  int64_t MaxRowCount() const { return maxRowCount_; }

  // Parses the text and checks a SELECT's names, tables and parameters.
  void Prepare();
  // Runs the statements of the text (SELECT results are dropped).
  void ExecSQL();
  int64_t RowsAffected() const { return rowsAffected_; }
  // Statements run by the queries of this process so far: each Open and
  // ExecSQL, and each Refresh (which runs the statement again). What an
  // action of the program costs is measured by it.
  static uint64_t StatementsRun();
  // How the last run read its tables: one line per table and condition,
  // each condition OPTIMIZED, PARTIALLY-OPTIMIZED or UN-OPTIMIZED.
  const std::string& Plan() const { return plan_; }

  // Progress of a long statement (Open, ExecSQL, Refresh): the percentage
  // done; setting `abort` stops the statement, which then raises 11950.
  std::function<void(TQuery& query, int percent, bool& abort)> OnQueryProgress;

  // Master-detail: parameters named like a field of the master's dataset
  // take that field's value from its current row, and the query reopens
  // when the master moves to a row with other values.
  void SetDataSource(TDataSource* master);

  uint32_t RecordCount() override;
  uint32_t RecNo() override;
  std::vector<uint8_t>& Buffer() override;
  const TFieldDefinition& Definition(int field) const override;
  std::vector<uint8_t> ReadBlob(int field) override;
  void SetBlob(int field, std::vector<uint8_t> content) override;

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
  std::optional<bool> DoLocate(const std::function<bool()>& currentMatches,
                               const std::vector<int>& fields) override;
  std::optional<bool> DoSetRecNo(uint32_t recNo) override;
  std::optional<uint64_t> DoBookmark() override;
  bool DoGotoBookmark(uint64_t mark) override;

 private:
  sql::ParameterList BoundParams() const;
  // Copies the master's current values into the linked parameters; true
  // when one of them changed.
  bool TakeMasterValues();
  void Run();
  void Release();
  // The text parsed, made on first use.
  sql::PreparedScript& Prepared();
  // Moves to a row of an in-memory result; false (staying put) when there
  // is no such row.
  bool MemoryMove(size_t row);
  // Runs the text on the server. RemoteStep does `step` on the server's
  // result; when that fails because the connection was made anew since
  // the result came, the text runs again at the same row and `step` is
  // tried once more.
  void RemoteRun();
  bool RemoteStep(const std::function<bool()>& step);
  // A live result on a server: the table it writes to ("" when it cannot
  // be written), and the table's row of the current record, opened on it.
  static std::string RemoteLiveTable(const std::string& sql);
  std::unique_ptr<TTable> RemoteRowOf(const std::vector<uint8_t>& record);
  // Runs the statement again and stands on the row whose key fields hold
  // `key` (else near `position`).
  void RemoteReload(const std::vector<std::string>& keyFields, const std::vector<std::string>& key,
                    int64_t position);

  Database& db_;
  std::string sql_;
  std::unique_ptr<sql::PreparedScript> prepared_;
  std::vector<TParam> params_;
  bool requestLive_ = false;
  int64_t maxRowCount_ = -1;
  int64_t rowsAffected_ = 0;
  std::string plan_;
  std::unique_ptr<sql::ResultTable> result_;
  std::unique_ptr<TTable> table_;              // over a canned result in a table
  std::unique_ptr<sql::MemoryResult> memory_;  // a canned result in memory
  size_t memoryPos_ = 0;                       // its current row; RowCount() = none
  std::unique_ptr<LiveCursor> live_;           // a live result
  std::vector<uint8_t> empty_;
  TDataSource* master_ = nullptr;
  std::weak_ptr<void> masterAlive_;
  std::set<std::string> linked_;  // upper-cased names of parameters the master fills
  std::unique_ptr<remote::TRemoteQuery> remote_;  // on a server database
  uint64_t remoteGeneration_ = 0;                 // the connection the server's result belongs to
  std::string remoteTable_;                       // the table a live result there writes to
  std::vector<uint8_t> remoteOriginal_;           // the record as read when an edit began
  std::map<int, std::vector<uint8_t>> remoteBlobs_;  // BLOBs set in the edit
};

}  // namespace kv
