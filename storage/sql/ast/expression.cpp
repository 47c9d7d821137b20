/*
 * Prints expression trees back to SQL and hands each node's direct children to a callback. Each
 * ToSql builds its text from its children's ToSql. ToSqlAtLeast compares a child's Precedence with
 * the level its position demands, which decides whether the child needs parentheses. ForEachChild
 * passes each non-null child to fn, in source order, through Visit. Nodes that hold a sub-select
 * print it through QueryNode::ToSql but never visit it, leaving that to Subquery().
 */
#include "storage/sql/ast/expression.h"

#include "storage/format/win1252_case.h"
#include "storage/sql/ast/select_statement.h"

namespace kv::sql {

Expression::~Expression() = default;

// Constants, column references, stars, parameters, EXISTS and scalar sub-selects keep this empty
// default, so fn is never called for them.
void Expression::ForEachChild(const std::function<void(const Expression&)>&) const {}

namespace {

void Visit(const ExpressionPtr& e, const std::function<void(const Expression&)>& fn) {
  // Optional children, such as a missing ESCAPE or ELSE, are null and skipped here, so fn never
  // receives a null.
  if (e) fn(*e);
}

}  // namespace

std::string ToSqlAtLeast(const Expression& e, int least) {
  // The test is strictly less than, so a child at exactly `least` prints bare. For example, a + b
  // (level 5) placed under * (least 6) becomes (a + b).
  return e.Precedence() < least ? "(" + e.ToSql() + ")" : e.ToSql();
}

std::string ConstantExpression::ToSql() const {
  switch (type) {
    case ConstantType::kNull:
      return "NULL";
    case ConstantType::kBoolean:
      return boolValue ? "TRUE" : "FALSE";
    case ConstantType::kInteger:
    case ConstantType::kFloat:
      return text;
    case ConstantType::kString:
      // A #nn literal prints the unsigned code of its first byte, so a byte of value 10 prints as
      // #10.
      if (charLiteral) return "#" + std::to_string(static_cast<unsigned char>(text[0]));
      return QuoteString(text);
  }
  return "";
}

std::string ColumnRefExpression::ToSql() const {
  return table.empty() ? QuoteName(column.text)
                       : QuoteName(table.text) + "." + QuoteName(column.text);
}

std::string StarExpression::ToSql() const {
  return table.empty() ? "*" : QuoteName(table.text) + ".*";
}

std::string UnaryExpression::ToSql() const {
  switch (op) {
    case UnaryOp::kNot:
      return "NOT " + ToSqlAtLeast(*operand, kPrecNot);
    case UnaryOp::kNegate:
    case UnaryOp::kPlus: {
      // The operand is printed at kPrecSign, so -(a + b) keeps its parentheses while -a prints
      // bare.
      std::string inner = ToSqlAtLeast(*operand, kPrecSign);
      // "- -a", not "--a": two minus signs in a row start a comment.
      return (op == UnaryOp::kNegate ? "-" : "+") + std::string(inner[0] == '-' ? " " : "") + inner;
    }
  }
  return "";
}

void UnaryExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
}

const char* BinaryOpText(BinaryOp op) {
  switch (op) {
    case BinaryOp::kOr:
      return "OR";
    case BinaryOp::kAnd:
      return "AND";
    case BinaryOp::kEqual:
      return "=";
    case BinaryOp::kNotEqual:
      return "<>";
    case BinaryOp::kLess:
      return "<";
    case BinaryOp::kLessOrEqual:
      return "<=";
    case BinaryOp::kGreater:
      return ">";
    case BinaryOp::kGreaterOrEqual:
      return ">=";
    case BinaryOp::kAdd:
      return "+";
    case BinaryOp::kSubtract:
      return "-";
    case BinaryOp::kMultiply:
      return "*";
    case BinaryOp::kDivide:
      return "/";
    case BinaryOp::kModulo:
      return "MOD";
  }
  return "";
}

