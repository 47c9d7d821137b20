// SELECT [DISTINCT | ALL] [TOP n] items [INTO table] [FROM table [alias]
// {, table | [INNER | LEFT [OUTER] | RIGHT [OUTER]] JOIN table ON condition}]
// [WHERE c] [GROUP BY items] [HAVING c] [ORDER BY item [ASC | DESC] [NOCASE], ...]
// {UNION | INTERSECT | EXCEPT [ALL | DISTINCT] SELECT ...}
#include <algorithm>

#include "storage/sql/parser.h"

namespace kv::sql {

StatementPtr Parser::ParseSelectStatement() {
  SetKind(StatementType::kSelect);
  auto s = std::make_unique<SelectStatement>(Peek().pos);
  s->query = ParseQuery();
  return s;
}

// Set operations chain left to right with no precedence among them: "A UNION B EXCEPT C" becomes
// (A UNION B) EXCEPT C. Each side is a plain SelectNode, and each node is one higher than its
// taller side, checked against kMaxTreeHeight.
QueryNodePtr Parser::ParseQuery() {
  QueryNodePtr left = ParseSelectNode();
  for (;;) {
    SetOperationType op;
    if (PeekKeyword("UNION")) {
      op = SetOperationType::kUnion;
    } else if (PeekKeyword("INTERSECT")) {
      op = SetOperationType::kIntersect;
    } else if (PeekKeyword("EXCEPT")) {
      op = SetOperationType::kExcept;
    } else {
      return left;
    }
    auto node = std::make_unique<SetOperationNode>(Take().pos);
    node->op = op;
    // ALL sets the flag. DISTINCT is optional and leaves the flag unset, the same as giving
    // neither word.
    if (TakeKeyword("ALL")) {
      node->all = true;
    } else {
      TakeKeyword("DISTINCT");
    }
    node->left = std::move(left);
    node->right = ParseSelectNode();
    node->height = std::max(node->left->height, node->right->height) + 1;
    CheckHeight(node->height);
    left = std::move(node);
  }
}

// After AS a name is required. Without AS only a quoted or non-reserved name is taken, so in "FROM
// t WHERE" the WHERE is not read as an alias.
TableRef Parser::ParseTableRef() {
  TableRef ref;
  ref.table = ExpectName("table name");
  if (TakeKeyword("AS")) {
    ref.alias = ExpectName("table alias");
  } else if (PeekName()) {
    ref.alias = ExpectName("table alias");
  }
  return ref;
}

// The node's height is one above the tallest expression it holds: items, join conditions, WHERE,
// GROUP BY, HAVING and ORDER BY.
std::unique_ptr<SelectNode> Parser::ParseSelectNode() {
  DepthGuard guard(*this);
  if (!PeekKeyword("SELECT")) Fail("SELECT");
  auto node = std::make_unique<SelectNode>(Take().pos);
  uint32_t height = 0;
  auto track = [&height](const ExpressionPtr& e) {
    if (e) height = std::max(height, e->height);
  };

  for (;;) {
    // DISTINCT, ALL and TOP may come in any order. Once DISTINCT is set, neither DISTINCT nor ALL
    // is taken again. ALL itself changes nothing.
    if (!node->distinct && TakeKeyword("DISTINCT")) {
      node->distinct = true;
    } else if (!node->distinct && TakeKeyword("ALL")) {
    } else if (!node->top && TakeKeyword("TOP")) {
      node->top = ExpectInteger("row count");
    } else {
      break;
    }
  }

  do {
    SelectItem item;
    // A bare "*" becomes a StarExpression. It takes an alias only after an explicit AS, never a
    // bare name.
    if (PeekOperator("*")) {
      item.expression = std::make_unique<StarExpression>(Take().pos);
    } else {
      item.expression = ParseExpression();
    }
    if (TakeKeyword("AS")) {
      item.alias = ExpectName("column alias");
    } else if (PeekName() && item.expression->expressionClass != ExpressionClass::kStar) {
      item.alias = ExpectName("column alias");
    }
    track(item.expression);
    node->items.push_back(std::move(item));
  } while (TakeOperator(","));

  if (TakeKeyword("INTO")) node->into = ParseTableRef();

  if (TakeKeyword("FROM")) {
    node->from = ParseTableRef();
    for (;;) {
      JoinClause join;
      join.pos = Peek().pos;
      // A comma adds a cross join with no condition. Every keyword join needs JOIN, a table and
      // ON. A bare JOIN keeps JoinClause's default type.
      if (TakeOperator(",")) {
        join.type = JoinType::kCross;
        join.table = ParseTableRef();
        node->joins.push_back(std::move(join));
        continue;
      }
      if (TakeKeyword("INNER")) {
        join.type = JoinType::kInner;
      } else if (TakeKeyword("LEFT")) {
        join.type = JoinType::kLeft;
        TakeKeyword("OUTER");
      } else if (TakeKeyword("RIGHT")) {
        join.type = JoinType::kRight;
        TakeKeyword("OUTER");
      } else if (!PeekKeyword("JOIN")) {
        break;
      }
      ExpectKeyword("JOIN");
      join.table = ParseTableRef();
      ExpectKeyword("ON");
      join.condition = ParseExpression();
      track(join.condition);
      node->joins.push_back(std::move(join));
    }
  }

  if (TakeKeyword("WHERE")) {
    node->where = ParseExpression();
    track(node->where);
  }
  if (TakeKeyword("GROUP")) {
    ExpectKeyword("BY");
    do {
      node->groupBy.push_back(ParseExpression());
      track(node->groupBy.back());
    } while (TakeOperator(","));
  }
  // HAVING without GROUP BY parses; the binder rejects it with its own text.
  if (TakeKeyword("HAVING")) {
    node->having = ParseExpression();
    track(node->having);
  }
  if (TakeKeyword("ORDER")) {
    ExpectKeyword("BY");
    do {
      OrderItem item;
      item.expression = ParseExpression();
      track(item.expression);
      // Direction and NOCASE in either order, each at most once.
      bool directionGiven = false;
      for (;;) {
        if (!directionGiven && (TakeKeyword("ASC") || TakeKeyword("ASCENDING"))) {
          directionGiven = true;
        } else if (!directionGiven && (TakeKeyword("DESC") || TakeKeyword("DESCENDING"))) {
          directionGiven = true;
          item.descending = true;
        } else if (!item.nocase && TakeKeyword("NOCASE")) {
          item.nocase = true;
        } else {
          break;
        }
      }
      node->orderBy.push_back(std::move(item));
    } while (TakeOperator(","));
  }
  // With no expressions the height is 1, since track never raised it above 0.
  node->height = height + 1;
  CheckHeight(node->height);
  return node;
}

}  // namespace kv::sql
