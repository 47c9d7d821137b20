#include "storage/sql/execution/execution_context.h"

#include <span>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/record_codec.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/eval/like_matcher.h"
#include "storage/sql/execution/select_executor.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

bool RowLess::operator()(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) const {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = CompareForSort(a[i], b[i])) return c < 0;
  return a.size() < b.size();
}

void ExecutionContext::AddPlan(const void* owner, std::vector<std::string> lines) {
  if (!planned_.insert(owner).second) return;
  for (auto& l : lines) plan_.push_back(std::move(l));
}

std::string ExecutionContext::PlanText() const {
  std::string out;
  for (const auto& l : plan_) out += l + "\n";
  return out;
}

SqlValue ExecutionContext::ReadColumn(const ColumnBinding& b, const RowContext& row) {
  const RowContext* ctx = &row;
  for (uint32_t k = 0; k < b.depth && ctx; ++k) ctx = ctx->outer;
  if (!ctx || !ctx->rows || b.source >= ctx->rows->size())
    ThrowExecution("Column outside its query");
  SourceRow& r = (*ctx->rows)[b.source];
  SharedTable& t = *ctx->select->sources[b.source].shared;
  if (!r.present) return SqlValue::TypedNull(KindOf(t.Data().Fields()[b.field]));
  return ReadValue(t, b.field, r.rec, r.recordNo);
}

std::optional<bool> ExecutionContext::BlobColumnIsNull(const Expression& e, const RowContext& row) {
  if (e.expressionClass != ExpressionClass::kColumnRef) return std::nullopt;
  auto it = info.columns.find(&e);
  if (it == info.columns.end() || info.aliases.count(&e)) return std::nullopt;
  const RowContext* ctx = &row;
  for (uint32_t k = 0; k < it->second.depth && ctx; ++k) ctx = ctx->outer;
  if (!ctx || !ctx->rows || it->second.source >= ctx->rows->size()) return std::nullopt;
  const auto& def =
      ctx->select->sources[it->second.source].shared->Data().Fields()[it->second.field];
  if (!def.IsBlob()) return std::nullopt;
  const SourceRow& r = (*ctx->rows)[it->second.source];
  return !r.present || FieldIsNull(def, r.rec.data());
}

