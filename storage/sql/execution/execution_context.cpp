/*
 * Evaluates compiled expressions against rows for the SQL executor. Eval yields values and Test
 * yields three-valued truth; both recurse through CompiledExpr trees that Compiled builds once per
 * Expression and caches. Column reads climb RowContext chains outward by the binding's depth to
 * reach a block's source rows, and several paths read text and BLOB NULL flags straight from the
 * record bytes instead of building values. Caches live on the compiled nodes: parameter values and
 * uncorrelated sub-select results carry a stamp compared with run_, and LIKE matchers are rebuilt
 * only when the pattern changes. The context also gathers plan lines, once per owner.
 */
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

// Orders rows column by column with CompareForSort. When one row is a prefix of the other, the
// shorter sorts first, so {1} comes before {1, 2}.
bool RowLess::operator()(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) const {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (int c = CompareForSort(a[i], b[i])) return c < 0;
  return a.size() < b.size();
}

// A second call with an owner pointer already seen is ignored, so each owner's lines appear once
// in the plan.
void ExecutionContext::AddPlan(const void* owner, std::vector<std::string> lines) {
  if (!planned_.insert(owner).second) return;
  for (auto& l : lines) plan_.push_back(std::move(l));
}

std::string ExecutionContext::PlanText() const {
  std::string out;
  for (const auto& l : plan_) out += l + "\n";
  return out;
}

ExecutionContext::~ExecutionContext() = default;

// Compiles each Expression on first use and returns the cached result afterwards, keyed by the
// expression's address.
const CompiledExpr& ExecutionContext::Compiled(const Expression& e) {
  auto it = compiled_.find(&e);
  if (it != compiled_.end()) return *it->second;
  auto c = CompileExpression(e, info, *this);
  return *compiled_.emplace(&e, std::move(c)).first->second;
}

namespace {

// The block row and table a column binding reads; nullptr when the binding
// points outside the rows given.
const RowContext* BlockOf(const ColumnBinding& b, const RowContext& row) {
  const RowContext* ctx = &row;
  // depth counts the enclosing query levels to climb: 0 is the given row itself, and 2 is the
  // outer of its outer.
  for (uint32_t k = 0; k < b.depth && ctx; ++k) ctx = ctx->outer;
  // Yields nullptr when the chain runs out, the block has no rows, or the source index lies past
  // them.
  if (!ctx || !ctx->rows || b.source >= ctx->rows->size()) return nullptr;
  return ctx;
}

const TFieldDefinition& FieldOf(const ColumnBinding& b, const RowContext& block) {
  return block.select->sources[b.source].shared->Data().Fields()[b.field];
}

// A one-byte text column read in place: its text, or nullopt when it is
// NULL (or on the null side of an outer join). False when the column is of
// another type, whose value has to be made.
bool TextInPlace(const ColumnBinding& b, const RowContext& row,
                 std::optional<std::string_view>& text) {
  const RowContext* block = BlockOf(b, row);
  if (!block) return false;
  const TFieldDefinition& def = FieldOf(b, *block);
  // Wide-character text and every other type fall back to building a SqlValue.
  if (def.DataType != ftString || def.SubType == fstWideChar) return false;
  const SourceRow& r = (*block->rows)[b.source];
  // A source row that is not present stands for the null side of an outer join.
  if (!r.present || FieldIsNull(def, r.rec.data()))
    text.reset();
  else
    text = FieldTextView(def, r.rec.data());
  return true;
}

// Turns a three-way comparison sign into the truth of op. For example, c = -3 with kLe gives
// kTrue. It never yields kUnknown.
Truth FromSign(int c, CompareOp op) {
  bool t = false;
  switch (op) {
    case CompareOp::kEq:
      t = c == 0;
      break;
    case CompareOp::kNe:
      t = c != 0;
      break;
    case CompareOp::kLt:
      t = c < 0;
      break;
    case CompareOp::kLe:
      t = c <= 0;
      break;
    case CompareOp::kGt:
      t = c > 0;
      break;
    case CompareOp::kGe:
      t = c >= 0;
      break;
  }
  return t ? Truth::kTrue : Truth::kFalse;
}

}  // namespace

