// Result field types. A canned result is a table, so every result column
// needs a storage type before the first row is computed: a column keeps
// its table field's type, text expressions get a length large enough for
// what they can produce (capped at the longest VARCHAR), numbers the type
// their operands imply.
#include <algorithm>
#include <string>

#include "storage/engine/shared_table.h"
#include "storage/sql/binder/binder.h"

namespace kv::sql {

namespace {

// Upper bound for every text length this code derives: Text clamps into 1..512. For example,
// CONCAT of two 400-character columns asks for 800 and gets 512.
constexpr uint16_t kMaxVarChar = 512;
// Length given to text whose size cannot be known: unbound names, missing arguments, subqueries
// without columns, and any text that Infer finds with length 0.
constexpr uint16_t kUnknownTextLength = 255;

// Sets only the type, length and subtype on a default definition, so callers that need Decimals
// set it themselves, as TypeOnly and the DECIMAL cast do.
TFieldDefinition Plain(uint8_t type, uint16_t length = 0, uint8_t subType = fstNone) {
  TFieldDefinition d;
  d.DataType = type;
  d.Length = length;
  d.SubType = subType;
  return d;
}

// The clamp keeps a result column at least one character wide, so the literal '' still gets length
// 1, and 600 is cut to 512.
TFieldDefinition Text(size_t length) {
  return Plain(ftString, uint16_t(std::clamp<size_t>(length, 1, kMaxVarChar)));
}

bool IsText(const TFieldDefinition& d) {
  return d.DataType == ftString;
}
bool IsIntegral(const TFieldDefinition& d) {
  return d.DataType == ftSmallInt || d.DataType == ftWord || d.DataType == ftInteger ||
         d.DataType == ftLargeInt || d.DataType == ftBoolean;
}
bool IsTemporal(const TFieldDefinition& d) {
  return d.DataType == ftDate || d.DataType == ftTime || d.DataType == ftTimestamp;
}
// A memo is a blob of subtype fstMemo: text of no fixed length. Wider, + and several functions
// give it precedence over sized text.
bool IsMemo(const TFieldDefinition& d) {
  return d.DataType == ftBlob && d.SubType == fstMemo;
}

// Only the type of a table field, none of its rules.
TFieldDefinition TypeOnly(const TFieldDefinition& f) {
  // Drops the fstAutoInc subtype so a result column copied from an autoincrement field holds plain
  // values. Decimals is copied separately because Plain leaves it at its default.
  TFieldDefinition d =
      Plain(f.DataType, f.Length, f.SubType == fstAutoInc ? uint8_t(fstNone) : f.SubType);
  d.Decimals = f.Decimals;
  return d;
}

bool IsNumber(const TFieldDefinition& d) {
  return IsIntegral(d) || d.DataType == ftFloat || d.DataType == ftDecimal;
}

// Two integral types give ftLargeInt when either is ftLargeInt, otherwise ftInteger. Booleans
// count as integral here. Any other pair, a decimal included, gives ftFloat.
TFieldDefinition Numeric(const TFieldDefinition& a, const TFieldDefinition& b) {
  if (IsIntegral(a) && IsIntegral(b))
    return Plain(a.DataType == ftLargeInt || b.DataType == ftLargeInt ? ftLargeInt : ftInteger);
  return Plain(ftFloat);
}

// The wider of two branch types (CASE, COALESCE): text when either is text,
// a float when integers meet floats, so no branch's value is cut down.
TFieldDefinition Wider(const TFieldDefinition& a, const TFieldDefinition& b) {
  if (IsMemo(a) || IsMemo(b)) return Plain(ftBlob, 0, fstMemo);
  // A non-text side counts as 20 characters. For example, VARCHAR(30) against an integer gives
  // length 30, and VARCHAR(10) against an integer gives 20.
  if (IsText(a) || IsText(b))
    return Text(std::max(IsText(a) ? a.Length : 20, IsText(b) ? b.Length : 20));
  if (a.DataType == b.DataType) return a;
  if (IsNumber(a) && IsNumber(b)) return Numeric(a, b);
  // Unlike non-numeric types keep the left one: a date against an integer stays a date.
  return a;
}

// Walks one expression tree using the binder's findings in info_. scope_ is the block the
// expression stands in, climbed through its parents for outer column references.
class Inferrer {
 public:
  Inferrer(const BoundSelect& scope, const BindInfo& info) : scope_(scope), info_(info) {}

