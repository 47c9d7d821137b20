/*
 * Turns a bound parse tree into the tree the executor evaluates, resolving each node through the
 * binder's maps in `BindInfo`. Compile builds a node with Build, which calls Compile again for
 * every child, and then passes the node to Fold, so folding runs bottom-up and a parent sees its
 * children already reduced to constants. Fold evaluates constant-only nodes once through the
 * `ExecutionContext` with an empty row. AddSourceFields later walks a finished tree to list the
 * fields of one table that it reads.
 */
#include "storage/sql/planner/compiled_expression.h"

#include <cstring>

#include "storage/engine/engine_error.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

namespace {

using Ptr = std::unique_ptr<CompiledExpr>;

// Records the source expression so that errors can cite it; the extra arguments made up for
// EXTRACT and TRIM point at the whole expression.
Ptr Constant(const Expression* from, SqlValue v) {
  auto c = std::make_unique<CompiledExpr>();
  c->op = CompiledOp::kConstant;
  c->expression = from;
  c->value = std::move(v);
  return c;
}

// Returns nullopt for every non-comparison operator (AND, OR, arithmetic). Build uses that both to
// pick kCompare and to fill `compare`.
std::optional<CompareOp> CompareOf(BinaryOp op) {
  switch (op) {
    case BinaryOp::kEqual:
      return CompareOp::kEq;
    case BinaryOp::kNotEqual:
      return CompareOp::kNe;
    case BinaryOp::kLess:
      return CompareOp::kLt;
    case BinaryOp::kLessOrEqual:
      return CompareOp::kLe;
    case BinaryOp::kGreater:
      return CompareOp::kGt;
    case BinaryOp::kGreaterOrEqual:
      return CompareOp::kGe;
    default:
      return std::nullopt;
  }
}

// Functions whose value is not fixed by their arguments: never folded.
bool Volatile(const ScalarFunction* f) {
  // Matched by exact, case-sensitive name, so Fold never folds these even when every argument is
  // constant; RAND() is therefore computed each time a row evaluates it.
  static const char* const kNames[] = {"RAND", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                       "CURRENT_GUID"};
  for (const char* n : kNames)
    if (std::strcmp(f->name, n) == 0) return true;
  return false;
}

// Holds references only: `info` and `ctx` must outlive the compile.
class Compiler {
 public:
  Compiler(const BindInfo& info, ExecutionContext& ctx) : info_(info), ctx_(ctx) {}

  // Example: 1 + 2 * 3 builds 2 * 3 first and folds it to 6, then 1 + 6 sees two constants and
  // folds to 7.
  Ptr Compile(const Expression& e) {
    Ptr c = Build(e);
    return Fold(std::move(c));
  }

 private:
  Ptr Node(CompiledOp op, const Expression& e) {
    auto c = std::make_unique<CompiledExpr>();
    c->op = op;
    c->expression = &e;
    return c;
  }

