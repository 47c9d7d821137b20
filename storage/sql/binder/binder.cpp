/*
 * Resolves parsed queries against the database's tables: table names to opened tables, column
 * references to depth, source and field bindings, functions and aggregates to their definitions,
 * and result columns to types. BindQuery is the entry point. It calls BindSelect for each block,
 * which opens sources, binds ON and WHERE, expands the select list, binds GROUP BY, HAVING and
 * ORDER BY, and then infers column types. Results are stored in info_ maps keyed by node address.
 * Sub-selects bind recursively with the enclosing block as parent, and a reference that reaches an
 * outer block marks the blocks in between as correlated.
 */
#include "storage/sql/binder/binder.h"

#include <set>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/win1252_case.h"

namespace kv::sql {

namespace {

// Names compare case-insensitively through UpperText, so "Street_nr" and "STREET_NR" match.
bool SameName(const std::string& a, const std::string& b) {
  return UpperText(a) == UpperText(b);
}

// The table field a resolved column stands for.
const TFieldDefinition& FieldOf(const BoundSelect& scope, const ColumnBinding& b) {
  // A binding's depth counts the parent steps from the block where the reference was bound; the
  // loop stops early at the outermost block.
  const BoundSelect* s = &scope;
  for (uint32_t k = 0; k < b.depth && s->parent; ++k) s = s->parent;
  return s->sources[b.source].shared->Data().Fields()[b.field];
}

// The column as written, with its qualifier when one was given, for error texts, e.g.
// "a.Street_nr".
std::string WrittenName(const ColumnRefExpression& ref) {
  return ref.table.empty() ? ref.column.text : ref.table.text + "." + ref.column.text;
}

// The result columns of a query: those of its leftmost SELECT block.
std::vector<OutputColumn>& LeftmostColumns(BoundQuery& q) {
  // Follows left sides down a chain of set operations; a UNION b EXCEPT c groups from the left, so
  // this reaches a's columns.
  return q.select ? q.select->columns : LeftmostColumns(*q.left);
}

// Whether every value of result column i is a bare NULL, which says
// nothing about the column's type.
bool OnlyNull(const BoundQuery& q, size_t i) {
  // For a set operation a column counts as only NULL when both sides are, checked recursively; a
  // "*" column has no expression and never counts.
  if (!q.select) return OnlyNull(*q.left, i) && OnlyNull(*q.right, i);
  const Expression* e = q.select->columns[i].expression;
  return e && e->expressionClass == ExpressionClass::kConstant &&
         e->Cast<ConstantExpression>().type == ConstantType::kNull;
}

}  // namespace

// Binding errors raised here become kSqlExecution with the text as their one argument.
void ThrowExecution(const std::string& text) {
  throw EngineError(err::kSqlExecution, {text});
}

std::string PlaceText(const SourcePos& pos) {
  return "(line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) + ")";
}

// Binds a query tree recursively; parent is the enclosing block for a sub-select and is passed
// unchanged to both sides of a set operation.
std::unique_ptr<BoundQuery> Binder::BindQuery(const QueryNode& node, BoundSelect* parent) {
  auto q = std::make_unique<BoundQuery>();
  q->node = &node;
  if (node.nodeType == QueryNodeType::kSelect) {
    q->select = BindSelect(node.Cast<SelectNode>(), parent);
  } else {
    const auto& set = node.Cast<SetOperationNode>();
    q->op = set.op;
    q->all = set.all;
    q->left = BindQuery(*set.left, parent);
    q->right = BindQuery(*set.right, parent);
    // Column counts are compared after both sides are bound, so errors inside either side are
    // raised first.
    if (q->left->Columns().size() != q->right->Columns().size())
      ThrowExecution(
          "The queries joined by UNION, INTERSECT or EXCEPT must have the same number of columns " +
          PlaceText(node.pos));
    // The result table takes its fields from the leftmost block; they must
    // also hold the right side's values, not cut them to the left's kind
    // or length.
    std::vector<OutputColumn>& columns = LeftmostColumns(*q);
    const std::vector<OutputColumn>& right = q->right->Columns();
    // A side that is a bare NULL in column i says nothing about the type. A NULL right side leaves
    // the left type, a NULL left side takes the right type as it is, and otherwise
    // SetOperationType combines both. The left name is saved and put back because the type carries
    // its field name.
    for (size_t i = 0; i < columns.size(); ++i) {
      if (OnlyNull(*q->right, i)) continue;
      std::string name = columns[i].type.FieldName;
      columns[i].type = OnlyNull(*q->left, i) ? right[i].type
                                              : SetOperationType(columns[i].type, right[i].type);
      columns[i].type.FieldName = name;
    }
  }
  // Registered after binding, so sub-queries nested inside this one are registered before it.
  info_.queries[&node] = q.get();
  return q;
}

