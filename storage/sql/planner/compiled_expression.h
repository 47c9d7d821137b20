// Expressions as the executor runs them. The binder leaves its findings in
// maps keyed by parse-tree node; looking a column up there for every row of
// a scan cost more than reading the column. A statement therefore compiles
// each expression once into this form: every name is resolved to its slot
// (a column to depth/table/field, a parameter to its value, a function to
// its code), constant parts are folded to values, a written LIKE pattern is
// taken apart once, and a text column compared with a constant is compared
// in the record buffer without copying it out. The compiled trees belong to
// the statement's ExecutionContext, so a prepared statement keeps them for
// as long as it keeps its binding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/sql/binder/bound_query.h"
#include "storage/sql/eval/like_matcher.h"

namespace kv::sql {

enum class CompiledOp : uint8_t {
  kConstant,        // value
  kColumn,          // column
  kParameter,       // parameter (its value cast once per run)
  kNot,             // args[0]
  kNegate,          // args[0]
  kIdentity,        // unary +: args[0]
  kAnd,             // args[0], args[1]; stops at FALSE
  kOr,              // args[0], args[1]; stops at TRUE
  kCompare,         // args[0] compare args[1]
  kArithmetic,      // args[0] binary args[1]
  kIsNull,          // args[0] IS [NOT] NULL (negated)
  kLike,            // args[0] LIKE args[1] [ESCAPE args[2]]
  kBetween,         // args[0] BETWEEN args[1] AND args[2]
  kInList,          // args[0] IN (args[1..])
  kInSubquery,      // args[0] IN (subquery)
  kExists,          // EXISTS (subquery)
  kScalarSubquery,  // (subquery)
  kCase,            // [operand] (when, then)... [else]
  kCast,            // CAST(args[0] AS castType)
  kFunction,        // function(args)
  kAggregate,       // the group's result in slot `aggregate`
  kEngineFunction,  // LASTAUTOINC, IDENT_CURRENT
};

// A sub-select's rows as an expression uses them.
struct SubqueryResult {
  struct Less {
    bool operator()(const SqlValue& a, const SqlValue& b) const { return CompareForSort(a, b) < 0; }
  };
  std::set<SqlValue, Less> values;  // IN
  bool hasRows = false;             // EXISTS
  SqlValue scalar;                  // scalar sub-select
};

struct CompiledExpr {
  CompiledOp op = CompiledOp::kConstant;
  const Expression* expression = nullptr;  // compiled from (error texts)
  std::vector<std::unique_ptr<CompiledExpr>> args;

  SqlValue value;        // kConstant
  ColumnBinding column;  // kColumn
  const Parameter* parameter = nullptr;
  CompareOp compare = CompareOp::kEq;
  BinaryOp binary = BinaryOp::kAdd;
  bool negated = false;  // IS NOT NULL, NOT LIKE, NOT BETWEEN, NOT IN, NOT EXISTS
  bool hasOperand = false, hasElse = false, hasEscape = false;  // kCase, kLike
  uint8_t castType = 0, castSubType = 0;
  const ScalarFunction* function = nullptr;
  EngineFunction engine = EngineFunction::kLastAutoIncSession;
  uint32_t aggregate = 0;
  const QueryNode* subqueryNode = nullptr;
  const BoundQuery* subquery = nullptr;
  bool correlated = false;
  // A LIKE pattern taken apart: at compile time when it is written in the
  // statement, else again only when the pattern's text changes.
  mutable std::optional<LikePattern> like;
  mutable std::string likeText;
  mutable std::optional<char> likeEscape;
  // A parameter's value and an uncorrelated sub-select's rows, computed
  // once per run (the stamp says which run).
  mutable uint64_t stamp = 0;
  mutable SqlValue cached;
  mutable std::unique_ptr<SubqueryResult> subqueryResult;

  bool IsConstant() const { return op == CompiledOp::kConstant; }
  // A column of some block's table: slot of kColumn, else nullptr.
  const ColumnBinding* Column() const { return op == CompiledOp::kColumn ? &column : nullptr; }
};

class ExecutionContext;

// Adds to `fields` the fields of table `source` of its own block that `c`
// reads. False when it may read more than its column nodes show: a
// correlated sub-select reads the block's rows from within.
bool AddSourceFields(const CompiledExpr& c, uint32_t source, std::vector<uint32_t>& fields);

// Compiles `e` against the binder's findings in `info`; folds constant
// parts by evaluating them once through `ctx`.
std::unique_ptr<CompiledExpr> CompileExpression(const Expression& e, const BindInfo& info,
                                                ExecutionContext& ctx);

}  // namespace kv::sql