// Throws when the binding reaches outside the rows given. A missing source row gives a NULL typed
// after the field's kind, so later operations still see the column's type.
SqlValue ExecutionContext::ReadColumn(const ColumnBinding& b, const RowContext& row) {
  const RowContext* ctx = BlockOf(b, row);
  if (!ctx) ThrowExecution("Column outside its query");
  SourceRow& r = (*ctx->rows)[b.source];
  SharedTable& t = *ctx->select->sources[b.source].shared;
  if (!r.present) return SqlValue::TypedNull(KindOf(t.Data().Fields()[b.field]));
  return ReadValue(t, b.field, r.rec, r.recordNo);
}

// The parameter is cast to its declared type once per run: stamp remembers which run_ filled
// cached.
const SqlValue& ExecutionContext::ParameterValue(const CompiledExpr& c) {
  if (c.stamp != run_) {
    c.cached = CastTo(c.parameter->value, c.parameter->dataType);
    c.stamp = run_;
  }
  return c.cached;
}

const SqlValue& ExecutionContext::AsComparedWith(const CompiledExpr& c, const SqlValue& value,
                                                 const SqlValue& other) {
  // Only a non-null text constant compared with a temporal value is converted. Text that does not
  // parse as that kind stays text.
  if (!c.IsConstant() || !value.IsText() || value.IsNull() || !other.IsTemporal()) return value;
  // A constant has no parameter value or sub-select to cache: its cache
  // holds the value read for the kind it was last compared with.
  const uint64_t kind = uint64_t(other.Kind()) + 1;
  if (c.stamp != kind) {
    std::optional<double> ms = TemporalFromText(value, other.Kind());
    c.cached = ms ? SqlValue::Timestamp(*ms) : value;
    c.stamp = kind;
  }
  return c.cached;
}

// Constants and parameters are returned by reference without evaluation. Anything else is
// evaluated into scratch, so the caller's scratch must live as long as the returned reference is
// used.
const SqlValue& ExecutionContext::Ref(const CompiledExpr& c, const RowContext& row,
                                      SqlValue& scratch) {
  if (c.op == CompiledOp::kConstant) return c.value;
  if (c.op == CompiledOp::kParameter) return ParameterValue(c);
  scratch = Eval(c, row);
  return scratch;
}

// AND stops at false and OR stops at true, so the right side is then never evaluated, including
// any sub-select in it.
Truth ExecutionContext::Test(const CompiledExpr& c, const RowContext& row) {
  switch (c.op) {
    case CompiledOp::kNot:
      return Not(Test(*c.args[0], row));
    case CompiledOp::kAnd: {
      Truth l = Test(*c.args[0], row);
      if (l == Truth::kFalse) return l;
      return And(l, Test(*c.args[1], row));
    }
    case CompiledOp::kOr: {
      Truth l = Test(*c.args[0], row);
      if (l == Truth::kTrue) return l;
      return Or(l, Test(*c.args[1], row));
    }
    case CompiledOp::kCompare:
      return CompareNode(c, row);
    case CompiledOp::kLike:
      return Like(c, row);
    case CompiledOp::kInList:
    case CompiledOp::kInSubquery:
      return In(c, row);
    case CompiledOp::kIsNull: {
      const CompiledExpr& operand = *c.args[0];
      if (const ColumnBinding* b = operand.Column()) {
        // A BLOB's NULL is in the record: no need to read the blob file.
        if (const RowContext* block = BlockOf(*b, row)) {
          const TFieldDefinition& def = FieldOf(*b, *block);
          if (def.IsBlob()) {
            const SourceRow& r = (*block->rows)[b->source];
            bool null = !r.present || FieldIsNull(def, r.rec.data());
            return null != c.negated ? Truth::kTrue : Truth::kFalse;
          }
        }
      }
      SqlValue scratch;
      return Ref(operand, row, scratch).IsNull() != c.negated ? Truth::kTrue : Truth::kFalse;
    }
    // v BETWEEN a AND b is v >= a AND v <= b, with each bound converted like the right side of a
    // comparison. A NULL bound makes the result unknown unless the other half is false.
    case CompiledOp::kBetween: {
      SqlValue s0, s1, s2;
      const SqlValue& v = Ref(*c.args[0], row, s0);
      Truth t =
          And(Compare(v, AsComparedWith(*c.args[1], Ref(*c.args[1], row, s1), v), CompareOp::kGe),
              Compare(v, AsComparedWith(*c.args[2], Ref(*c.args[2], row, s2), v), CompareOp::kLe));
      return c.negated ? Not(t) : t;
    }
    case CompiledOp::kExists: {
      SubqueryResult scratch;
      bool has = RunSubquery(c, row, SubqueryUse::kExists, scratch).hasRows;
      return has != c.negated ? Truth::kTrue : Truth::kFalse;
    }
    // Any other node is evaluated as a value and then read as truth.
    case CompiledOp::kConstant:
      return c.value.AsTruth();
    default:
      return Eval(c, row).AsTruth();
  }
}

