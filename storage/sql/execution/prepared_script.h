// SQL text parsed once and run many times. A query component runs the same
// text again and again with new parameter values (the viewer reloads its
// advert, picture, property and price queries on every move to another
// object); parsing and binding each time cost more than finding the rows.
// A lone canned SELECT also keeps its binding: the names resolved to table
// fields, the result columns typed. Which records it reads is planned anew
// on every run, since index ranges follow the parameter values.
//
// A kept binding holds no table open between runs, so the tables stay free
// for ALTER, OPTIMIZE, REPAIR and DROP. Each run opens them again by name
// and binds afresh when a table is gone or its fields changed, or when a
// parameter's name or type did.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "storage/sql/execution/executor.h"

namespace kv::sql {

class ExecutionContext;

class PreparedScript {
 public:
  PreparedScript(Database& db, std::string_view sql);
  ~PreparedScript();
  PreparedScript(const PreparedScript&) = delete;
  PreparedScript& operator=(const PreparedScript&) = delete;

  // Whether running the text yields rows (a SELECT without INTO).
  bool ReturnsRows() const { return returnsRows_; }
  // Every statement in order, as Executor::Execute.
  StatementResult Execute(const ParameterList& params, const ExecuteOptions& options = {});
  // Binds a lone SELECT now, so faults in names show before it runs.
  void Bind(const ParameterList& params);

 private:
  // Whether statement i is the lone canned SELECT whose binding is kept.
  bool Keeps(size_t i, const ExecuteOptions& options) const;
  StatementResult RunKept(const ParameterList& params, const ExecuteOptions& options);
  // Takes the parameter values into the kept ones; false when a name or a
  // type differs, which needs a new binding.
  bool TakeValues(const ParameterList& params);
  // Opens the bound tables again; false when one is gone or changed.
  bool Reopen();
  void ReleaseTables();
  void BindKept(const ParameterList& params);

  Database& db_;
  std::string sql_;
  std::vector<StatementPtr> statements_;
  bool returnsRows_ = false;

  // The kept binding. The binder points into params_, so they live here.
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

}  // namespace kv::sql
