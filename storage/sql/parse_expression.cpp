// Expressions, loosest binding first:
//   OR < AND < NOT < comparison, IS [NOT] NULL, [NOT] LIKE / BETWEEN / IN
//   < + - < * / MOD < unary - + < primary
// BETWEEN's bounds, LIKE's pattern and the right side of a comparison are
// read at the + - level, so "a BETWEEN 1 AND 2 AND b" keeps its last AND.
#include <charconv>

#include "storage/format/win1252_case.h"
#include "storage/sql/parser.h"

namespace kv::sql {

// Each entry here counts one level through DepthGuard. Nesting through parentheses, argument
// lists, IN lists and CASE arms therefore stops at kMaxParseDepth instead of recursing without
// limit.
ExpressionPtr Parser::ParseExpression() {
  DepthGuard guard(*this);
  return ParseOr();
}

// The loop makes OR left-associative: "a OR b OR c" becomes ((a OR b) OR c). Each node takes the
// OR token's position, and Seal sets its height and rejects trees past kMaxTreeHeight.
ExpressionPtr Parser::ParseOr() {
  ExpressionPtr left = ParseAnd();
  while (PeekKeyword("OR")) {
    SourcePos pos = Take().pos;
    left = std::make_unique<BinaryExpression>(pos, BinaryOp::kOr, std::move(left), ParseAnd());
    Seal(*left);
  }
  return left;
}

// This has the same shape as ParseOr, one level tighter, so "a OR b AND c" groups as a OR (b AND
// c). The AND of a BETWEEN is consumed inside ParsePredicate before this loop can see it.
ExpressionPtr Parser::ParseAnd() {
  ExpressionPtr left = ParseNot();
  while (PeekKeyword("AND")) {
    SourcePos pos = Take().pos;
    left = std::make_unique<BinaryExpression>(pos, BinaryOp::kAnd, std::move(left), ParseNot());
    Seal(*left);
  }
  return left;
}

// NOT recurses into itself, so "NOT NOT x" nests two UnaryExpressions. That chain does not pass
// through ParseExpression, so it takes its own guard.
ExpressionPtr Parser::ParseNot() {
  if (!PeekKeyword("NOT")) return ParsePredicate();
  DepthGuard guard(*this);
  SourcePos pos = Take().pos;
  // For NOT EXISTS, ParsePrimary meets EXISTS and returns an ExistsExpression, which the cast
  // relies on. The negation is stored as a flag on that node rather than as a NOT wrapped around
  // it.
  if (PeekKeyword("EXISTS")) {
    ExpressionPtr e = ParsePrimary();
    auto& exists = static_cast<ExistsExpression&>(*e);
    exists.negated = true;
    return e;
  }
  auto e = std::make_unique<UnaryExpression>(pos, UnaryOp::kNot, ParseNot());
  Seal(*e);
  return e;
}

namespace {

// Only operator tokens with one of the six comparison spellings map to an op. Anything else gives
// nullopt, so ParsePredicate goes on to the keyword forms.
std::optional<BinaryOp> ComparisonOp(const Token& t) {
  if (t.type != TokenType::kOperator) return std::nullopt;
  if (t.text == "=") return BinaryOp::kEqual;
  if (t.text == "<>") return BinaryOp::kNotEqual;
  if (t.text == "<") return BinaryOp::kLess;
  if (t.text == "<=") return BinaryOp::kLessOrEqual;
  if (t.text == ">") return BinaryOp::kGreater;
  if (t.text == ">=") return BinaryOp::kGreaterOrEqual;
  return std::nullopt;
}

}  // namespace

// The loop chains predicates left to right, so "a = b = c" becomes (a = b) = c and "x IS NULL IS
// NOT NULL" parses. Each node's position is the operator or keyword token, captured before
// anything is taken.
ExpressionPtr Parser::ParsePredicate() {
  ExpressionPtr left = ParseAdditive();
  for (;;) {
    SourcePos pos = Peek().pos;
    if (auto op = ComparisonOp(Peek())) {
      Take();
      left = std::make_unique<BinaryExpression>(pos, *op, std::move(left), ParseAdditive());
      Seal(*left);
      continue;
    }
    // IS accepts only an optional NOT followed by NULL. "x IS 5" fails with "Expected NULL but
    // instead found 5".
    if (TakeKeyword("IS")) {
      auto e = std::make_unique<IsNullExpression>(pos);
      e->negated = TakeKeyword("NOT");
      ExpectKeyword("NULL");
      e->operand = std::move(left);
      Seal(*e);
      left = std::move(e);
      continue;
    }
    bool negated = false;
    // NOT is taken only when the next token is LIKE, BETWEEN or IN. Any other NOT stays in the
    // stream; the loop then returns, and the caller decides what to do with it.
    if (PeekKeyword("NOT") &&
        (PeekKeyword("LIKE", 1) || PeekKeyword("BETWEEN", 1) || PeekKeyword("IN", 1))) {
      Take();
      negated = true;
    }
    if (TakeKeyword("LIKE")) {
      auto e = std::make_unique<LikeExpression>(pos);
      e->negated = negated;
      e->operand = std::move(left);
      // The pattern and escape are read at the + - level. A following AND or OR therefore belongs
      // to the enclosing expression, not to the pattern.
      e->pattern = ParseAdditive();
      if (TakeKeyword("ESCAPE")) e->escape = ParseAdditive();
      Seal(*e);
      left = std::move(e);
    } else if (TakeKeyword("BETWEEN")) {
      auto e = std::make_unique<BetweenExpression>(pos);
      e->negated = negated;
      e->operand = std::move(left);
      e->low = ParseAdditive();
      // If the two bounds are not joined by AND, the parse fails here with "Expected AND".
      ExpectKeyword("AND");
      e->high = ParseAdditive();
      Seal(*e);
      left = std::move(e);
    } else if (TakeKeyword("IN")) {
      auto e = std::make_unique<InExpression>(pos);
      e->negated = negated;
      e->operand = std::move(left);
      // Two tokens of lookahead tell "IN (SELECT ...)" from a value list. "IN ((SELECT 1), 2)"
      // goes to the list branch because its second token is "(".
      if (PeekOperator("(") && PeekKeyword("SELECT", 1)) {
        e->subquery = ParseParenthesizedQuery();
      } else {
        ExpectOperator("(");
        // The list needs at least one value, so "IN ()" fails on ")". Each element is a full
        // expression, so "IN (a OR b)" is accepted.
        do {
          e->list.push_back(ParseExpression());
        } while (TakeOperator(","));
        ExpectOperator(")");
      }
      Seal(*e);
      left = std::move(e);
    } else {
      return left;
    }
  }
}

// Left-associative: "1 - 2 - 3" becomes (1 - 2) - 3.
ExpressionPtr Parser::ParseAdditive() {
  ExpressionPtr left = ParseMultiplicative();
  for (;;) {
    BinaryOp op;
    if (PeekOperator("+")) {
      op = BinaryOp::kAdd;
    } else if (PeekOperator("-")) {
      op = BinaryOp::kSubtract;
    } else {
      return left;
    }
    SourcePos pos = Take().pos;
    left = std::make_unique<BinaryExpression>(pos, op, std::move(left), ParseMultiplicative());
    Seal(*left);
  }
}

// MOD is a keyword operator with the same precedence as * and /. "a MOD b" is therefore handled
// here, while MOD followed directly by "(" at the start of an operand becomes a function call in
// ParsePrimary.
ExpressionPtr Parser::ParseMultiplicative() {
  ExpressionPtr left = ParseUnary();
  for (;;) {
    BinaryOp op;
    if (PeekOperator("*")) {
      op = BinaryOp::kMultiply;
    } else if (PeekOperator("/")) {
      op = BinaryOp::kDivide;
    } else if (PeekKeyword("MOD")) {
      op = BinaryOp::kModulo;
    } else {
      return left;
    }
    SourcePos pos = Take().pos;
    left = std::make_unique<BinaryExpression>(pos, op, std::move(left), ParseUnary());
    Seal(*left);
  }
}

// A chain of signs such as "- + x" nests UnaryExpressions through recursion, bounded by the guard.
// A negative literal is not folded: "-5" is a kNegate node over the constant 5.
ExpressionPtr Parser::ParseUnary() {
  if (!PeekOperator("-") && !PeekOperator("+")) return ParsePrimary();
  DepthGuard guard(*this);
  Token t = Take();
  auto e = std::make_unique<UnaryExpression>(
      t.pos, t.text == "-" ? UnaryOp::kNegate : UnaryOp::kPlus, ParseUnary());
  Seal(*e);
  return e;
}

// The text of an integer token must parse completely into a 64-bit value. "9223372036854775808"
// overflows, so it falls through to the float branch. Float tokens go straight there. The spelling
// is kept in text either way.
ExpressionPtr Parser::ParseNumber() {
  Token t = Take();
  auto c = std::make_unique<ConstantExpression>(t.pos);
  c->text = t.text;
  const char* first = t.text.data();
  const char* last = first + t.text.size();
  if (t.type == TokenType::kInteger) {
    auto [end, ec] = std::from_chars(first, last, c->intValue);
    if (ec == std::errc() && end == last) {
      c->type = ConstantType::kInteger;
      return c;
    }
    // Too large for 64 bits: kept as a float, digits and all.
  }
  c->type = ConstantType::kFloat;
  // from_chars, not strtod: the number format must not follow the process locale.
  std::from_chars(first, last, c->floatValue);
  return c;
}

// The name is taken first, then the token after it decides the form. A bare name is a column,
// "t.c" is table t with column c, and "t.*" is a StarExpression for table t. After the dot,
// ExpectName needs a quoted name or one that is not reserved.
ExpressionPtr Parser::ParseColumnRef() {
  Token first = Take();
  if (!PeekOperator(".")) {
    auto c = std::make_unique<ColumnRefExpression>(first.pos);
    c->column = Name{first.text, first.pos};
    return c;
  }
  Take();
  if (TakeOperator("*")) {
    auto s = std::make_unique<StarExpression>(first.pos);
    s->table = Name{first.text, first.pos};
    return s;
  }
  auto c = std::make_unique<ColumnRefExpression>(first.pos);
  c->table = Name{first.text, first.pos};
  c->column = ExpectName("column name");
  return c;
}

// Both parentheses are consumed here. When EXISTS is not followed by "(", the parse fails with
// "Expected (".
QueryNodePtr Parser::ParseParenthesizedQuery() {
  DepthGuard guard(*this);
  ExpectOperator("(");
  QueryNodePtr q = ParseQuery();
  ExpectOperator(")");
  return q;
}

// The current token is examined without being taken, and each branch takes what it needs. Reaching
// Fail means the token cannot start an expression: FROM, for example, gives "Expected expression
// but instead found FROM".
ExpressionPtr Parser::ParsePrimary() {
  const Token& t = Peek();
  switch (t.type) {
    case TokenType::kInteger:
    case TokenType::kFloat:
      return ParseNumber();
    case TokenType::kString:
    case TokenType::kCharLiteral: {
      auto c = std::make_unique<ConstantExpression>(t.pos);
      c->type = ConstantType::kString;
      // Plain strings and char literals both become string constants. The flag keeps which kind of
      // token it was.
      c->charLiteral = t.type == TokenType::kCharLiteral;
      c->text = Take().text;
      return c;
    }
    case TokenType::kParameter: {
      auto p = std::make_unique<ParameterExpression>(t.pos);
      p->name = Take().text;
      return p;
    }
    case TokenType::kQuotedIdentifier:
      return ParseColumnRef();
    case TokenType::kOperator:
      if (t.IsOperator("(")) {
        DepthGuard guard(*this);
        // The guard counts the parenthesis as a level. A parenthesized expression returns the
        // inner node itself with no wrapper, so "(a)" and "a" give the same tree and height.
        if (PeekKeyword("SELECT", 1)) {
          auto s = std::make_unique<SubqueryExpression>(t.pos);
          s->subquery = ParseParenthesizedQuery();
          Seal(*s);
          return s;
        }
        Take();
        ExpressionPtr inner = ParseExpression();
        ExpectOperator(")");
        return inner;
      }
      break;
    case TokenType::kIdentifier: {
      if (IsKeyword(t, "NULL") || IsKeyword(t, "TRUE") || IsKeyword(t, "FALSE")) {
        auto c = std::make_unique<ConstantExpression>(t.pos);
        // boolValue is true only for TRUE, and stays false for both FALSE and NULL.
        c->type = IsKeyword(t, "NULL") ? ConstantType::kNull : ConstantType::kBoolean;
        c->boolValue = IsKeyword(t, "TRUE");
        Take();
        return c;
      }
      if (IsKeyword(t, "CASE")) return ParseCase();
      if (IsKeyword(t, "EXISTS")) {
        auto e = std::make_unique<ExistsExpression>(Take().pos);
        e->subquery = ParseParenthesizedQuery();
        Seal(*e);
        return e;
      }
      // These four names take no parentheses. The name is stored upper-cased and marked
      // kNoParentheses.
      if (IsKeyword(t, "CURRENT_DATE") || IsKeyword(t, "CURRENT_TIME") ||
          IsKeyword(t, "CURRENT_TIMESTAMP") || IsKeyword(t, "CURRENT_GUID")) {
        auto f = std::make_unique<FunctionExpression>(t.pos);
        f->name = UpperText(Take().text);
        f->syntax = FunctionSyntax::kNoParentheses;
        return f;
      }
      // A non-reserved identifier directly followed by "(" is a function call; otherwise it is a
      // column reference, which may be table-qualified.
      if (!IsReservedWord(t.text)) return PeekOperator("(", 1) ? ParseFunction() : ParseColumnRef();
      // Three functions share their names with words of the grammar.
      if ((IsKeyword(t, "LEFT") || IsKeyword(t, "RIGHT") || IsKeyword(t, "MOD")) &&
          PeekOperator("(", 1)) {
        return ParseFunction();
      }
      break;
    }
    default:
      break;
  }
  Fail("expression");
}

ExpressionPtr Parser::ParseCase() {
  DepthGuard guard(*this);
  auto e = std::make_unique<CaseExpression>(Take().pos);
  // There is an operand (simple CASE, as in "CASE x WHEN 1 THEN ...") only when the next word is
  // neither WHEN nor END. At least one WHEN is then required: "CASE END" fails with "Expected
  // WHEN".
  if (!PeekKeyword("WHEN") && !PeekKeyword("END")) e->operand = ParseExpression();
  if (!PeekKeyword("WHEN")) Fail("WHEN");
  while (TakeKeyword("WHEN")) {
    CaseCheck check;
    check.when = ParseExpression();
    ExpectKeyword("THEN");
    check.then = ParseExpression();
    e->checks.push_back(std::move(check));
  }
  if (TakeKeyword("ELSE")) e->elseValue = ParseExpression();
  ExpectKeyword("END");
  Seal(*e);
  return e;
}

// The name is looked up only for plain identifiers. A Guid subtype defaults to kGuidTextLength.
// The kLength form requires its parentheses; kPrecisionScale takes them optionally and reads a
// scale only after a comma.
DataType Parser::ParseDataType() {
  const Token& t = Peek();
  const DataTypeName* name = t.type == TokenType::kIdentifier ? FindDataTypeName(t.text) : nullptr;
  if (!name) Fail("SQL data type");
  Take();
  DataType type;
  type.type = name->type;
  type.subType = name->subType;
  if (type.subType == fstGuid) type.length = kGuidTextLength;
  if (name->args == TypeArgs::kLength) {
    ExpectOperator("(");
    int64_t n = ExpectInteger("length");
    if (n < 0 || n > UINT16_MAX) {
      // ExpectInteger has already taken the number, so stepping back one token makes Fail report
      // its digits and position. "CHAR(70000)" gives "Expected length from 0 to 65535 but instead
      // found 70000".
      at_--;  // point at the number itself
      Fail("length from 0 to 65535");
    }
    type.length = static_cast<uint16_t>(n);
    ExpectOperator(")");
  } else if (name->args == TypeArgs::kPrecisionScale && TakeOperator("(")) {
    auto small = [this](const char* what) {
      int64_t n = ExpectInteger(what);
      if (n < 0 || n > UINT8_MAX) {
        at_--;
        Fail(std::string(what) + " from 0 to 255");
      }
      return static_cast<uint8_t>(n);
    };
    type.precision = small("precision");
    if (TakeOperator(",")) type.scale = small("scale");
    ExpectOperator(")");
  }
  return type;
}

// The name is upper-cased before the special-syntax check. Only aggregate names accept "*",
// DISTINCT or ALL. "COUNT(*)" sets star and has no args, while "F()" gives a call with zero args.
ExpressionPtr Parser::ParseFunction() {
  Token nameToken = Take();
  std::string name = UpperText(nameToken.text);
  SourcePos pos = nameToken.pos;
  DepthGuard guard(*this);
  if (ExpressionPtr special = ParseSpecialFunction(name, pos)) return special;

  auto f = std::make_unique<FunctionExpression>(pos);
  f->name = name;
  ExpectOperator("(");
  if (FunctionExpression::IsAggregateName(name)) {
    if (TakeOperator("*")) {
      f->star = true;
      ExpectOperator(")");
      Seal(*f);
      return f;
    }
    if (TakeKeyword("DISTINCT")) {
      f->distinct = true;
    } else {
      TakeKeyword("ALL");
    }
  }
  if (!TakeOperator(")")) {
    do {
      f->args.push_back(ParseExpression());
    } while (TakeOperator(","));
    ExpectOperator(")");
  }
  Seal(*f);
  return f;
}

namespace {

std::optional<ExtractPart> ExtractPartOf(const std::string& upper) {
  for (ExtractPart p :
       {ExtractPart::kYear, ExtractPart::kMonth, ExtractPart::kWeek, ExtractPart::kDay,
        ExtractPart::kDayOfWeek, ExtractPart::kDayOfYear, ExtractPart::kHour, ExtractPart::kMinute,
        ExtractPart::kSecond, ExtractPart::kMSecond}) {
    // The upper-cased word is compared with ExtractPartName of each of the ten parts in turn. The
    // first match wins, and no match gives nullopt.
    if (upper == ExtractPartName(p)) return p;
  }
  return std::nullopt;
}

}  // namespace

// The functions whose arguments are joined by words instead of commas. The
// comma form is taken too, so both spellings give the same tree. Returns
// null for any other name.
ExpressionPtr Parser::ParseSpecialFunction(const std::string& name, SourcePos pos) {
  // "CAST(x AS INTEGER)": the operand is a full expression, then AS, then ParseDataType for the
  // target type.
  if (name == "CAST") {
    auto e = std::make_unique<CastExpression>(pos);
    ExpectOperator("(");
    e->operand = ParseExpression();
    ExpectKeyword("AS");
    e->type = ParseDataType();
    ExpectOperator(")");
    Seal(*e);
    return e;
  }
  if (name == "EXTRACT") {
    auto e = std::make_unique<ExtractExpression>(pos);
    ExpectOperator("(");
    std::optional<ExtractPart> part;
    // The token must be an identifier whose upper-cased text names a part. Otherwise Fail lists
    // all ten names.
    if (Peek().type == TokenType::kIdentifier) part = ExtractPartOf(UpperText(Peek().text));
    if (!part)
      Fail("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND or MSECOND");
    Take();
    e->part = *part;
    ExpectKeyword("FROM");
    e->operand = ParseExpression();
    ExpectOperator(")");
    Seal(*e);
    return e;
  }
  if (name == "TRIM") {
    auto e = std::make_unique<TrimExpression>(pos);
    ExpectOperator("(");
    // Traced forms: "TRIM(LEADING FROM s)" gives operand s; "TRIM(LEADING 'x' FROM s)" and
    // "TRIM('x' FROM s)" give characters 'x' and operand s; "TRIM(s)" gives operand s.
    // "TRIM(LEADING s)" fails with "Expected FROM". BOTH, or no mode word, leaves mode at its
    // default.
    bool modeGiven = true;
    if (TakeKeyword("LEADING")) {
      e->mode = TrimMode::kLeading;
    } else if (TakeKeyword("TRAILING")) {
      e->mode = TrimMode::kTrailing;
    } else if (!TakeKeyword("BOTH")) {
      modeGiven = false;
    }
    if (modeGiven && TakeKeyword("FROM")) {
      e->operand = ParseExpression();
    } else {
      ExpressionPtr first = ParseExpression();
      if (TakeKeyword("FROM")) {
        e->characters = std::move(first);
        e->operand = ParseExpression();
      } else if (!modeGiven) {
        e->operand = std::move(first);
      } else {
        Fail("FROM");
      }
    }
    ExpectOperator(")");
    Seal(*e);
    return e;
  }
  // Any name outside these four syntaxes returns null, and ParseFunction then builds a plain call.
  FunctionSyntax syntax;
  if (name == "CONCAT") {
    syntax = FunctionSyntax::kWith;
  } else if (name == "SUBSTRING") {
    syntax = FunctionSyntax::kFromFor;
  } else if (name == "POSITION" || name == "OCCURS" || name == "TEXTSEARCH" ||
             name == "TEXTOCCURS") {
    syntax = FunctionSyntax::kIn;
  } else if (name == "IF" || name == "IFNULL") {
    syntax = FunctionSyntax::kThenElse;
  } else {
    return nullptr;
  }
  auto f = std::make_unique<FunctionExpression>(pos);
  f->name = name;
  f->syntax = syntax;
  ExpectOperator("(");
  // With IN as the separator, the first argument is read below the level of
  // IN so that "POSITION('a' IN s)" is not taken for an IN list.
  f->args.push_back(syntax == FunctionSyntax::kIn ? ParseAdditive() : ParseExpression());
  bool words = false;
  bool commas = false;
  // The forms are CONCAT(a WITH b), SUBSTRING(s FROM 2 [FOR 3]), POSITION('a' IN s) and IF(c THEN
  // x ELSE y). ELSE is required in the last. The default branch serves kIn.
  switch (syntax) {
    case FunctionSyntax::kWith:
      if (TakeKeyword("WITH")) {
        words = true;
        f->args.push_back(ParseExpression());
      }
      break;
    case FunctionSyntax::kFromFor:
      if (TakeKeyword("FROM")) {
        words = true;
        f->args.push_back(ParseExpression());
        if (TakeKeyword("FOR")) f->args.push_back(ParseExpression());
      }
      break;
    case FunctionSyntax::kThenElse:
      if (TakeKeyword("THEN")) {
        words = true;
        f->args.push_back(ParseExpression());
        ExpectKeyword("ELSE");
        f->args.push_back(ParseExpression());
      }
      break;
    default:
      if (TakeKeyword("IN")) {
        words = true;
        f->args.push_back(ParseExpression());
      }
      break;
  }
  // Commas are read only when no word was taken. "SUBSTRING(s FROM 2, 3)" therefore leaves the
  // comma for ExpectOperator, which fails with "Expected )".
  if (!words) {
    while (TakeOperator(",")) {
      commas = true;
      f->args.push_back(ParseExpression());
    }
  }
  // A lone argument with neither a word nor a comma fails by naming the word. "CONCAT(a)" gives
  // "Expected WITH but instead found )".
  if (!words && !commas) {
    Fail(syntax == FunctionSyntax::kWith       ? "WITH"
         : syntax == FunctionSyntax::kFromFor  ? "FROM"
         : syntax == FunctionSyntax::kThenElse ? "THEN"
                                               : "IN");
  }
  // A comma spelling stays one: it may hold more arguments than the word form.
  if (commas) f->syntax = FunctionSyntax::kCall;
  ExpectOperator(")");
  Seal(*f);
  return f;
}

}  // namespace kv::sql
