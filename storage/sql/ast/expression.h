// Expression nodes of the SQL dialect. Names are kept as written and not
// resolved: the binder looks columns, parameters and functions up and types
// them. Every node keeps the position of its first token.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/sql/ast/data_type.h"
#include "storage/sql/ast/query_node.h"
#include "storage/sql/ast/statement.h"

namespace kv::sql {

enum class ExpressionClass : uint8_t {
  kConstant,
  kColumnRef,
  kStar,
  kParameter,
  kUnary,
  kBinary,
  kIsNull,
  kLike,
  kBetween,
  kIn,
  kExists,
  kSubquery,
  kCase,
  kCast,
  kFunction,
  kExtract,
  kTrim,
};

// How tightly each form binds, loosest first; the printer puts parentheses
// only where a child binds more loosely than its place allows, so printed
// text nests no deeper than the text it was parsed from.
enum Precedence : int {
  kPrecOr = 1,
  kPrecAnd = 2,
  kPrecNot = 3,
  kPrecComparison = 4,  // = <> < > <= >=, IS NULL, LIKE, BETWEEN, IN
  kPrecAdditive = 5,
  kPrecMultiplicative = 6,
  kPrecSign = 7,
  kPrecPrimary = 8,
};

class Expression;
// e as SQL, in parentheses when it binds more loosely than `least`.
std::string ToSqlAtLeast(const Expression& e, int least);

class Expression {
 public:
  Expression(ExpressionClass cls, SourcePos pos) : expressionClass(cls), pos(pos) {}
  virtual ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // SQL that parses back to this tree.
  virtual std::string ToSql() const = 0;
  virtual int Precedence() const { return kPrecPrimary; }
  // The direct child expressions, in source order (not those inside a
  // sub-select: see Subquery()).
  virtual void ForEachChild(const std::function<void(const Expression&)>& fn) const;
  // The sub-select this node holds (IN, EXISTS, scalar sub-select).
  virtual const QueryNode* Subquery() const { return nullptr; }

  template <class T>
  const T& Cast() const {
    return static_cast<const T&>(*this);
  }

  const ExpressionClass expressionClass;
  const SourcePos pos;
  // Levels of tree from here down, sub-selects included. The parser bounds it
  // so that recursive walks over the tree (printing, binding, freeing) keep
  // to a small stack whatever the text.
  uint32_t height = 1;
};

using ExpressionPtr = std::unique_ptr<Expression>;

enum class ConstantType : uint8_t { kNull, kBoolean, kInteger, kFloat, kString };

class ConstantExpression : public Expression {
 public:
  explicit ConstantExpression(SourcePos pos) : Expression(ExpressionClass::kConstant, pos) {}
  std::string ToSql() const override;

  ConstantType type = ConstantType::kNull;
  bool boolValue = false;
  int64_t intValue = 0;
  double floatValue = 0;
  // The string's value, or a number's digits as written (an integer too
  // large for 64 bits is a kFloat with its digits kept here).
  std::string text;
  // Written as #nn: printed that way again, since the byte may be a line
  // break that a quoted string cannot hold.
  bool charLiteral = false;
};

// A column, optionally qualified by a table name or alias.
class ColumnRefExpression : public Expression {
 public:
  ColumnRefExpression(SourcePos pos) : Expression(ExpressionClass::kColumnRef, pos) {}
  std::string ToSql() const override;

  Name table;  // empty when unqualified
  Name column;
};

// "*" or "table.*" in a select list.
class StarExpression : public Expression {
 public:
  explicit StarExpression(SourcePos pos) : Expression(ExpressionClass::kStar, pos) {}
  std::string ToSql() const override;

  Name table;  // empty for a bare "*"
};

// ":name"; bound by name before the statement runs.
class ParameterExpression : public Expression {
 public:
  explicit ParameterExpression(SourcePos pos) : Expression(ExpressionClass::kParameter, pos) {}
  std::string ToSql() const override { return ":" + name; }

  std::string name;
};

enum class UnaryOp : uint8_t { kNot, kNegate, kPlus };

class UnaryExpression : public Expression {
 public:
  UnaryExpression(SourcePos pos, UnaryOp op, ExpressionPtr operand)
      : Expression(ExpressionClass::kUnary, pos), op(op), operand(std::move(operand)) {}
  std::string ToSql() const override;
  int Precedence() const override { return op == UnaryOp::kNot ? kPrecNot : kPrecSign; }
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  UnaryOp op;
  ExpressionPtr operand;
};

enum class BinaryOp : uint8_t {
  kOr,
  kAnd,
  kEqual,
  kNotEqual,
  kLess,
  kLessOrEqual,
  kGreater,
  kGreaterOrEqual,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kModulo,
};

const char* BinaryOpText(BinaryOp op);

class BinaryExpression : public Expression {
 public:
  BinaryExpression(SourcePos pos, BinaryOp op, ExpressionPtr left, ExpressionPtr right)
      : Expression(ExpressionClass::kBinary, pos),
        op(op),
        left(std::move(left)),
        right(std::move(right)) {}
  std::string ToSql() const override;
  int Precedence() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  BinaryOp op;
  ExpressionPtr left;
  ExpressionPtr right;
};

class IsNullExpression : public Expression {
 public:
  explicit IsNullExpression(SourcePos pos) : Expression(ExpressionClass::kIsNull, pos) {}
  std::string ToSql() const override;
  int Precedence() const override { return kPrecComparison; }
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExpressionPtr operand;
  bool negated = false;  // IS NOT NULL
};

class LikeExpression : public Expression {
 public:
  explicit LikeExpression(SourcePos pos) : Expression(ExpressionClass::kLike, pos) {}
  std::string ToSql() const override;
  int Precedence() const override { return kPrecComparison; }
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExpressionPtr operand;
  ExpressionPtr pattern;
  ExpressionPtr escape;  // null without ESCAPE
  bool negated = false;
};

class BetweenExpression : public Expression {
 public:
  explicit BetweenExpression(SourcePos pos) : Expression(ExpressionClass::kBetween, pos) {}
  std::string ToSql() const override;
  int Precedence() const override { return kPrecComparison; }
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExpressionPtr operand;
  ExpressionPtr low;
  ExpressionPtr high;
  bool negated = false;
};

// x [NOT] IN (list) or x [NOT] IN (SELECT ...): exactly one of list and
// subquery is filled.
class InExpression : public Expression {
 public:
  explicit InExpression(SourcePos pos) : Expression(ExpressionClass::kIn, pos) {}
  std::string ToSql() const override;
  int Precedence() const override { return kPrecComparison; }
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;
  const QueryNode* Subquery() const override { return subquery.get(); }

