// What the binder makes of a query: the tables each SELECT block reads, the
// columns every name in it stands for, the result columns with their
// storage types, the grouping, aggregates and ordering. The parsed tree is
// kept as it is; the bindings point into it, so a bound query lives no
// longer than the statement it was bound from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/format/field_definition.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/eval/aggregate.h"
#include "storage/sql/eval/scalar_functions.h"
#include "storage/sql/eval/sql_value.h"

namespace kv {
class Database;
class SharedTable;
}  // namespace kv

namespace kv::sql {

// A named parameter with the type the query declared for it. A type of 0
// means none was declared, which the binder refuses.
struct Parameter {
  std::string name;
  uint8_t dataType = 0;
  SqlValue value;
};
using ParameterList = std::vector<Parameter>;

// A table as a statement names it, resolved to its database and its name
// as stored (table names are matched without regard to case).
struct ResolvedTable {
  Database* db = nullptr;
  std::string name;  // stored name, without any "\Memory\" prefix
  bool memory = false;
};

// One table of a FROM clause or a JOIN.
struct BoundSource {
  ResolvedTable table;
  std::string alias;  // the alias, or the table name as written
  std::shared_ptr<SharedTable> shared;
  JoinType join = JoinType::kInner;  // how it joins onto the sources before it
  const Expression* on = nullptr;
};

// A column reference resolved to a table of some enclosing SELECT: `depth`
// counts the SELECT blocks outward (0 = the block the reference is in).
struct ColumnBinding {
  uint32_t depth = 0;
  uint32_t source = 0;
  uint32_t field = 0;
};

// One column of a result.
struct OutputColumn {
  std::string name;
  const Expression* expression = nullptr;  // null for a column of "*"
  uint32_t source = 0;                     // with expression == null
  uint32_t field = 0;
  TFieldDefinition type;  // name, type, subtype and length of the result field
};

struct BoundOrder {
  const Expression* expression = nullptr;  // null when it names a result column
  int outputIndex = -1;
  bool descending = false;
  bool nocase = false;
};

struct BoundAggregate {
  const FunctionExpression* function = nullptr;
  AggregateKind kind = AggregateKind::kCount;
  std::string separator = ",";
};

class BoundQuery;

class BoundSelect {
 public:
  const SelectNode* node = nullptr;
  BoundSelect* parent = nullptr;  // the block a sub-select stands in
  std::vector<BoundSource> sources;
  std::vector<OutputColumn> columns;
  bool grouped = false;  // GROUP BY or aggregates
  std::vector<const Expression*> groupBy;
  std::vector<BoundAggregate> aggregates;
  std::vector<BoundOrder> orderBy;
  bool distinct = false;
  // Refers to columns of an enclosing block, so it must run again per row.
  bool correlated = false;
};

// A query: one SELECT block, or a set operation over two queries.
class BoundQuery {
 public:
  const QueryNode* node = nullptr;
  std::unique_ptr<BoundSelect> select;  // for a SELECT block
  SetOperationType op = SetOperationType::kUnion;
  bool all = false;
  std::unique_ptr<BoundQuery> left, right;

  const std::vector<OutputColumn>& Columns() const {
    return select ? select->columns : left->Columns();
  }
  bool Correlated() const {
    return select ? select->correlated : left->Correlated() || right->Correlated();
  }
};

// Everything the binder found out about the expressions of one statement,
// keyed by node.
// Functions that read the engine's state rather than their arguments alone.
enum class EngineFunction : uint8_t {
  kLastAutoIncStatement,  // LASTAUTOINC(STATEMENT): the SQL text now running
  kLastAutoIncSession,    // LASTAUTOINC(SESSION)
  kIdentCurrent,          // IDENT_CURRENT(table): the table's last AUTOINC value
};

struct BindInfo {
  std::unordered_map<const Expression*, ColumnBinding> columns;
  // A name that stands for a result column by its AS name (GROUP BY, ORDER
  // BY, HAVING): evaluated as that column's expression.
  std::unordered_map<const Expression*, const Expression*> aliases;
  std::unordered_map<const Expression*, const ScalarFunction*> functions;
  std::unordered_map<const Expression*, EngineFunction> engineFunctions;
  // Aggregate calls: the slot in their block's aggregate list.
  std::unordered_map<const Expression*, uint32_t> aggregates;
  std::unordered_map<const Expression*, const Parameter*> parameters;
  std::unordered_map<const QueryNode*, std::unique_ptr<BoundQuery>> subqueries;
  // The block each expression of a SELECT list, WHERE, ... belongs to.
  std::unordered_map<const QueryNode*, BoundQuery*> queries;
};

}  // namespace kv::sql
