/*
 * Walks a bound expression tree, using the binder's maps in BindInfo: `columns` gives each column
 * reference's depth, table of the block and field; `aliases`, `aggregates` and `subqueries` mark
 * the nodes whose reads a table mask cannot show. RefsOf turns the walk into a bitmask of tables,
 * AddTableFields into a field list of the block's first table, and SplitConjuncts flattens a chain
 * of ANDs.
 */
#include "storage/sql/execution/expression_refs.h"

namespace kv::sql {

namespace {

void Collect(const Expression& e, const BindInfo& info, ExpressionRefs& r) {
  if (e.expressionClass == ExpressionClass::kColumnRef) {
    // An AS name reads a result column, so which tables it depends on is not known here.
    if (info.aliases.count(&e)) {
      r.opaque = true;
      return;
    }
    auto it = info.columns.find(&e);
    if (it == info.columns.end()) {
      r.opaque = true;
    } else if (it->second.depth == 0) {
      // Table 64 or higher would shift past the 64-bit mask; table 3, for example, sets bit 1 <<
      // 3.
      if (it->second.source >= 64)
        r.opaque = true;
      else
        r.sources |= uint64_t(1) << it->second.source;
    }
    return;
  }
  // The children of an aggregate are still walked, so their tables are recorded as well.
  if (info.aggregates.count(&e)) r.opaque = true;
  e.ForEachChild([&](const Expression& c) { Collect(c, info, r); });
  if (const QueryNode* q = e.Subquery()) {
    auto it = info.subqueries.find(q);
    // A sub-select that does not depend on the outer row is computed once and adds no table.
    if (it == info.subqueries.end() || it->second->Correlated()) r.opaque = true;
  }
}

}  // namespace

ExpressionRefs RefsOf(const Expression& e, const BindInfo& info) {
  ExpressionRefs r;
  Collect(e, info, r);
  return r;
}

bool AddTableFields(const Expression& e, const BindInfo& info, std::vector<uint32_t>& fields) {
  if (e.expressionClass == ExpressionClass::kColumnRef) {
    if (info.aliases.count(&e)) return false;
    auto it = info.columns.find(&e);
    if (it == info.columns.end()) return false;
    if (it->second.depth == 0) {
      // A column of any table other than the first makes the whole expression need full records.
      if (it->second.source != 0) return false;
      fields.push_back(it->second.field);
    }
    return true;
  }
  if (info.aggregates.count(&e)) return false;
  if (const QueryNode* q = e.Subquery()) {
    auto it = info.subqueries.find(q);
    if (it == info.subqueries.end() || it->second->Correlated()) return false;
  }
  bool known = true;
  // Once one child fails, `known` stays false and the remaining children are skipped.
  e.ForEachChild([&](const Expression& c) { known = known && AddTableFields(c, info, fields); });
  return known;
}

void SplitConjuncts(const Expression* e, std::vector<const Expression*>& out) {
  if (!e) return;
  // Only AND is split, left side first: (a AND b) AND c gives a, b, c; an OR stays as one operand.
  if (e->expressionClass == ExpressionClass::kBinary &&
      e->Cast<BinaryExpression>().op == BinaryOp::kAnd) {
    SplitConjuncts(e->Cast<BinaryExpression>().left.get(), out);
    SplitConjuncts(e->Cast<BinaryExpression>().right.get(), out);
    return;
  }
  out.push_back(e);
}

}  // namespace kv::sql