  ExpressionPtr operand;
  std::vector<ExpressionPtr> list;
  std::unique_ptr<QueryNode> subquery;
  bool negated = false;
};

class ExistsExpression : public Expression {
 public:
  explicit ExistsExpression(SourcePos pos) : Expression(ExpressionClass::kExists, pos) {}
  std::string ToSql() const override;
  // NOT EXISTS is read where NOT is.
  int Precedence() const override { return negated ? kPrecNot : kPrecPrimary; }
  const QueryNode* Subquery() const override { return subquery.get(); }

  std::unique_ptr<QueryNode> subquery;
  bool negated = false;
};

// A sub-select used as a value: one row, one column.
class SubqueryExpression : public Expression {
 public:
  explicit SubqueryExpression(SourcePos pos) : Expression(ExpressionClass::kSubquery, pos) {}
  std::string ToSql() const override;
  const QueryNode* Subquery() const override { return subquery.get(); }

  std::unique_ptr<QueryNode> subquery;
};

struct CaseCheck {
  ExpressionPtr when;
  ExpressionPtr then;
};

// CASE WHEN c THEN v ... [ELSE e] END, or with an operand: CASE x WHEN v ...
class CaseExpression : public Expression {
 public:
  explicit CaseExpression(SourcePos pos) : Expression(ExpressionClass::kCase, pos) {}
  std::string ToSql() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExpressionPtr operand;  // null for the searched form
  std::vector<CaseCheck> checks;
  ExpressionPtr elseValue;  // null without ELSE
};

class CastExpression : public Expression {
 public:
  explicit CastExpression(SourcePos pos) : Expression(ExpressionClass::kCast, pos) {}
  std::string ToSql() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExpressionPtr operand;
  DataType type;
};

// How a function's arguments were written; the arguments themselves are
// positional whatever the form, so the binder need not care.
enum class FunctionSyntax : uint8_t {
  kCall,           // NAME(a, b, ...)
  kNoParentheses,  // CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID
  kWith,           // CONCAT(a WITH b)
  kFromFor,        // SUBSTRING(s FROM p [FOR n])
  kIn,             // POSITION(a IN b), OCCURS(a IN b), TEXTSEARCH(a IN b), TEXTOCCURS(a IN b)
  kThenElse,       // IF(c THEN a ELSE b), IFNULL(x THEN a ELSE b)
};

// Every function call, the aggregates and IF/IFNULL/NULLIF/COALESCE
// included. The name is not checked here: the binder reports an unknown one.
class FunctionExpression : public Expression {
 public:
  explicit FunctionExpression(SourcePos pos) : Expression(ExpressionClass::kFunction, pos) {}
  std::string ToSql() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;
  bool IsAggregate() const { return IsAggregateName(name); }

  static bool IsAggregateName(const std::string& upperName);

  std::string name;  // upper-cased
  std::vector<ExpressionPtr> args;
  bool distinct = false;  // COUNT(DISTINCT x) and the like
  bool star = false;      // COUNT(*)
  FunctionSyntax syntax = FunctionSyntax::kCall;
};

enum class ExtractPart : uint8_t {
  kYear,
  kMonth,
  kWeek,
  kDay,
  kDayOfWeek,
  kDayOfYear,
  kHour,
  kMinute,
  kSecond,
  kMSecond,
};

const char* ExtractPartName(ExtractPart part);

class ExtractExpression : public Expression {
 public:
  explicit ExtractExpression(SourcePos pos) : Expression(ExpressionClass::kExtract, pos) {}
  std::string ToSql() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  ExtractPart part = ExtractPart::kYear;
  ExpressionPtr operand;
};

enum class TrimMode : uint8_t { kBoth, kLeading, kTrailing };

// TRIM([LEADING | TRAILING | BOTH] [c] FROM s), or TRIM(s).
class TrimExpression : public Expression {
 public:
  explicit TrimExpression(SourcePos pos) : Expression(ExpressionClass::kTrim, pos) {}
  std::string ToSql() const override;
  void ForEachChild(const std::function<void(const Expression&)>& fn) const override;

  TrimMode mode = TrimMode::kBoth;
  ExpressionPtr characters;  // null: blanks
  ExpressionPtr operand;
};

}  // namespace kv::sql
