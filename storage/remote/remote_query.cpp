/*
 * Runs a query's SQL on the server through RemoteDatabase::ExecSql and hands the SELECT's
 * RemoteResult to TRemoteResultSet. Parameters live locally as TParam objects and are converted to
 * a ParameterList on each run.
 */
#include "storage/remote/remote_query.h"

#include "storage/engine/engine_error.h"
#include "storage/format/win1252_case.h"
#include "storage/remote/remote_database.h"

namespace kv::remote {

TRemoteQuery::TRemoteQuery(RemoteDatabase& db, std::string name)
    : TRemoteResultSet(nullptr, std::move(name)), db_(db) {}

void TRemoteQuery::SetSQL(std::string text) {
  Close();
  sql_ = std::move(text);
}

TParam& TRemoteQuery::ParamByName(const std::string& name) {
  // Names match through UpperText, so "id" and "ID" are the same parameter. A name not yet seen
  // adds a new one.
  for (TParam& p : params_)
    if (UpperText(p.Name()) == UpperText(name)) return p;
  params_.emplace_back(name);
  return params_.back();
}

sql::ParameterList TRemoteQuery::BoundParams() const {
  sql::ParameterList out;
  for (const TParam& p : params_) out.push_back(sql::Parameter{p.Name(), p.DataType(), p.Value()});
  return out;
}

void TRemoteQuery::DoOpen() {
  std::vector<RemoteStatementResult> results = db_.ExecSql(sql_, 200, BoundParams());
  std::unique_ptr<RemoteResult> rows;
  rowsAffected_ = 0;
  for (RemoteStatementResult& r : results) {
    // With several SELECTs the last one's rows are kept and the earlier results are destroyed,
    // which closes their cursors. Counts from the other statements are summed.
    if (r.rows)
      rows = std::move(r.rows);
    else
      rowsAffected_ += r.rowsAffected;
  }
  if (!rows) throw EngineError(err::kSqlExecution, {"the statement returns no rows"});
  SetResult(std::move(rows));
  TRemoteResultSet::DoOpen();
}

void TRemoteQuery::ExecSQL() {
  Close();
  rowsAffected_ = 0;
  // Prefetch 0 asks for no rows. Any SELECT result is destroyed at the end of its loop pass,
  // closing its cursor.
  for (RemoteStatementResult& r : db_.ExecSql(sql_, 0, BoundParams()))
    if (!r.rows) rowsAffected_ += r.rowsAffected;
}

}  // namespace kv::remote
