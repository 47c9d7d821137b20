// The records UPDATE and DELETE visit: those of the statement's table that
// satisfy its WHERE, found through the indexes where the condition allows.
// They are all found before the first is changed, so a change never makes
// a record match (or be visited) twice.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

std::vector<uint32_t> MatchingRecords(ExecutionContext& ctx, const BoundSelect& sel,
                                      const Expression* where);

}  // namespace kv::sql