  Ptr Build(const Expression& e) {
    switch (e.expressionClass) {
      case ExpressionClass::kConstant: {
        const auto& k = e.Cast<ConstantExpression>();
        switch (k.type) {
          case ConstantType::kNull:
            return Constant(&e, SqlValue::Null());
          case ConstantType::kBoolean:
            return Constant(&e, SqlValue::Boolean(k.boolValue));
          case ConstantType::kInteger:
            return Constant(&e, SqlValue::Integer(k.intValue));
          case ConstantType::kFloat:
            return Constant(&e, SqlValue::Float(k.floatValue));
          case ConstantType::kString:
            return Constant(&e, SqlValue::String(k.text));
        }
        // A ConstantType outside the listed cases compiles to NULL.
        return Constant(&e, SqlValue::Null());
      }
      case ExpressionClass::kColumnRef: {
        // An AS name stands for its result column's expression.
        if (auto a = info_.aliases.find(&e); a != info_.aliases.end()) return Compile(*a->second);
        auto it = info_.columns.find(&e);
        if (it == info_.columns.end()) ThrowExecution("Unbound column " + e.ToSql());
        Ptr c = Node(CompiledOp::kColumn, e);
        c->column = it->second;
        return c;
      }
      case ExpressionClass::kParameter: {
        auto it = info_.parameters.find(&e);
        if (it == info_.parameters.end()) ThrowExecution("Unbound parameter " + e.ToSql());
        Ptr c = Node(CompiledOp::kParameter, e);
        c->parameter = it->second;
        return c;
      }
      case ExpressionClass::kUnary: {
        const auto& u = e.Cast<UnaryExpression>();
        // Any unary operator other than NOT and negation compiles to kIdentity (unary +).
        Ptr c = Node(u.op == UnaryOp::kNot      ? CompiledOp::kNot
                     : u.op == UnaryOp::kNegate ? CompiledOp::kNegate
                                                : CompiledOp::kIdentity,
                     e);
        c->args.push_back(Compile(*u.operand));
        return c;
      }
      case ExpressionClass::kBinary: {
        const auto& b = e.Cast<BinaryExpression>();
        // AND and OR are checked before comparisons; every remaining binary operator, such as
        // addition, becomes kArithmetic with `binary` telling which.
        CompiledOp op = b.op == BinaryOp::kAnd  ? CompiledOp::kAnd
                        : b.op == BinaryOp::kOr ? CompiledOp::kOr
                        : CompareOf(b.op)       ? CompiledOp::kCompare
                                                : CompiledOp::kArithmetic;
        Ptr c = Node(op, e);
        c->binary = b.op;
        if (auto cmp = CompareOf(b.op)) c->compare = *cmp;
        c->args.push_back(Compile(*b.left));
        c->args.push_back(Compile(*b.right));
        // Column on the left, so the evaluator looks at one side only for
        // its shortcuts (text in the record, NULL BLOBs).
        if (op == CompiledOp::kCompare && c->args[0]->IsConstant() && c->args[1]->Column()) {
          std::swap(c->args[0], c->args[1]);
          c->compare = Flipped(c->compare);
        }
        return c;
      }
      case ExpressionClass::kIsNull: {
        const auto& n = e.Cast<IsNullExpression>();
        Ptr c = Node(CompiledOp::kIsNull, e);
        c->negated = n.negated;
        c->args.push_back(Compile(*n.operand));
        return c;
      }
      case ExpressionClass::kLike: {
        const auto& l = e.Cast<LikeExpression>();
        Ptr c = Node(CompiledOp::kLike, e);
        c->negated = l.negated;
        c->args.push_back(Compile(*l.operand));
        c->args.push_back(Compile(*l.pattern));
        if (l.escape) {
          c->hasEscape = true;
          c->args.push_back(Compile(*l.escape));
        }
        // A written pattern is taken apart here, once for the statement.
        bool fixed = c->args[1]->IsConstant() && (!l.escape || c->args[2]->IsConstant());
        if (fixed && !c->args[1]->value.IsNull()) {
          c->likeText = c->args[1]->value.AsText();
          if (l.escape) {
            std::string s = c->args[2]->value.AsText();
            if (!s.empty()) c->likeEscape = s[0];
          }
          c->like.emplace(c->likeText, c->likeEscape);
        }
        return c;
      }
      case ExpressionClass::kBetween: {
        const auto& b = e.Cast<BetweenExpression>();
        Ptr c = Node(CompiledOp::kBetween, e);
        c->negated = b.negated;
        c->args.push_back(Compile(*b.operand));
        c->args.push_back(Compile(*b.low));
        c->args.push_back(Compile(*b.high));
        return c;
      }
      case ExpressionClass::kIn: {
        const auto& in = e.Cast<InExpression>();
        // For kInList, args[0] is the operand and args[1..] are the list items; kInSubquery has
        // only the operand, and its rows come from the bound sub-select.
        Ptr c = Node(in.subquery ? CompiledOp::kInSubquery : CompiledOp::kInList, e);
        c->negated = in.negated;
        c->args.push_back(Compile(*in.operand));
        if (in.subquery)
          Subquery(*c, *in.subquery);
        else
          for (const auto& item : in.list) c->args.push_back(Compile(*item));
        return c;
      }
      case ExpressionClass::kExists: {
        const auto& x = e.Cast<ExistsExpression>();
        Ptr c = Node(CompiledOp::kExists, e);
        c->negated = x.negated;
        Subquery(*c, *x.subquery);
        return c;
      }
      case ExpressionClass::kSubquery: {
        Ptr c = Node(CompiledOp::kScalarSubquery, e);
        Subquery(*c, *e.Subquery());
        return c;
      }
      case ExpressionClass::kCase: {
        const auto& k = e.Cast<CaseExpression>();
        Ptr c = Node(CompiledOp::kCase, e);
        if (k.operand) {
          c->hasOperand = true;
          c->args.push_back(Compile(*k.operand));
        }
        for (const auto& check : k.checks) {
          c->args.push_back(Compile(*check.when));
          c->args.push_back(Compile(*check.then));
        }
        if (k.elseValue) {
          c->hasElse = true;
          c->args.push_back(Compile(*k.elseValue));
        }
        return c;
      }
      case ExpressionClass::kCast: {
        const auto& k = e.Cast<CastExpression>();
        Ptr c = Node(CompiledOp::kCast, e);
        c->castType = k.type.type;
        c->castSubType = k.type.subType;
        c->args.push_back(Compile(*k.operand));
        return c;
      }
      case ExpressionClass::kFunction:
        return Function(e.Cast<FunctionExpression>());
      case ExpressionClass::kExtract: {
        // EXTRACT(part FROM d) runs as EXTRACT('PART', d).
        const auto& x = e.Cast<ExtractExpression>();
        Ptr c = Node(CompiledOp::kFunction, e);
        c->function = info_.functions.at(&e);
        // The part's name goes in as the first argument, ahead of the operand.
        c->args.push_back(Constant(&e, SqlValue::String(ExtractPartName(x.part))));
        c->args.push_back(Compile(*x.operand));
        return c;
      }
      case ExpressionClass::kTrim: {
        // TRIM(mode c FROM s) runs as TRIM('MODE', c, s).
        const auto& t = e.Cast<TrimExpression>();
        const char* mode = t.mode == TrimMode::kLeading    ? "LEADING"
                           : t.mode == TrimMode::kTrailing ? "TRAILING"
                                                           : "BOTH";
        Ptr c = Node(CompiledOp::kFunction, e);
        c->function = info_.functions.at(&e);
        c->args.push_back(Constant(&e, SqlValue::String(mode)));
        // Without explicit characters, TRIM removes single spaces.
        c->args.push_back(t.characters ? Compile(*t.characters)
                                       : Constant(&e, SqlValue::String(" ")));
        c->args.push_back(Compile(*t.operand));
        return c;
      }
      case ExpressionClass::kStar:
        break;
    }
    ThrowExecution("Cannot evaluate " + e.ToSql());
  }

