// SELECT: one query block, or several joined by UNION / INTERSECT / EXCEPT.
// Sub-selects inside expressions use the same QueryNode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/sql/ast/expression.h"
#include "storage/sql/ast/query_node.h"
#include "storage/sql/ast/statement.h"

namespace kv::sql {

// A table in FROM or after JOIN, with its alias when one was given.
struct TableRef {
  Name table;  // may start with "\Memory\" for the session's in-memory tables
  Name alias;  // empty when none
  std::string ToSql() const;
};

enum class JoinType : uint8_t { kInner, kLeft, kRight, kCross };

// One join onto everything before it in the FROM clause. kCross is the comma
// form (FROM a, b) and has no condition.
struct JoinClause {
  JoinType type = JoinType::kInner;
  SourcePos pos;
  TableRef table;
  ExpressionPtr condition;
};

struct SelectItem {
  ExpressionPtr expression;
  Name alias;  // the AS name; GROUP BY and ORDER BY may refer to it
};

struct OrderItem {
  ExpressionPtr expression;
  bool descending = false;
  bool nocase = false;
};

class SelectNode : public QueryNode {
 public:
  explicit SelectNode(SourcePos pos) : QueryNode(QueryNodeType::kSelect, pos) {}
  std::string ToSql() const override;

  bool distinct = false;
  std::optional<int64_t> top;  // TOP n
  std::vector<SelectItem> items;
  std::optional<TableRef> into;  // SELECT ... INTO table
  std::optional<TableRef> from;  // absent for a select without FROM
  std::vector<JoinClause> joins;
  ExpressionPtr where;
  std::vector<ExpressionPtr> groupBy;
  // Parsed even without GROUP BY; the binder rejects that with "A GROUP BY
  // clause must exist in order to use the HAVING clause".
  ExpressionPtr having;
  std::vector<OrderItem> orderBy;
};

enum class SetOperationType : uint8_t { kUnion, kIntersect, kExcept };

// left op right; a chain a UNION b EXCEPT c groups from the left.
class SetOperationNode : public QueryNode {
 public:
  explicit SetOperationNode(SourcePos pos) : QueryNode(QueryNodeType::kSetOperation, pos) {}
  std::string ToSql() const override;

  SetOperationType op = SetOperationType::kUnion;
  bool all = false;  // ALL keeps duplicates; DISTINCT (the default) removes them
  QueryNodePtr left;
  QueryNodePtr right;
};

class SelectStatement : public Statement {
 public:
  explicit SelectStatement(SourcePos pos) : Statement(StatementType::kSelect, pos) {}
  std::string ToSql() const override { return query->ToSql(); }

  QueryNodePtr query;
};

}  // namespace kv::sql