// Resolves the table, refuses a missing one with kTableNotFound, opens it, and uses the resolved
// table name as the alias when none was written.
BoundSource Binder::OpenSource(const TableRef& ref, JoinType join, const Expression* on) {
  BoundSource s;
  s.table = ResolveTable(db_, ref.table.text);
  if (!TableExists(s.table)) throw EngineError(err::kTableNotFound, {ref.table.text});
  s.shared = s.table.db->OpenTable(s.table.name);
  s.alias = ref.alias.empty() ? s.table.name : ref.alias.text;
  s.join = join;
  s.on = on;
  return s;
}

// Builds a scope holding only the named table as an inner source with no ON condition.
std::unique_ptr<BoundSelect> Binder::BindSingleTable(const Name& table) {
  auto sel = std::make_unique<BoundSelect>();
  TableRef ref;
  ref.table = table;
  sel->sources.push_back(OpenSource(ref, JoinType::kInner, nullptr));
  return sel;
}

std::unique_ptr<BoundSelect> Binder::BindSelect(const SelectNode& node, BoundSelect* parent) {
  // Checked before any table is opened, so this error is raised ahead of a missing-table error.
  if (node.having && node.groupBy.empty())
    ThrowExecution("A GROUP BY clause must exist in order to use the HAVING clause");
  // A sub-select inside an ON condition has rules of its own.
  struct Restore {
    bool& flag;
    bool saved;
    ~Restore() { flag = saved; }
  } restore{inJoinCondition_, inJoinCondition_};
  inJoinCondition_ = false;
  auto sel = std::make_unique<BoundSelect>();
  sel->node = &node;
  sel->parent = parent;
  // FROM's table is source 0 and each joined table follows in written order; ON tie-breaking and
  // "*" expansion both rely on this order.
  if (node.from) sel->sources.push_back(OpenSource(*node.from, JoinType::kInner, nullptr));
  for (const auto& j : node.joins)
    sel->sources.push_back(OpenSource(j.table, j.type, j.condition.get()));
  // All sources are opened before any ON condition binds, so an ON condition can name a table
  // joined later in the clause.
  inJoinCondition_ = true;
  for (const auto& j : node.joins)
    if (j.condition) Bind(*j.condition, *sel, false, false);
  inJoinCondition_ = false;
  // WHERE binds with aggregates and AS names both refused.
  if (node.where) Bind(*node.where, *sel, false, false);

  // A block is grouped if it has GROUP BY or an aggregate in HAVING, in a non-star select item or
  // in ORDER BY; e.g. SELECT COUNT(*) FROM t is grouped without GROUP BY.
  bool aggregates = !node.groupBy.empty() || (node.having && HasAggregate(*node.having));
  for (const auto& item : node.items)
    if (item.expression->expressionClass != ExpressionClass::kStar &&
        HasAggregate(*item.expression))
      aggregates = true;
  for (const auto& o : node.orderBy)
    if (HasAggregate(*o.expression)) aggregates = true;
  sel->grouped = aggregates;
  // DISTINCT over groups changes nothing the grouping has not done already.
  sel->distinct = node.distinct && node.groupBy.empty();

  // Items are expanded first so that ORDER BY numbers and names can be matched against the result
  // columns.
  ExpandItems(*sel);
  BindGroupAndOrder(*sel);
  // Types are inferred after all clauses are bound; the de-duplicated name is saved because both
  // InferType and the field copy overwrite FieldName.
  for (auto& col : sel->columns) {
    std::string name = col.type.FieldName;
    col.type = col.expression ? InferType(*col.expression, *sel, info_)
                              : sel->sources[col.source].shared->Data().Fields()[col.field];
    col.type.FieldName = name;
    if (!col.expression) {
      // A field of "*" carries its table field's type, not the rules for
      // storing into it: the outer side of a join gives NULLs that NOT NULL
      // would refuse and a default or an AUTOINC counter would replace.
      if (col.type.IsAutoInc()) col.type.SubType = fstNone;
      col.type.Required = 0;
      col.type.Default.clear();
      col.type.Minimum.clear();
      col.type.Maximum.clear();
    }
  }
  return sel;
}