SqlValue ExecutionContext::Evaluate(const Expression& e, const RowContext& row) {
  switch (e.expressionClass) {
    case ExpressionClass::kConstant: {
      const auto& c = e.Cast<ConstantExpression>();
      switch (c.type) {
        case ConstantType::kNull:
          return SqlValue::Null();
        case ConstantType::kBoolean:
          return SqlValue::Boolean(c.boolValue);
        case ConstantType::kInteger:
          return SqlValue::Integer(c.intValue);
        case ConstantType::kFloat:
          return SqlValue::Float(c.floatValue);
        case ConstantType::kString:
          return SqlValue::String(c.text);
      }
      return SqlValue::Null();
    }
    case ExpressionClass::kColumnRef: {
      if (auto a = info.aliases.find(&e); a != info.aliases.end()) return Evaluate(*a->second, row);
      auto it = info.columns.find(&e);
      if (it == info.columns.end()) ThrowExecution("Unbound column " + e.ToSql());
      return ReadColumn(it->second, row);
    }
    case ExpressionClass::kParameter: {
      auto it = info.parameters.find(&e);
      if (it == info.parameters.end()) ThrowExecution("Unbound parameter " + e.ToSql());
      return CastTo(it->second->value, it->second->dataType);
    }
    case ExpressionClass::kUnary: {
      const auto& u = e.Cast<UnaryExpression>();
      SqlValue v = Evaluate(*u.operand, row);
      if (u.op == UnaryOp::kNot) return SqlValue::FromTruth(Not(v.AsTruth()));
      return u.op == UnaryOp::kNegate ? Negate(v) : v;
    }
    case ExpressionClass::kBinary: {
      const auto& b = e.Cast<BinaryExpression>();
      if (b.op == BinaryOp::kAnd) {
        Truth l = Test(*b.left, row);
        if (l == Truth::kFalse) return SqlValue::FromTruth(l);
        return SqlValue::FromTruth(And(l, Test(*b.right, row)));
      }
      if (b.op == BinaryOp::kOr) {
        Truth l = Test(*b.left, row);
        if (l == Truth::kTrue) return SqlValue::FromTruth(l);
        return SqlValue::FromTruth(Or(l, Test(*b.right, row)));
      }
      if (b.op == BinaryOp::kEqual || b.op == BinaryOp::kNotEqual) {
        // "picture = null" needs to know only whether there is a picture,
        // not to read every picture of the table.
        auto isNullConstant = [](const Expression& x) {
          return x.expressionClass == ExpressionClass::kConstant &&
                 x.Cast<ConstantExpression>().type == ConstantType::kNull;
        };
        const Expression* column = isNullConstant(*b.right)  ? b.left.get()
                                   : isNullConstant(*b.left) ? b.right.get()
                                                             : nullptr;
        if (column) {
          if (auto null = BlobColumnIsNull(*column, row))
            return SqlValue::Boolean(*null == (b.op == BinaryOp::kEqual));
        }
      }
      SqlValue l = Evaluate(*b.left, row), r = Evaluate(*b.right, row);
      switch (b.op) {
        case BinaryOp::kEqual:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kEq));
        case BinaryOp::kNotEqual:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kNe));
        case BinaryOp::kLess:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kLt));
        case BinaryOp::kLessOrEqual:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kLe));
        case BinaryOp::kGreater:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kGt));
        case BinaryOp::kGreaterOrEqual:
          return SqlValue::FromTruth(Compare(l, r, CompareOp::kGe));
        case BinaryOp::kAdd:
          return Add(l, r);
        case BinaryOp::kSubtract:
          return Subtract(l, r);
        case BinaryOp::kMultiply:
          return Multiply(l, r);
        case BinaryOp::kDivide:
          return Divide(l, r);
        case BinaryOp::kModulo:
          return Modulo(l, r);
        default:
          break;
      }
      return SqlValue::Null();
    }
    case ExpressionClass::kIsNull: {
      const auto& n = e.Cast<IsNullExpression>();
      if (auto null = BlobColumnIsNull(*n.operand, row))
        return SqlValue::Boolean(*null != n.negated);
      return SqlValue::Boolean(Evaluate(*n.operand, row).IsNull() != n.negated);
    }
    case ExpressionClass::kLike:
      return EvaluateLike(e.Cast<LikeExpression>(), row);
    case ExpressionClass::kBetween: {
      const auto& b = e.Cast<BetweenExpression>();
      SqlValue v = Evaluate(*b.operand, row);
      Truth t = And(Compare(v, Evaluate(*b.low, row), CompareOp::kGe),
                    Compare(v, Evaluate(*b.high, row), CompareOp::kLe));
      return SqlValue::FromTruth(b.negated ? Not(t) : t);
    }
    case ExpressionClass::kIn:
      return EvaluateIn(e.Cast<InExpression>(), row);
    case ExpressionClass::kExists: {
      const auto& x = e.Cast<ExistsExpression>();
      SubqueryResult scratch;
      bool has = RunSubquery(*x.subquery, row, SubqueryUse::kExists, scratch).hasRows;
      return SqlValue::Boolean(has != x.negated);
    }
    case ExpressionClass::kSubquery: {
      SubqueryResult scratch;
      return RunSubquery(*e.Subquery(), row, SubqueryUse::kScalar, scratch).scalar;
    }
    case ExpressionClass::kCase: {
      const auto& c = e.Cast<CaseExpression>();
      SqlValue operand;
      if (c.operand) operand = Evaluate(*c.operand, row);
      for (const auto& check : c.checks) {
        Truth t = c.operand ? Compare(operand, Evaluate(*check.when, row), CompareOp::kEq)
                            : Test(*check.when, row);
        if (t == Truth::kTrue) return Evaluate(*check.then, row);
      }
      return c.elseValue ? Evaluate(*c.elseValue, row) : SqlValue::Null();
    }
    case ExpressionClass::kCast: {
      const auto& c = e.Cast<CastExpression>();
      return CastTo(Evaluate(*c.operand, row), c.type.type, c.type.subType);
    }
    case ExpressionClass::kFunction:
      return EvaluateFunction(e.Cast<FunctionExpression>(), row);
    case ExpressionClass::kExtract: {
      const auto& x = e.Cast<ExtractExpression>();
      SqlValue args[] = {SqlValue::String(ExtractPartName(x.part)), Evaluate(*x.operand, row)};
      return info.functions.at(&e)->call(std::span<const SqlValue>(args));
    }
    case ExpressionClass::kTrim: {
      const auto& t = e.Cast<TrimExpression>();
      const char* mode = t.mode == TrimMode::kLeading    ? "LEADING"
                         : t.mode == TrimMode::kTrailing ? "TRAILING"
                                                         : "BOTH";
      SqlValue args[] = {SqlValue::String(mode),
                         t.characters ? Evaluate(*t.characters, row) : SqlValue::String(" "),
                         Evaluate(*t.operand, row)};
      return info.functions.at(&e)->call(std::span<const SqlValue>(args));
    }
    case ExpressionClass::kStar:
      break;
  }
  ThrowExecution("Cannot evaluate " + e.ToSql());
}

