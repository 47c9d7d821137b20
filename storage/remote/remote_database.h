// A database on a server, reached through a RemoteSession: the operations
// of request_codes.h as calls. It remembers the open database and the
// table passwords, and sets them up again whenever the session connects
// anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/format/field_definition.h"
#include "storage/sql/binder/bound_query.h"

namespace kv::remote {

class RemoteSession;

// The rows of one SELECT, held by the server until closed.
class RemoteResult {
 public:
  // `first` holds the rows that came with the result (from row 0); cursor
  // 0 means they are all of them and the server keeps nothing.
  RemoteResult(RemoteSession& session, uint32_t cursor, std::vector<TFieldDefinition> fields,
               uint32_t recordSize, uint32_t rowCount, std::vector<std::vector<uint8_t>> first);
  ~RemoteResult();
  RemoteResult(const RemoteResult&) = delete;
  RemoteResult& operator=(const RemoteResult&) = delete;

  const std::vector<TFieldDefinition>& Fields() const { return fields_; }
  uint32_t RecordSize() const { return recordSize_; }
  uint32_t RowCount() const { return rowCount_; }
  // Record buffers of rows first.. (from 0), at most `count` of them; each
  // exactly RecordSize() bytes.
  std::vector<std::vector<uint8_t>> Fetch(uint32_t first, uint32_t count);
  std::vector<uint8_t> ReadBlob(uint32_t row, uint32_t field);

 private:
  // The server numbers a connection's results anew: a result of an earlier
  // connection is never asked for (its number may be another result's now).
  void CheckConnection() const;

  RemoteSession& session_;
  uint64_t generation_;
  uint32_t cursor_;
  std::vector<TFieldDefinition> fields_;
  uint32_t recordSize_;
  uint32_t rowCount_;
  std::vector<std::vector<uint8_t>> first_;
};

struct RemoteStatementResult {
  std::unique_ptr<RemoteResult> rows;  // a SELECT's rows
  int64_t rowsAffected = 0;            // any other statement
};

class RemoteDatabase {
 public:
  explicit RemoteDatabase(RemoteSession& session);
  ~RemoteDatabase();

  RemoteSession& Session() { return session_; }
  std::vector<std::string> ListDatabases();
  void Open(const std::string& name);
  const std::string& Name() const { return name_; }
  void AddPassword(const std::string& password);
  std::vector<std::string> TableNames();
  // Runs every statement of the text; one result per statement, each with
  // up to `prefetch` of its rows.
  std::vector<RemoteStatementResult> ExecSql(const std::string& text, uint32_t prefetch = 200,
                                             const sql::ParameterList& params = {});
  void StartTransaction();
  void Commit();
  void Rollback();

 private:
  void Restore();

  RemoteSession& session_;
  std::string name_;
  std::vector<std::string> passwords_;
};

}  // namespace kv::remote