// Builds the result columns in select-list order. A "*" becomes one column per field of each
// matching source; any other item is named by its alias, its bound field's name, its written
// column name, or ExprN, in that order of preference.
void Binder::ExpandItems(BoundSelect& sel) {
  const SelectNode& node = *sel.node;
  int unnamed = 0;
  for (const auto& item : node.items) {
    const Expression& e = *item.expression;
    if (e.expressionClass == ExpressionClass::kStar) {
      const auto& star = e.Cast<StarExpression>();
      bool any = false;
      for (uint32_t s = 0; s < sel.sources.size(); ++s) {
        // A qualified star keeps only the sources whose alias matches; an unqualified star takes
        // every source in FROM order.
        if (!star.table.empty() && !SameName(star.table.text, sel.sources[s].alias)) continue;
        any = true;
        const auto& fields = sel.sources[s].shared->Data().Fields();
        for (uint32_t f = 0; f < fields.size(); ++f) {
          OutputColumn c;
          c.name = fields[f].FieldName;
          c.source = s;
          c.field = f;
          c.type.FieldName = c.name;
          sel.columns.push_back(c);
        }
      }
      if (!any)
        ThrowExecution("Table or alias '" + star.table.text + "' not found " + PlaceText(e.pos));
      continue;
    }
    // Select items may use aggregates only when the block is grouped, and AS names are not visible
    // to them.
    Bind(e, sel, sel.grouped, false);
    OutputColumn c;
    c.expression = &e;
    if (!item.alias.empty())
      c.name = item.alias.text;
    else if (auto b = info_.columns.find(&e); b != info_.columns.end())
      c.name = FieldOf(sel, b->second).FieldName;
    else if (e.expressionClass == ExpressionClass::kColumnRef)
      c.name = e.Cast<ColumnRefExpression>().column.text;
    else
      c.name = "Expr" + std::to_string(++unnamed);
    sel.columns.push_back(c);
  }
  // A result table cannot hold two fields of one name: later ones get a suffix.
  std::set<std::string> used;
  for (auto& c : sel.columns) {
    std::string name = c.name;
    // Names are compared upper-cased and the next free number is tried; e.g. ID, id, ID become ID,
    // id_1, ID_2, since ID_1 collides with id_1.
    for (int n = 1; used.count(UpperText(name)); ++n) name = c.name + "_" + std::to_string(n);
    used.insert(UpperText(name));
    c.name = name;
    c.type.FieldName = name;
  }
}

// Returns the expression of the first select item whose AS name matches case-insensitively;
// returns null when none matches or the scope has no SELECT node.
const Expression* Binder::FindAlias(const BoundSelect& scope, const std::string& name) const {
  if (!scope.node) return nullptr;
  for (const auto& item : scope.node->items)
    if (!item.alias.empty() && SameName(item.alias.text, name)) return item.expression.get();
  return nullptr;
}