// Every comparison operator falls through to the default and shares kPrecComparison.
int BinaryExpression::Precedence() const {
  switch (op) {
    case BinaryOp::kOr:
      return kPrecOr;
    case BinaryOp::kAnd:
      return kPrecAnd;
    case BinaryOp::kAdd:
    case BinaryOp::kSubtract:
      return kPrecAdditive;
    case BinaryOp::kMultiply:
    case BinaryOp::kDivide:
    case BinaryOp::kModulo:
      return kPrecMultiplicative;
    default:
      return kPrecComparison;
  }
}

std::string BinaryExpression::ToSql() const {
  // Operators group from the left: a right operand of the same strength
  // needs parentheses, a left one does not. The right side of AND is read
  // at NOT's level and that of a comparison at the + - level.
  int p = Precedence();
  // Worked example: for a - (b - c), p is 5, so the right side needs at least 6 and keeps its
  // parentheses. For (a - b) - c, the left side only needs 5 and prints bare as a - b - c. For a =
  // (b = c), the right side needs 5, so the inner comparison keeps its parentheses.
  int rightLeast = p == kPrecComparison ? kPrecAdditive : p + 1;
  return ToSqlAtLeast(*left, p) + " " + BinaryOpText(op) + " " + ToSqlAtLeast(*right, rightLeast);
}

void BinaryExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(left, fn);
  Visit(right, fn);
}

std::string IsNullExpression::ToSql() const {
  // An operand that binds exactly as loosely as a comparison prints bare, while anything looser,
  // such as an AND, gets parentheses.
  return ToSqlAtLeast(*operand, kPrecComparison) + (negated ? " IS NOT NULL" : " IS NULL");
}

void IsNullExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
}

std::string LikeExpression::ToSql() const {
  std::string out = ToSqlAtLeast(*operand, kPrecComparison) + (negated ? " NOT LIKE " : " LIKE ") +
                    ToSqlAtLeast(*pattern, kPrecAdditive);
  // The escape, like the pattern, is read at the + and - level, so a comparison placed there is
  // printed in parentheses.
  if (escape) out += " ESCAPE " + ToSqlAtLeast(*escape, kPrecAdditive);
  return out;
}

void LikeExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
  Visit(pattern, fn);
  Visit(escape, fn);
}

std::string BetweenExpression::ToSql() const {
  // Both bounds are read at the + and - level, so a bound that is itself an AND or a comparison
  // gets parentheses. This keeps the AND between low and high unambiguous.
  return ToSqlAtLeast(*operand, kPrecComparison) + (negated ? " NOT BETWEEN " : " BETWEEN ") +
         ToSqlAtLeast(*low, kPrecAdditive) + " AND " + ToSqlAtLeast(*high, kPrecAdditive);
}

void BetweenExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
  Visit(low, fn);
  Visit(high, fn);
}

std::string InExpression::ToSql() const {
  std::string out = ToSqlAtLeast(*operand, kPrecComparison) + (negated ? " NOT IN (" : " IN (");
  if (subquery) {
    // The sub-select fills the parentheses on its own. List entries print at full strength, since
    // commas keep them apart.
    out += subquery->ToSql();
  } else {
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i]->ToSql();
  }
  return out + ")";
}

void InExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
  // Only the operand and the list are visited. A sub-select here is reached only through
  // Subquery().
  for (const auto& e : list) Visit(e, fn);
}

std::string ExistsExpression::ToSql() const {
  // The sub-select always sits in its own parentheses, whether or not the node is negated.
  return std::string(negated ? "NOT EXISTS (" : "EXISTS (") + subquery->ToSql() + ")";
}

std::string SubqueryExpression::ToSql() const {
  return "(" + subquery->ToSql() + ")";
}

std::string CaseExpression::ToSql() const {
  std::string out = "CASE";
  if (operand) out += " " + operand->ToSql();
  // Operand, conditions and results print without ToSqlAtLeast, because the keywords WHEN, THEN,
  // ELSE and END already mark where each one begins and ends.
  for (const auto& c : checks) out += " WHEN " + c.when->ToSql() + " THEN " + c.then->ToSql();
  if (elseValue) out += " ELSE " + elseValue->ToSql();
  return out + " END";
}

void CaseExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
  for (const auto& c : checks) {
    Visit(c.when, fn);
    Visit(c.then, fn);
  }
  Visit(elseValue, fn);
}

std::string CastExpression::ToSql() const {
  return "CAST(" + operand->ToSql() + " AS " + type.ToSql() + ")";
}

void CastExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
}

bool FunctionExpression::IsAggregateName(const std::string& upperName) {
  // The match is exact, so the caller must pass an upper-cased name, as FunctionExpression::name
  // is stored. "count" would not match.
  for (const char* n : {"COUNT", "SUM", "MIN", "MAX", "AVG", "STDDEV", "RUNSUM", "LIST"}) {
    if (upperName == n) return true;
  }
  return false;
}

std::string FunctionExpression::ToSql() const {
  // The bare name is printed and any args, DISTINCT or star are not.
  if (syntax == FunctionSyntax::kNoParentheses) return name;
  std::string out = name + "(";
  if (distinct) out += "DISTINCT ";
  if (star) out += "*";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      switch (syntax) {
        case FunctionSyntax::kWith:
          out += " WITH ";
          break;
        case FunctionSyntax::kFromFor:
          // For example, SUBSTRING with args s, 2 and 3 prints SUBSTRING(s FROM 2 FOR 3). Every
          // argument after the second gets FOR, just as every argument after the second gets ELSE
          // in the THEN/ELSE form.
          out += i == 1 ? " FROM " : " FOR ";
          break;
        case FunctionSyntax::kIn:
          out += " IN ";
          break;
        case FunctionSyntax::kThenElse:
          out += i == 1 ? " THEN " : " ELSE ";
          break;
        default:
          out += ", ";
          break;
      }
    }
    // The first argument before IN is read at the + - level.
    out += i == 0 && syntax == FunctionSyntax::kIn ? ToSqlAtLeast(*args[i], kPrecAdditive)
                                                   : args[i]->ToSql();
  }
  return out + ")";
}

void FunctionExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  for (const auto& e : args) Visit(e, fn);
}

const char* ExtractPartName(ExtractPart part) {
  switch (part) {
    case ExtractPart::kYear:
      return "YEAR";
    case ExtractPart::kMonth:
      return "MONTH";
    case ExtractPart::kWeek:
      return "WEEK";
    case ExtractPart::kDay:
      return "DAY";
    case ExtractPart::kDayOfWeek:
      return "DAYOFWEEK";
    case ExtractPart::kDayOfYear:
      return "DAYOFYEAR";
    case ExtractPart::kHour:
      return "HOUR";
    case ExtractPart::kMinute:
      return "MINUTE";
    case ExtractPart::kSecond:
      return "SECOND";
    case ExtractPart::kMSecond:
      return "MSECOND";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string ExtractExpression::ToSql() const {
  return std::string("EXTRACT(") + ExtractPartName(part) + " FROM " + operand->ToSql() + ")";
}

void ExtractExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  Visit(operand, fn);
}

std::string TrimExpression::ToSql() const {
  // kBoth is the fallback, so a mode left at its default prints TRIM(BOTH FROM s).
  const char* m = mode == TrimMode::kLeading    ? "LEADING"
                  : mode == TrimMode::kTrailing ? "TRAILING"
                                                : "BOTH";
  std::string out = std::string("TRIM(") + m + " ";
  // With characters null (blanks), the text goes straight to FROM, as in TRIM(LEADING FROM s).
  if (characters) out += characters->ToSql() + " ";
  return out + "FROM " + operand->ToSql() + ")";
}

void TrimExpression::ForEachChild(const std::function<void(const Expression&)>& fn) const {
  // Characters are visited before the operand, matching their order in the printed text.
  Visit(characters, fn);
  Visit(operand, fn);
}

}  // namespace kv::sql