  Ptr Function(const FunctionExpression& f) {
    // Lookup order is aggregates, then engine functions, then scalar functions. An aggregate node
    // has no arguments; its value is read from slot `aggregate`.
    if (auto a = info_.aggregates.find(&f); a != info_.aggregates.end()) {
      Ptr c = Node(CompiledOp::kAggregate, f);
      c->aggregate = a->second;
      return c;
    }
    if (auto x = info_.engineFunctions.find(&f); x != info_.engineFunctions.end()) {
      Ptr c = Node(CompiledOp::kEngineFunction, f);
      c->engine = x->second;
      // Only IDENT_CURRENT compiles an argument (its first); other engine functions take none.
      if (x->second == EngineFunction::kIdentCurrent) c->args.push_back(Compile(*f.args[0]));
      return c;
    }
    auto it = info_.functions.find(&f);
    if (it == info_.functions.end()) ThrowExecution("Function '" + f.name + "' not found");
    Ptr c = Node(CompiledOp::kFunction, f);
    c->function = it->second;
    for (const auto& a : f.args) c->args.push_back(Compile(*a));
    return c;
  }

  // Keeps both the parse node and the binder's bound query, which `info` owns. `correlated` later
  // stops AddSourceFields and keeps the node out of folding.
  void Subquery(CompiledExpr& c, const QueryNode& q) {
    auto bound = info_.subqueries.find(&q);
    if (bound == info_.subqueries.end()) ThrowExecution("Unbound sub-select");
    c.subqueryNode = &q;
    c.subquery = bound->second.get();
    c.correlated = c.subquery->Correlated();
  }