// Two shortcuts apply to a column against a constant, and both read the record bytes. Every other
// case evaluates both sides and compares them, converting a text constant when the left side is
// temporal.
Truth ExecutionContext::CompareNode(const CompiledExpr& c, const RowContext& row) {
  const CompiledExpr& left = *c.args[0];
  const CompiledExpr& right = *c.args[1];
  if (const ColumnBinding* b = left.Column(); b && right.IsConstant()) {
    const SqlValue& k = right.value;
    if (k.Kind() == ValueKind::kNull &&
        (c.compare == CompareOp::kEq || c.compare == CompareOp::kNe)) {
      // "picture = null" needs to know only whether there is a picture,
      // not to read every picture of the table.
      if (const RowContext* block = BlockOf(*b, row)) {
        const TFieldDefinition& def = FieldOf(*b, *block);
        if (def.IsBlob()) {
          const SourceRow& r = (*block->rows)[b->source];
          bool null = !r.present || FieldIsNull(def, r.rec.data());
          return null == (c.compare == CompareOp::kEq) ? Truth::kTrue : Truth::kFalse;
        }
      }
    } else if (k.Kind() == ValueKind::kString && !k.IsNull()) {
      // A text column against a written text: compared in the record.
      std::optional<std::string_view> text;
      if (TextInPlace(*b, row, text)) {
        if (!text)  // a NULL text equals nothing but NULL
          return c.compare == CompareOp::kEq   ? Truth::kFalse
                 : c.compare == CompareOp::kNe ? Truth::kTrue
                                               : Truth::kUnknown;
        // Byte-wise comparison of the stored text with the constant. For example, stored 'abc'
        // against 'abd' gives a negative sign, so kLt is true.
        return FromSign(text->compare(k.RawText()), c.compare);
      }
    }
  }
  SqlValue s0, s1;
  const SqlValue& l = Ref(left, row, s0);
  return Compare(l, AsComparedWith(right, Ref(right, row, s1), l), c.compare);
}

// The subject is read in place when it is a one-byte text column. A NULL subject or pattern yields
// unknown. A constant pattern reuses the matcher already held on the node.
Truth ExecutionContext::Like(const CompiledExpr& c, const RowContext& row) {
  std::optional<std::string_view> inPlace;
  bool viewed = false;
  SqlValue v;
  if (const ColumnBinding* b = c.args[0]->Column()) viewed = TextInPlace(*b, row, inPlace);
  if (viewed) {
    if (!inPlace) return Truth::kUnknown;
  } else {
    v = Eval(*c.args[0], row);
  }
  // This branch is also taken for a constant pattern the first time, while no matcher has been
  // built yet.
  if (!c.like || !c.args[1]->IsConstant() || (c.hasEscape && !c.args[2]->IsConstant())) {
    // A pattern computed per row: taken apart again only when it changes.
    SqlValue scratch;
    const SqlValue& p = Ref(*c.args[1], row, scratch);
    if ((!viewed && v.IsNull()) || p.IsNull()) return Truth::kUnknown;
    std::string text = p.AsText();
    std::optional<char> esc;
    if (c.hasEscape) {
      std::string s = Eval(*c.args[2], row).AsText();
      // Only the first character of the escape text counts, and an empty escape means none.
      if (!s.empty()) esc = s[0];
    }
    if (!c.like || c.likeText != text || c.likeEscape != esc) {
      c.like.emplace(text, esc);
      c.likeText = std::move(text);
      c.likeEscape = esc;
    }
  } else if (!viewed && v.IsNull()) {
    return Truth::kUnknown;
  }
  bool match = viewed ? c.like->Match(*inPlace) : c.like->Match(v.AsText());
  return match != c.negated ? Truth::kTrue : Truth::kFalse;
}

