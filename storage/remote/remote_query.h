// The query dataset on a server: SQL text with named parameters, run there
// (request kExecSql), its SELECT's rows served as TRemoteResultSet serves
// them. The result is canned: it cannot be edited (20005); edit through a
// TRemoteTable. A parameter is made when it is first named, as the text is
// parsed on the server only.
#pragma once

#include <string>
#include <vector>

#include "storage/dataset/query.h"
#include "storage/remote/remote_result_set.h"

namespace kv::remote {

class RemoteDatabase;

class TRemoteQuery : public TRemoteResultSet {
 public:
  explicit TRemoteQuery(RemoteDatabase& db, std::string name = "Query");

  // Closes the query; parameters keep their values.
  void SetSQL(std::string text);
  const std::string& SQL() const { return sql_; }
  std::vector<TParam>& Params() { return params_; }
  TParam& ParamByName(const std::string& name);
  // Runs the statements of the text (SELECT results are dropped).
  void ExecSQL();
  int64_t RowsAffected() const { return rowsAffected_; }

 protected:
  friend class kv::TQuery;

  void DoOpen() override;

 private:
  sql::ParameterList BoundParams() const;

  RemoteDatabase& db_;
  std::string sql_;
  std::vector<TParam> params_;
  int64_t rowsAffected_ = 0;
};

}  // namespace kv::remote