// GROUP BY binds with AS names but without aggregates, and HAVING allows both.
void Binder::BindGroupAndOrder(BoundSelect& sel) {
  const SelectNode& node = *sel.node;
  for (const auto& g : node.groupBy) {
    Bind(*g, sel, false, true);
    sel.groupBy.push_back(g.get());
  }
  if (node.having) Bind(*node.having, sel, true, true);
  for (const auto& o : node.orderBy) {
    BoundOrder bo;
    bo.descending = o.descending;
    bo.nocase = o.nocase;
    const Expression& e = *o.expression;
    // An integer constant is a 1-based result column number, e.g. ORDER BY 2 sorts by index 1; 0
    // or a number above the column count is an error.
    if (e.expressionClass == ExpressionClass::kConstant &&
        e.Cast<ConstantExpression>().type == ConstantType::kInteger) {
      int64_t n = e.Cast<ConstantExpression>().intValue;
      if (n < 1 || n > int64_t(sel.columns.size()))
        ThrowExecution("ORDER BY column number " + std::to_string(n) + " is out of range " +
                       PlaceText(e.pos));
      bo.outputIndex = int(n - 1);
    } else if (e.expressionClass == ExpressionClass::kColumnRef &&
               e.Cast<ColumnRefExpression>().table.empty()) {
      const std::string& name = e.Cast<ColumnRefExpression>().column.text;
      // A result column by its AS name first, then by its column name.
      for (size_t i = 0; i < sel.columns.size() && bo.outputIndex < 0; ++i)
        if (SameName(sel.columns[i].name, name)) bo.outputIndex = int(i);
    }
    // Anything not matched to a result column binds as an expression, with aggregates allowed only
    // in grouped blocks.
    if (bo.outputIndex < 0) {
      Bind(e, sel, sel.grouped, true);
      bo.expression = &e;
    }
    sel.orderBy.push_back(bo);
  }
}

// Checks this node, then each child recursively; once found is true the remaining children are not
// searched.
bool Binder::HasAggregate(const Expression& e) const {
  if (e.expressionClass == ExpressionClass::kFunction && e.Cast<FunctionExpression>().IsAggregate())
    return true;
  bool found = false;
  e.ForEachChild([&](const Expression& c) { found = found || HasAggregate(c); });
  return found;
}

// aggregates says whether aggregate functions may appear, and aliases whether a bare name may mean
// an AS name; both pass down to the children.
void Binder::Bind(const Expression& e, BoundSelect& scope, bool aggregates, bool aliases) {
  switch (e.expressionClass) {
    case ExpressionClass::kColumnRef:
      BindColumn(e.Cast<ColumnRefExpression>(), scope, aliases);
      return;
    case ExpressionClass::kStar:
      // ThrowExecution throws, so this case never falls through.
      ThrowExecution("'*' is not allowed here " + PlaceText(e.pos));
    case ExpressionClass::kParameter: {
      const auto& p = e.Cast<ParameterExpression>();
      const Parameter* found = nullptr;
      // Names match case-insensitively and the last matching parameter wins; a dataType of 0
      // counts as having no type.
      for (const auto& param : params_)
        if (SameName(param.name, p.name)) found = &param;
      if (!found || found->dataType == 0)
        ThrowExecution("No parameter type for parameter '" + p.name + "'");
      info_.parameters[&e] = found;
      return;
    }
    case ExpressionClass::kFunction:
      BindFunction(e.Cast<FunctionExpression>(), scope, aggregates, aliases);
      return;
    case ExpressionClass::kTrim:
      // TRIM and EXTRACT have node kinds of their own but run as scalar functions; break lets
      // their children bind below.
      info_.functions[&e] = FindScalarFunction("TRIM");
      break;
    case ExpressionClass::kExtract:
      info_.functions[&e] = FindScalarFunction("EXTRACT");
      break;
    default:
      break;
  }
  e.ForEachChild([&](const Expression& c) { Bind(c, scope, aggregates, aliases); });
  // A sub-select binds with this scope as its parent, so its columns can refer outward.
  if (const QueryNode* q = e.Subquery()) BindSubquery(*q, scope);
}