// For a value list, the first true item decides the result. Otherwise an unknown item leaves it
// unknown, and else it is false. Negation comes last, so a list holding NULL makes NOT IN unknown
// rather than true.
Truth ExecutionContext::In(const CompiledExpr& c, const RowContext& row) {
  SqlValue scratch;
  const SqlValue& v = Ref(*c.args[0], row, scratch);
  Truth t = Truth::kFalse;
  if (c.op == CompiledOp::kInSubquery) {
    SubqueryResult sub;
    const SubqueryResult& r = RunSubquery(c, row, SubqueryUse::kIn, sub);
    if (auto found = r.values.find(v); found != r.values.end()) {
      // The set holds one value per sort-equal group; confirm with the
      // comparison rules (a NULL string equals a NULL string, numbers do not).
      t = Compare(v, *found, CompareOp::kEq);
    } else if (v.IsNull() && !v.IsText() && !r.values.empty()) {
      t = Truth::kUnknown;
    } else if (!r.values.empty() && r.values.begin()->IsNull()) {
      // A NULL among the values (they sort first) leaves a number that
      // matched nothing unknown, as a NULL in a value list does, so NOT IN
      // does not turn true; a NULL string differs from every string.
      t = Compare(v, *r.values.begin(), CompareOp::kEq);
    }
  } else {
    for (size_t i = 1; i < c.args.size(); ++i) {
      SqlValue item;
      Truth e = Compare(v, Ref(*c.args[i], row, item), CompareOp::kEq);
      if (e == Truth::kTrue) {
        t = e;
        break;
      }
      if (e == Truth::kUnknown) t = e;
    }
  }
  return c.negated ? Not(t) : t;
}

SqlValue ExecutionContext::Eval(const CompiledExpr& c, const RowContext& row) {
  switch (c.op) {
    case CompiledOp::kConstant:
      return c.value;
    case CompiledOp::kColumn:
      return ReadColumn(c.column, row);
    case CompiledOp::kParameter:
      return ParameterValue(c);
    case CompiledOp::kNegate:
      return Negate(Eval(*c.args[0], row));
    case CompiledOp::kIdentity:
      return Eval(*c.args[0], row);
    case CompiledOp::kNot:
    case CompiledOp::kAnd:
    case CompiledOp::kOr:
    case CompiledOp::kCompare:
    case CompiledOp::kIsNull:
    case CompiledOp::kLike:
    case CompiledOp::kBetween:
    case CompiledOp::kInList:
    case CompiledOp::kInSubquery:
    case CompiledOp::kExists:
      // Condition nodes go through Test, and the truth comes back as a value.
      return SqlValue::FromTruth(Test(c, row));
    case CompiledOp::kArithmetic: {
      SqlValue s0, s1;
      const SqlValue& l = Ref(*c.args[0], row, s0);
      const SqlValue& r = Ref(*c.args[1], row, s1);
      switch (c.binary) {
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
          return SqlValue::Null();
      }
    }
    case CompiledOp::kScalarSubquery: {
      SubqueryResult scratch;
      return RunSubquery(c, row, SubqueryUse::kScalar, scratch).scalar;
    }
    // Arguments are laid out as [operand], when/then pairs, [else]. For CASE x WHEN 1 THEN 'a'
    // ELSE 'b' END, the arguments are x, 1, 'a', 'b' and end is 3, so only the pair at 1 and 2 is
    // tested. Only a true test picks a branch; unknown falls through.
    case CompiledOp::kCase: {
      size_t i = 0;
      SqlValue operand;
      if (c.hasOperand) operand = Eval(*c.args[i++], row);
      size_t end = c.args.size() - (c.hasElse ? 1 : 0);
      for (; i + 1 < end; i += 2) {
        SqlValue scratch;
        Truth t = c.hasOperand ? Compare(operand, Ref(*c.args[i], row, scratch), CompareOp::kEq)
                               : Test(*c.args[i], row);
        if (t == Truth::kTrue) return Eval(*c.args[i + 1], row);
      }
      // With no ELSE and no true branch, the result is an untyped NULL.
      return c.hasElse ? Eval(*c.args.back(), row) : SqlValue::Null();
    }
    case CompiledOp::kCast:
      return CastTo(Eval(*c.args[0], row), c.castType, c.castSubType);
    case CompiledOp::kFunction:
      return Function(c, row);
    case CompiledOp::kAggregate:
      // Aggregate values come already computed on the row context, one per slot. Without them the
      // expression is rejected as misplaced.
      if (!row.aggregates || c.aggregate >= row.aggregates->size())
        ThrowExecution("Aggregate function '" + c.expression->Cast<FunctionExpression>().name +
                       "' is not allowed here");
      return (*row.aggregates)[c.aggregate];
    case CompiledOp::kEngineFunction:
      return EngineFunctionValue(c, row);
  }
  ThrowExecution("Cannot evaluate " + c.expression->ToSql());
}