SqlValue ExecutionContext::EvaluateFunction(const FunctionExpression& f, const RowContext& row) {
  if (auto a = info.aggregates.find(&f); a != info.aggregates.end()) {
    if (!row.aggregates || a->second >= row.aggregates->size())
      ThrowExecution("Aggregate function '" + f.name + "' is not allowed here");
    return (*row.aggregates)[a->second];
  }
  if (auto e = info.engineFunctions.find(&f); e != info.engineFunctions.end())
    return EvaluateEngineFunction(f, e->second, row);
  auto it = info.functions.find(&f);
  if (it == info.functions.end()) ThrowExecution("Function '" + f.name + "' not found");
  std::vector<SqlValue> args;
  args.reserve(f.args.size());
  for (const auto& a : f.args) args.push_back(Evaluate(*a, row));
  return it->second->call(args);
}

void ExecutionContext::ThrowAborted() {
  ThrowExecution("The statement was aborted");
}

SqlValue ExecutionContext::EvaluateEngineFunction(const FunctionExpression& f, EngineFunction which,
                                                  const RowContext& row) {
  Session& session = db.GetSession();
  switch (which) {
    case EngineFunction::kLastAutoIncStatement:
      return SqlValue::Integer(session.ScriptAutoInc());
    case EngineFunction::kLastAutoIncSession:
      return SqlValue::Integer(session.LastAutoInc());
    case EngineFunction::kIdentCurrent: {
      SqlValue name = Evaluate(*f.args[0], row);
      if (name.IsNull()) return SqlValue::TypedNull(ValueKind::kInteger);
      ResolvedTable t = ResolveTable(db, name.AsText());
      if (!TableExists(t)) throw EngineError(err::kTableNotFound, {name.AsText()});
      auto table = t.db->OpenTable(t.name);
      table->Refresh();
      return SqlValue::Integer(table->Data().Header().LastAutoIncID);
    }
  }
  ThrowExecution("Cannot evaluate " + f.ToSql());
}