  // Every recursive step goes through Infer, so a zero-length text from a field or a cast becomes
  // 255 at each level, not only at the top.
  TFieldDefinition Infer(const Expression& e) {
    TFieldDefinition d = Raw(e);
    if (d.DataType == ftString && d.Length == 0) d.Length = kUnknownTextLength;
    return d;
  }

 private:
  TFieldDefinition Raw(const Expression& e) {
    switch (e.expressionClass) {
      case ExpressionClass::kConstant: {
        const auto& c = e.Cast<ConstantExpression>();
        switch (c.type) {
          case ConstantType::kNull:
            // A bare NULL has no type of its own, so it becomes a one-character text.
            return Text(1);
          case ConstantType::kBoolean:
            return Plain(ftBoolean);
          case ConstantType::kInteger:
            // A literal inside the 32-bit range is ftInteger, otherwise ftLargeInt. For example,
            // 3000000000 gives ftLargeInt.
            return Plain(c.intValue >= INT32_MIN && c.intValue <= INT32_MAX ? ftInteger
                                                                            : ftLargeInt);
          case ConstantType::kFloat:
            return Plain(ftFloat);
          case ConstantType::kString: {
            // VARCHAR drops trailing blanks; a literal ending in one (#32)
            // keeps it in a CHAR column.
            TFieldDefinition d = Text(c.text.size());
            if (!c.text.empty() && c.text.back() == ' ') d.SubType = fstFixedChar;
            return d;
          }
        }
        return Text(1);
      }
      case ExpressionClass::kColumnRef: {
        // An AS name used in GROUP BY, ORDER BY or HAVING takes the type of the expression it
        // names.
        if (auto a = info_.aliases.find(&e); a != info_.aliases.end()) return Infer(*a->second);
        auto it = info_.columns.find(&e);
        if (it == info_.columns.end()) return Text(kUnknownTextLength);
        const BoundSelect* s = &scope_;
        // Climbs depth blocks outward and stops at the outermost block if the chain is shorter.
        for (uint32_t k = 0; k < it->second.depth && s->parent; ++k) s = s->parent;
        return TypeOnly(s->sources[it->second.source].shared->Data().Fields()[it->second.field]);
      }
      case ExpressionClass::kParameter: {
        auto it = info_.parameters.find(&e);
        if (it == info_.parameters.end()) return Text(kUnknownTextLength);
        const Parameter& p = *it->second;
        // A text parameter is sized by the value it holds now: 'abc' gives length 3.
        if (p.dataType == ftString) return Text(std::max<size_t>(p.value.AsText().size(), 1));
        if (p.dataType == ftBlob) return Plain(ftBlob, 0, fstMemo);
        return Plain(p.dataType);
      }
      case ExpressionClass::kUnary: {
        const auto& u = e.Cast<UnaryExpression>();
        // NOT yields a boolean; any other unary operator keeps its operand's type.
        return u.op == UnaryOp::kNot ? Plain(ftBoolean) : Infer(*u.operand);
      }
      case ExpressionClass::kBinary:
        return Binary(e.Cast<BinaryExpression>());
      case ExpressionClass::kIsNull:
      case ExpressionClass::kLike:
      case ExpressionClass::kBetween:
      case ExpressionClass::kIn:
      case ExpressionClass::kExists:
        return Plain(ftBoolean);
      case ExpressionClass::kSubquery: {
        // A scalar subquery takes the type of its first result column.
        auto it = info_.subqueries.find(e.Subquery());
        if (it == info_.subqueries.end() || it->second->Columns().empty())
          return Text(kUnknownTextLength);
        return it->second->Columns()[0].type;
      }
      case ExpressionClass::kCase: {
        const auto& c = e.Cast<CaseExpression>();
        bool any = false;
        TFieldDefinition d;
        // NULL literal branches are skipped so they do not narrow the result to one character. For
        // example, CASE ... THEN NULL ELSE amount END takes amount's type.
        auto take = [&](const Expression& x) {
          if (x.expressionClass == ExpressionClass::kConstant &&
              x.Cast<ConstantExpression>().type == ConstantType::kNull)
            return;
          TFieldDefinition t = Infer(x);
          d = any ? Wider(d, t) : t;
          any = true;
        };
        for (const auto& check : c.checks) take(*check.then);
        if (c.elseValue) take(*c.elseValue);
        // When every branch is a NULL literal, the result is a one-character text, as a bare NULL
        // is.
        return any ? d : Text(1);
      }
      case ExpressionClass::kCast: {
        const auto& c = e.Cast<CastExpression>();
        TFieldDefinition d = Plain(c.type.type, c.type.length,
                                   c.type.subType == fstAutoInc ? fstNone : c.type.subType);
        // For DECIMAL, the written precision goes into Length and the scale into Decimals. For
        // example, DECIMAL(10,2) gives Length 10 and Decimals 2.
        if (c.type.type == ftDecimal) {
          d.Length = c.type.precision;
          d.Decimals = c.type.scale;
        }
        return d;
      }
      case ExpressionClass::kFunction:
        return Function(e.Cast<FunctionExpression>());
      case ExpressionClass::kExtract:
        return Plain(ftInteger);
      case ExpressionClass::kTrim:
        return Infer(*e.Cast<TrimExpression>().operand);
      case ExpressionClass::kStar:
        break;
    }
    return Text(kUnknownTextLength);
  }