// All arguments are evaluated before the call. Up to four go into a stack array and more into a
// vector.
SqlValue ExecutionContext::Function(const CompiledExpr& c, const RowContext& row) {
  // The arguments of the usual functions fit on the stack.
  constexpr size_t kInline = 4;
  if (c.args.size() <= kInline) {
    SqlValue args[kInline];
    for (size_t i = 0; i < c.args.size(); ++i) args[i] = Eval(*c.args[i], row);
    return c.function->call(std::span<const SqlValue>(args, c.args.size()));
  }
  std::vector<SqlValue> args;
  args.reserve(c.args.size());
  for (const auto& a : c.args) args.push_back(Eval(*a, row));
  return c.function->call(args);
}

void ExecutionContext::ThrowAborted() {
  ThrowExecution("The statement was aborted");
}

// Only the current-identity function reads a table: it resolves the evaluated name and refreshes
// the table before reading the header's last auto-increment value. A NULL name yields an
// integer-typed NULL.
SqlValue ExecutionContext::EngineFunctionValue(const CompiledExpr& c, const RowContext& row) {
  Session& session = db.GetSession();
  switch (c.engine) {
    case EngineFunction::kLastAutoIncStatement:
      return SqlValue::Integer(session.ScriptAutoInc());
    case EngineFunction::kLastAutoIncSession:
      return SqlValue::Integer(session.LastAutoInc());
    case EngineFunction::kIdentCurrent: {
      SqlValue name = Eval(*c.args[0], row);
      if (name.IsNull()) return SqlValue::TypedNull(ValueKind::kInteger);
      ResolvedTable t = ResolveTable(db, name.AsText());
      if (!TableExists(t)) throw EngineError(err::kTableNotFound, {name.AsText()});
      auto table = t.db->OpenTable(t.name);
      table->Refresh();
      return SqlValue::Integer(table->Data().Header().LastAutoIncID);
    }
  }
  ThrowExecution("Cannot evaluate " + c.expression->ToSql());
}

// An uncorrelated sub-select runs once per run_ and keeps its result on the node. A correlated one
// runs again for every outer row into the caller's scratch, which the returned reference then
// points into.
const SubqueryResult& ExecutionContext::RunSubquery(const CompiledExpr& c, const RowContext& row,
                                                    SubqueryUse use, SubqueryResult& scratch) {
  const BoundQuery& bq = *c.subquery;
  if (!c.correlated && c.stamp == run_ && c.subqueryResult) return *c.subqueryResult;
  SubqueryResult* out = &scratch;
  if (!c.correlated) {
    c.subqueryResult = std::make_unique<SubqueryResult>();
    out = c.subqueryResult.get();
  }
  // EXISTS needs one row; a scalar sub-select two, to tell that it has too many.
  CollectSink sink(use == SubqueryUse::kIn ? -1 : use == SubqueryUse::kExists ? 1 : 2);
  RunQuery(*this, bq, &row, sink);
  out->hasRows = !sink.rows.empty();
  const QueryNode& q = *c.subqueryNode;
  // The column count is checked only after the run and never for EXISTS, which accepts any column
  // list.
  if (use != SubqueryUse::kExists && bq.Columns().size() != 1)
    ThrowExecution("A sub-select used as a value must have exactly one column " + PlaceText(q.pos));
  if (use == SubqueryUse::kIn) {
    // IN keeps the first column of each row in a set.
    for (auto& r : sink.rows) out->values.insert(std::move(r[0]));
  } else if (use == SubqueryUse::kScalar && !sink.rows.empty()) {
    if (sink.rows.size() > 1)
      ThrowExecution("A sub-select used as a value returned more than one row " + PlaceText(q.pos));
    out->scalar = sink.rows[0][0];
  }
  // The stamp is set only once the result is complete, so a throw above leaves the sub-select to
  // be run again next time.
  if (!c.correlated) c.stamp = run_;
  return *out;
}

}  // namespace kv::sql