void Binder::BindSubquery(const QueryNode& q, BoundSelect& scope) {
  auto bound = BindQuery(q, &scope);
  info_.subqueries[&q] = std::move(bound);
}

void Binder::BindColumn(const ColumnRefExpression& ref, BoundSelect& scope, bool aliases) {
  // GROUP BY, HAVING and ORDER BY may name a result column by its AS name;
  // that name wins over a table column of the same name.
  if (aliases && ref.table.empty()) {
    if (const Expression* target = FindAlias(scope, ref.column.text); target && target != &ref) {
      info_.aliases[&ref] = target;
      return;
    }
  }
  // Searches the current block first and then each enclosing block; depth counts the steps
  // outward.
  uint32_t depth = 0;
  bool tableSeen = ref.table.empty();
  for (BoundSelect* walk = &scope; walk; walk = walk->parent, ++depth) {
    // A bare name that several tables of the block have is ambiguous,
    // except in a JOIN's ON condition: there it is the first table's in FROM
    // order, as the viewer's own joins are written
    // ("FROM IOZ_txt i JOIN ioz_addinfo a ON UPPER(street_nr) = UPPER(a.Street_nr)").
    int matches = 0;
    ColumnBinding binding;
    for (uint32_t s = 0; s < walk->sources.size(); ++s) {
      const BoundSource& src = walk->sources[s];
      // A qualifier names a table by its alias, or by its name where it
      // has none: an aliased table's own name stays free for the same table
      // in an enclosing block ("FROM t AS x WHERE x.b < t.b").
      if (!ref.table.empty() && !SameName(ref.table.text, src.alias)) continue;
      tableSeen = true;
      const auto& fields = src.shared->Data().Fields();
      for (uint32_t f = 0; f < fields.size(); ++f) {
        if (!SameName(fields[f].FieldName, ref.column.text)) continue;
        // Only the first matching field of each source counts, and the first matching source
        // becomes the binding; matches counts sources.
        if (matches++ == 0) binding = ColumnBinding{depth, s, f};
        break;
      }
    }
    // The first-source rule applies only at depth 0 inside an ON condition; a tie found in an
    // outer block is still an error.
    if (matches > 1 && !(inJoinCondition_ && depth == 0))
      ThrowExecution("Ambiguous column name '" + WrittenName(ref) + "' " + PlaceText(ref.pos));
    // A binding at depth d marks the d innermost blocks from scope outward as correlated, e.g. a
    // sub-select referring to its parent marks only itself.
    if (matches > 0) {
      info_.columns[&ref] = binding;
      BoundSelect* mark = &scope;
      for (uint32_t k = 0; k < depth && mark; ++k, mark = mark->parent) mark->correlated = true;
      return;
    }
  }
  // tableSeen stays false only when a qualifier matched no source in any block; an unqualified
  // name always reports the column as missing.
  if (!tableSeen)
    ThrowExecution("Table or alias '" + ref.table.text + "' not found " + PlaceText(ref.pos));
  ThrowExecution("Column '" + WrittenName(ref) + "' not found " + PlaceText(ref.pos));
}