  TFieldDefinition Binary(const BinaryExpression& b) {
    switch (b.op) {
      case BinaryOp::kOr:
      case BinaryOp::kAnd:
      case BinaryOp::kEqual:
      case BinaryOp::kNotEqual:
      case BinaryOp::kLess:
      case BinaryOp::kLessOrEqual:
      case BinaryOp::kGreater:
      case BinaryOp::kGreaterOrEqual:
        // Logical and comparison operators are boolean whatever their operands are, so the
        // operands are not inferred.
        return Plain(ftBoolean);
      default:
        break;
    }
    TFieldDefinition l = Infer(*b.left), r = Infer(*b.right);
    // + with a text or memo side is concatenation. Any memo makes a memo; otherwise the lengths
    // add, with a non-text side counted as 20. For example, VARCHAR(30) + 5 gives 50, capped at
    // 512.
    if (b.op == BinaryOp::kAdd && (IsText(l) || IsText(r) || IsMemo(l) || IsMemo(r))) {
      if (IsMemo(l) || IsMemo(r)) return Plain(ftBlob, 0, fstMemo);
      return Text(size_t(IsText(l) ? l.Length : 20) + (IsText(r) ? r.Length : 20));
    }
    // Division is always a float, even of two integers.
    if (b.op == BinaryOp::kDivide) return Plain(ftFloat);
    // A temporal value with a number, such as date + 1, keeps the temporal type, and two temporals
    // give a float. A number on the left with a date on the right falls through to Numeric and
    // gives ftFloat.
    if (IsTemporal(l) && !IsTemporal(r)) return l;
    if (IsTemporal(l) && IsTemporal(r)) return Plain(ftFloat);
    // Integers are computed in 64 bits; a 32-bit field would cut a sum or
    // product past its range down to its low bits.
    if (b.op != BinaryOp::kModulo && IsIntegral(l) && IsIntegral(r)) return Plain(ftLargeInt);
    // Modulo of two integers reaches here, so INTEGER % INTEGER stays ftInteger.
    return Numeric(l, r);
  }