  // Swapping the two sides reverses only the ordering comparisons; = and <> read the same either
  // way, so the default returns them unchanged.
  static CompareOp Flipped(CompareOp op) {
    switch (op) {
      case CompareOp::kLt:
        return CompareOp::kGt;
      case CompareOp::kLe:
        return CompareOp::kGe;
      case CompareOp::kGt:
        return CompareOp::kLt;
      case CompareOp::kGe:
        return CompareOp::kLe;
      default:
        return op;
    }
  }

  // A node of constants only becomes its value. One that fails (a division
  // by zero, a bad CAST) stays as it is and fails when, and only if, a row
  // evaluates it.
  Ptr Fold(Ptr c) {
    // Columns, parameters, sub-selects, aggregates, engine functions and existing constants take
    // the default branch and are never folded.
    switch (c->op) {
      case CompiledOp::kNot:
      case CompiledOp::kNegate:
      case CompiledOp::kIdentity:
      case CompiledOp::kAnd:
      case CompiledOp::kOr:
      case CompiledOp::kCompare:
      case CompiledOp::kArithmetic:
      case CompiledOp::kIsNull:
      case CompiledOp::kLike:
      case CompiledOp::kBetween:
      case CompiledOp::kInList:
      case CompiledOp::kCase:
      case CompiledOp::kCast:
        break;
      case CompiledOp::kFunction:
        if (Volatile(c->function)) return c;
        break;
      default:
        return c;
    }
    // A single non-constant argument keeps the node unfolded. A node with no arguments, such as a
    // non-volatile function of none, is always evaluated here.
    for (const auto& a : c->args)
      if (!a->IsConstant()) return c;
    try {
      // An empty RowContext is enough because every input is a constant.
      SqlValue v = ctx_.Eval(*c, RowContext{});
      return Constant(c->expression, std::move(v));
    } catch (const EngineError&) {
      return c;
    }
  }

  const BindInfo& info_;
  ExecutionContext& ctx_;
};

}  // namespace

// Collects only depth-0 columns of `source`; other depths belong to enclosing blocks. A field read
// twice, as in a.x + a.x, is pushed twice. An uncorrelated sub-select still has its operand
// walked, but a correlated one returns false at once.
bool AddSourceFields(const CompiledExpr& c, uint32_t source, std::vector<uint32_t>& fields) {
  switch (c.op) {
    case CompiledOp::kColumn:
      if (c.column.depth == 0 && c.column.source == source) fields.push_back(c.column.field);
      return true;
    case CompiledOp::kInSubquery:
    case CompiledOp::kExists:
    case CompiledOp::kScalarSubquery:
      if (c.correlated) return false;
      break;
    default:
      break;
  }
  for (const auto& a : c.args)
    if (!AddSourceFields(*a, source, fields)) return false;
  return true;
}

std::unique_ptr<CompiledExpr> CompileExpression(const Expression& e, const BindInfo& info,
                                                ExecutionContext& ctx) {
  // The returned tree keeps pointers into the parse tree and into `info`'s entries, so both must
  // outlive it.
  return Compiler(info, ctx).Compile(e);
}

}  // namespace kv::sql
