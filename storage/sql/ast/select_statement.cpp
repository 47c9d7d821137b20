/*
 * Prints SELECT blocks and set operations back as SQL text. SelectNode::ToSql appends each clause
 * that is present in a fixed order: select list, INTO, FROM, joins, WHERE, GROUP BY, HAVING and
 * ORDER BY, using the local Join helper for comma lists. SetOperationNode::ToSql recurses into
 * both sides, so a chain prints left to right without parentheses.
 */
#include "storage/sql/ast/select_statement.h"

namespace kv::sql {

std::string TableRef::ToSql() const {
  return alias.empty() ? QuoteName(table.text)
                       : QuoteName(table.text) + " " + QuoteName(alias.text);
}

namespace {

// Puts ", " between the texts of the items, e.g. items a, b, c give "a, b, c"; an empty vector
// gives an empty string.
template <class T, class F>
std::string Join(const std::vector<T>& items, F&& each) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + each(items[i]);
  return out;
}

}  // namespace

std::string SelectNode::ToSql() const {
  std::string out = "SELECT ";
  if (distinct) out += "DISTINCT ";
  // TOP follows DISTINCT and comes before the list, e.g. "SELECT DISTINCT TOP 5 a".
  if (top) out += "TOP " + std::to_string(*top) + " ";
  out += Join(items, [](const SelectItem& i) {
    return i.alias.empty() ? i.expression->ToSql()
                           : i.expression->ToSql() + " AS " + QuoteName(i.alias.text);
  });
  if (into) out += " INTO " + into->ToSql();
  if (from) out += " FROM " + from->ToSql();
  for (const JoinClause& j : joins) {
    switch (j.type) {
      // The comma form has no condition, so continue skips the ON text appended after the switch.
      case JoinType::kCross:
        out += ", " + j.table.ToSql();
        continue;
      case JoinType::kInner:
        out += " INNER JOIN ";
        break;
      case JoinType::kLeft:
        out += " LEFT OUTER JOIN ";
        break;
      case JoinType::kRight:
        out += " RIGHT OUTER JOIN ";
        break;
    }
    out += j.table.ToSql() + " ON " + j.condition->ToSql();
  }
  if (where) out += " WHERE " + where->ToSql();
  if (!groupBy.empty()) {
    out += " GROUP BY " + Join(groupBy, [](const ExpressionPtr& e) { return e->ToSql(); });
  }
  if (having) out += " HAVING " + having->ToSql();
  if (!orderBy.empty()) {
    out += " ORDER BY " + Join(orderBy, [](const OrderItem& o) {
             // ASC is written out even though it is the default, e.g. "name ASC NOCASE".
             return o.expression->ToSql() + (o.descending ? " DESC" : " ASC") +
                    (o.nocase ? " NOCASE" : "");
           });
  }
  return out;
}

std::string SetOperationNode::ToSql() const {
  const char* name = op == SetOperationType::kUnion       ? " UNION "
                     : op == SetOperationType::kIntersect ? " INTERSECT "
                                                          : " EXCEPT ";
  // The operator strings carry their own spaces and ALL follows the operator word, e.g. "a UNION
  // ALL b".
  return left->ToSql() + name + (all ? "ALL " : "") + right->ToSql();
}

}  // namespace kv::sql