void Binder::BindFunction(const FunctionExpression& f, BoundSelect& scope, bool aggregates,
                          bool aliases) {
  // The first argument binds with aggregates refused, so a call such as SUM(COUNT(x)) fails; the
  // aggregate's index in scope.aggregates is recorded for the function node.
  if (auto kind = FindAggregate(f.name)) {
    if (!aggregates)
      ThrowExecution("Aggregate function '" + f.name + "' is not allowed here " + PlaceText(f.pos));
    BoundAggregate agg;
    agg.function = &f;
    agg.kind = *kind;
    // LIST's second argument must be a constant, and its text is used as the separator.
    if (*kind == AggregateKind::kList && f.args.size() > 1) {
      const Expression& sep = *f.args[1];
      if (sep.expressionClass != ExpressionClass::kConstant)
        ThrowExecution("LIST needs a constant separator");
      agg.separator = sep.Cast<ConstantExpression>().text;
    }
    // Only a call with star set may have no argument.
    if (!f.star && f.args.empty()) ThrowExecution("Missing argument of function '" + f.name + "'");
    if (!f.args.empty()) Bind(*f.args[0], scope, false, aliases);
    info_.aggregates[&f] = uint32_t(scope.aggregates.size());
    scope.aggregates.push_back(agg);
    return;
  }
  std::string name = UpperText(f.name);
  // Its argument is never bound as a column; only a bare STATEMENT or SESSION, in any case, is
  // accepted.
  if (name == "LASTAUTOINC") {
    // Its argument is a keyword, not a column.
    std::string which;
    if (f.args.size() == 1 && f.args[0]->expressionClass == ExpressionClass::kColumnRef &&
        f.args[0]->Cast<ColumnRefExpression>().table.text.empty())
      which = UpperText(f.args[0]->Cast<ColumnRefExpression>().column.text);
    if (which != "STATEMENT" && which != "SESSION")
      ThrowExecution("LASTAUTOINC needs STATEMENT or SESSION " + PlaceText(f.pos));
    info_.engineFunctions[&f] = which == "STATEMENT" ? EngineFunction::kLastAutoIncStatement
                                                     : EngineFunction::kLastAutoIncSession;
    return;
  }
  // Takes exactly one argument, which binds as an ordinary expression.
  if (name == "IDENT_CURRENT") {
    if (f.args.size() != 1)
      ThrowExecution("Wrong number of arguments for function '" + f.name + "' " + PlaceText(f.pos));
    info_.engineFunctions[&f] = EngineFunction::kIdentCurrent;
    Bind(*f.args[0], scope, aggregates, aliases);
    return;
  }
  const ScalarFunction* fn = FindScalarFunction(f.name);
  if (!fn) ThrowExecution("Function '" + f.name + "' not found");
  int n = int(f.args.size());
  // A negative maxArgs means no upper limit, e.g. minArgs 1 with maxArgs -1 accepts one argument
  // or more.
  if (n < fn->minArgs || (fn->maxArgs >= 0 && n > fn->maxArgs))
    ThrowExecution("Wrong number of arguments for function '" + f.name + "' " + PlaceText(f.pos));
  info_.functions[&f] = fn;
  for (const auto& a : f.args) Bind(*a, scope, aggregates, aliases);
}

// A "\Memory\" prefix, matched case-insensitively, switches to the session's memory database and
// is stripped from the name.
ResolvedTable ResolveTable(Database& db, const std::string& written) {
  static const std::string kMemory = "\\MEMORY\\";
  ResolvedTable t;
  t.db = &db;
  t.name = written;
  if (UpperText(written.substr(0, kMemory.size())) == kMemory) {
    t.db = &db.GetSession().MemoryDatabase();
    t.name = written.substr(kMemory.size());
    t.memory = true;
  }
  // Names are plain table names inside the database folder: anything that
  // would lead out of it is refused rather than opened.
  if (t.name.empty() || t.name.find('/') != std::string::npos ||
      t.name.find('\\') != std::string::npos || t.name == "." || t.name == "..")
    ThrowExecution("Invalid table name '" + written + "'");
  // When the name as written is not found, the first stored name equal to it ignoring case is
  // used; if none matches, the written name is kept and TableExists reports false.
  if (!t.db->TableExists(t.name)) {
    for (const auto& stored : t.db->TableNames())
      if (SameName(stored, t.name)) {
        t.name = stored;
        break;
      }
  }
  return t;
}

bool TableExists(const ResolvedTable& t) {
  return t.db->TableExists(t.name);
}

}  // namespace kv::sql
