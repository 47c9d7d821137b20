// SELECT: reads a block's tables (through index record sets, index lookups
// or hash tables where conditions allow), joins, filters, groups, orders,
// removes duplicates and combines queries with UNION, INTERSECT and EXCEPT.
// Rows that must be ordered, de-duplicated, grouped or combined are held in
// memory up to the memory budget and go to sorted runs on disk beyond it
// (RowSorter, DistinctRows); everything else streams straight into the sink.
#pragma once

#include <cstdint>
#include <string>

#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

// Runs `q` into `sink`; `outer` is the enclosing block's row for a
// sub-select, `limit` the most rows wanted (-1 for all).
void RunQuery(ExecutionContext& ctx, const BoundQuery& q, const RowContext* outer, RowSink& sink,
              int64_t limit = -1);

// One SELECT block; `unordered` leaves out its ORDER BY (which then orders
// the whole set operation it ends).
void RunSelectBlock(ExecutionContext& ctx, const BoundSelect& sel, const RowContext* outer,
                    RowSink& sink, int64_t limit, bool unordered);

// A set operation; `outermost` when it is the whole query, whose last
// block's ORDER BY orders the combined rows.
void RunSetOperation(ExecutionContext& ctx, const BoundQuery& q, const RowContext* outer,
                     RowSink& sink, int64_t limit, bool outermost);

// The password of an encrypted table `q` reads, in its blocks or its
// sub-selects; empty when it reads none. A result written to disk is
// encrypted with it, so the copy keeps what the table protects.
std::string ResultPassword(const BoundQuery& q, const BindInfo& info);

}  // namespace kv::sql