SqlValue ExecutionContext::EvaluateLike(const LikeExpression& l, const RowContext& row) {
  SqlValue v = Evaluate(*l.operand, row);
  // A written pattern is used as it stands, without making a value of it
  // for every row.
  const std::string* text = nullptr;
  SqlValue p;
  if (l.pattern->expressionClass == ExpressionClass::kConstant &&
      l.pattern->Cast<ConstantExpression>().type == ConstantType::kString) {
    text = &l.pattern->Cast<ConstantExpression>().text;
  } else {
    p = Evaluate(*l.pattern, row);
  }
  if (v.IsNull() || (!text && p.IsNull())) return SqlValue::FromTruth(Truth::kUnknown);
  std::string evaluated;
  if (!text) {
    evaluated = p.AsText();
    text = &evaluated;
  }
  std::optional<char> esc;
  if (l.escape) {
    std::string s = Evaluate(*l.escape, row).AsText();
    if (!s.empty()) esc = s[0];
  }
  CompiledLike* compiled = nullptr;
  for (auto& c : likes_)
    if (c.expression == &l) compiled = &c;
  if (!compiled) {
    likes_.push_back({&l, *text, esc, LikePattern(*text, esc)});
    compiled = &likes_.back();
  } else if (compiled->text != *text || compiled->escape != esc) {
    *compiled = {&l, *text, esc, LikePattern(*text, esc)};
  }
  return SqlValue::Boolean(compiled->pattern.Match(v.AsText()) != l.negated);
}

SqlValue ExecutionContext::EvaluateIn(const InExpression& in, const RowContext& row) {
  SqlValue v = Evaluate(*in.operand, row);
  Truth t = Truth::kFalse;
  if (in.subquery) {
    SubqueryResult scratch;
    const SubqueryResult& r = RunSubquery(*in.subquery, row, SubqueryUse::kIn, scratch);
    if (r.values.count(v)) {
      // The set holds one value per sort-equal group; confirm with the
      // comparison rules (a NULL string equals a NULL string, numbers do not).
      t = Compare(v, *r.values.find(v), CompareOp::kEq);
    } else if (v.IsNull() && !v.IsText() && !r.values.empty()) {
      t = Truth::kUnknown;
    } else if (!r.values.empty() && r.values.begin()->IsNull()) {
      // A NULL among the values (they sort first) leaves a number that
      // matched nothing unknown, as a NULL in a value list does, so NOT IN
      // does not turn true; a NULL string differs from every string.
      t = Compare(v, *r.values.begin(), CompareOp::kEq);
    }
  } else {
    for (const auto& item : in.list) {
      Truth c = Compare(v, Evaluate(*item, row), CompareOp::kEq);
      if (c == Truth::kTrue) {
        t = c;
        break;
      }
      if (c == Truth::kUnknown) t = c;
    }
  }
  return SqlValue::FromTruth(in.negated ? Not(t) : t);
}

const ExecutionContext::SubqueryResult& ExecutionContext::RunSubquery(const QueryNode& q,
                                                                      const RowContext& row,
                                                                      SubqueryUse use,
                                                                      SubqueryResult& scratch) {
  auto bound = info.subqueries.find(&q);
  if (bound == info.subqueries.end()) ThrowExecution("Unbound sub-select");
  const BoundQuery& bq = *bound->second;
  bool correlated = bq.Correlated();
  if (!correlated) {
    if (auto c = cache_.find(&q); c != cache_.end()) return c->second;
  }
  SubqueryResult& out = correlated ? scratch : cache_[&q];
  // EXISTS needs one row; a scalar sub-select two, to tell that it has too many.
  CollectSink sink(use == SubqueryUse::kIn ? -1 : use == SubqueryUse::kExists ? 1 : 2);
  RunQuery(*this, bq, &row, sink);
  out.hasRows = !sink.rows.empty();
  if (use != SubqueryUse::kExists && bq.Columns().size() != 1)
    ThrowExecution("A sub-select used as a value must have exactly one column " + PlaceText(q.pos));
  if (use == SubqueryUse::kIn) {
    for (auto& r : sink.rows) out.values.insert(std::move(r[0]));
  } else if (use == SubqueryUse::kScalar && !sink.rows.empty()) {
    if (sink.rows.size() > 1)
      ThrowExecution("A sub-select used as a value returned more than one row " + PlaceText(q.pos));
    out.scalar = sink.rows[0][0];
  }
  return out;
}

}  // namespace kv::sql
