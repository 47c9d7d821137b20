// The binder: resolves the names of a parsed statement against the tables
// of a database (table names and aliases, qualified and bare column names,
// AS names in GROUP BY, ORDER BY and HAVING, parameters, functions) and
// types the result columns. Its faults are execution errors (11950) whose
// texts name the statement's place, so a person can find the wrong name.
#pragma once

#include <memory>
#include <string>

#include "storage/sql/binder/bound_query.h"

namespace kv {
class Database;
}

namespace kv::sql {

[[noreturn]] void ThrowExecution(const std::string& text);

// "\Memory\Name" names the session's in-memory database; any other name a
// table of `db`. The stored name is found without regard to case.
ResolvedTable ResolveTable(Database& db, const std::string& written);
bool TableExists(const ResolvedTable& t);

// Result field type of an expression (see type_inference.cpp).
TFieldDefinition InferType(const Expression& e, const BoundSelect& scope, const BindInfo& info);
// The result field of a UNION, INTERSECT or EXCEPT column: one that holds
// the values of both sides (the longer text, a float for integers and
// floats), otherwise the left side's.
TFieldDefinition SetOperationType(const TFieldDefinition& left, const TFieldDefinition& right);

class Binder {
 public:
  Binder(Database& db, const ParameterList& params, BindInfo& info)
      : db_(db), params_(params), info_(info) {}

  // A whole query; `parent` is the block a sub-select stands in.
  std::unique_ptr<BoundQuery> BindQuery(const QueryNode& node, BoundSelect* parent);
  // A block over one table, for UPDATE, DELETE and INSERT ... VALUES.
  std::unique_ptr<BoundSelect> BindSingleTable(const Name& table);
  // An expression of a single-table block (WHERE, SET values).
  void BindScalar(const Expression& e, BoundSelect& scope) { Bind(e, scope, false, false); }

 private:
  std::unique_ptr<BoundSelect> BindSelect(const SelectNode& node, BoundSelect* parent);
  BoundSource OpenSource(const TableRef& ref, JoinType join, const Expression* on);
  void ExpandItems(BoundSelect& sel);
  void BindGroupAndOrder(BoundSelect& sel);
  // Binds every name below `e`. Aggregates are allowed where the block is
  // grouped (the select list, HAVING, ORDER BY); AS names where `aliases`.
  void Bind(const Expression& e, BoundSelect& scope, bool aggregates, bool aliases);
  void BindColumn(const ColumnRefExpression& ref, BoundSelect& scope, bool aliases);
  void BindFunction(const FunctionExpression& f, BoundSelect& scope, bool aggregates, bool aliases);
  void BindSubquery(const QueryNode& q, BoundSelect& scope);
  const Expression* FindAlias(const BoundSelect& scope, const std::string& name) const;
  bool HasAggregate(const Expression& e) const;

  Database& db_;
  const ParameterList& params_;
  BindInfo& info_;
  bool inJoinCondition_ = false;
};

// "(line n, column m)", the place a binder error points at.
std::string PlaceText(const SourcePos& pos);

}  // namespace kv::sql