  // Names are compared exactly against the uppercase spellings below. Any name not matched falls
  // through to ftFloat at the end.
  TFieldDefinition Function(const FunctionExpression& f) {
    const std::string& n = f.name;
    auto arg = [&](size_t i) {
      return i < f.args.size() ? Infer(*f.args[i]) : Text(kUnknownTextLength);
    };
    if (f.IsAggregate()) {
      if (n == "COUNT") return Plain(ftInteger);
      if (n == "LIST") return Plain(ftBlob, 0, fstMemo);
      if (n == "AVG" || n == "STDDEV") return Plain(ftFloat);
      TFieldDefinition a = arg(0);
      // An integral argument gives ftLargeInt, matching the 64-bit integer sum Aggregate keeps.
      // Any other argument gives a float.
      if (n == "SUM" || n == "RUNSUM") return IsIntegral(a) ? Plain(ftLargeInt) : Plain(ftFloat);
      return a;  // MIN, MAX
    }
    // These functions keep their first argument's text or memo definition unchanged, so UPPER of a
    // VARCHAR(30) is 30 long. A non-text argument gives 255.
    for (const char* same : {"UPPER", "UCASE", "LOWER", "LCASE", "TRIM", "LTRIM", "RTRIM",
                             "ALLTRIM", "LEFT", "RIGHT", "SUBSTRING"}) {
      if (n == same) {
        TFieldDefinition a = arg(0);
        return IsText(a) || IsMemo(a) ? a : Text(kUnknownTextLength);
      }
    }
    if (n == "CONCAT") {
      TFieldDefinition a = arg(0), b = arg(1);
      // Sized as + is, counting only the first two arguments.
      return Text(size_t(IsText(a) ? a.Length : 20) + (IsText(b) ? b.Length : 20));
    }
    // Both can lengthen their input by an amount unknown here, so they get the longest VARCHAR.
    if (n == "REPEAT" || n == "REPLACE") return Text(kMaxVarChar);
    for (const char* i :
         {"LENGTH", "POSITION", "OCCURS", "SIGN", "TEXTOCCURS", "LASTAUTOINC", "IDENT_CURRENT"})
      if (n == i) return Plain(ftInteger);
    for (const char* i : {"YEARSFROMMSECS", "DAYSFROMMSECS", "HOURSFROMMSECS", "MINSFROMMSECS",
                          "SECSFROMMSECS", "MSECSFROMMSECS"})
      if (n == i) return Plain(ftLargeInt);
    if (n == "CURRENT_DATE") return Plain(ftDate);
    if (n == "CURRENT_TIME") return Plain(ftTime);
    if (n == "CURRENT_TIMESTAMP") return Plain(ftTimestamp);
    if (n == "CURRENT_GUID") return Text(38);
    // Argument 0 is the condition; the result is the wider of the two value branches.
    if (n == "IF") return Wider(arg(1), arg(2));
    // A three-argument IFNULL is typed like IF. Otherwise IFNULL and COALESCE widen over all
    // arguments, and NULLIF keeps its first argument's type.
    if (n == "IFNULL" && f.args.size() == 3) return Wider(arg(1), arg(2));
    if (n == "IFNULL" || n == "COALESCE" || n == "NULLIF") {
      TFieldDefinition d = arg(0);
      if (n != "NULLIF")
        for (size_t i = 1; i < f.args.size(); ++i) d = Wider(d, arg(i));
      return d;
    }
    if (n == "ABS" || n == "ROUND" || n == "TRUNCATE" || n == "TRUNC" || n == "CEILING" ||
        n == "CEIL" || n == "FLOOR" || n == "MOD") {
      TFieldDefinition a = arg(0);
      // Rounding and sign-keeping functions keep an integral type; any other argument gives a
      // float.
      return IsIntegral(a) ? a : Plain(ftFloat);
    }
    if (n == "TEXTSEARCH") return Plain(ftBoolean);
    return Plain(ftFloat);
  }

  const BoundSelect& scope_;
  const BindInfo& info_;
};

}  // namespace

// Two texts keep the left definition, subtype included, with the longer length: VARCHAR(10) UNION
// VARCHAR(40) gives 40. Equal types keep the left. Anything else goes through Wider, so an integer
// beside a float becomes a float.
TFieldDefinition SetOperationType(const TFieldDefinition& left, const TFieldDefinition& right) {
  if (IsText(left) && IsText(right)) {
    TFieldDefinition d = left;
    d.Length = std::max(left.Length, right.Length);
    return d;
  }
  if (left.DataType == right.DataType) return left;
  return Wider(left, right);
}

TFieldDefinition InferType(const Expression& e, const BoundSelect& scope, const BindInfo& info) {
  return Inferrer(scope, info).Infer(e);
}

}  // namespace kv::sql
