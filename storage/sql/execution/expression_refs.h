// Which tables of its own block an expression reads. The executor uses it
// to test a condition as soon as the tables it needs have a current row,
// and the optimizer to tell a value it can compute before the scan (a
// constant, a parameter, a column of an enclosing block) from one it cannot.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/sql/binder/bound_query.h"

namespace kv::sql {

struct ExpressionRefs {
  uint64_t sources = 0;  // bit s: reads table s of the block
  // Reads something no mask describes: a result column by its AS name, an
  // aggregate, a correlated sub-select, or a table beyond the 64th.
  bool opaque = false;
};

ExpressionRefs RefsOf(const Expression& e, const BindInfo& info);
// Known before the block's tables are read.
inline bool IsConstantFor(const Expression& e, const BindInfo& info) {
  ExpressionRefs r = RefsOf(e, info);
  return r.sources == 0 && !r.opaque;
}

// Adds the fields of the block's first table that `e` reads to `fields`;
// false when it may read more than its column references show (an AS name,
// an aggregate, a correlated sub-select), so the whole record is needed.
bool AddTableFields(const Expression& e, const BindInfo& info, std::vector<uint32_t>& fields);

// The operands of a chain of ANDs.
void SplitConjuncts(const Expression* e, std::vector<const Expression*>& out);

}  // namespace kv::sql
