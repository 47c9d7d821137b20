// The records UPDATE, DELETE and live results visit: those of the statement's table that
// satisfy its WHERE, found through the indexes where the condition allows.
// They are all found before the first is changed, so a change never makes
// a record match (or be visited) twice. They come in the order of the data
// file (record number); a live result sorts them by its ORDER BY.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

// `onMatch`, when given, sees each matching record while it is at hand
// (a live result takes its sort keys there instead of reading it again);
// `onMatchFields` names the table fields it reads, else it may read any.
using MatchCallback = std::function<void(uint32_t recordNo, const RowContext& row)>;
std::vector<uint32_t> MatchingRecords(ExecutionContext& ctx, const BoundSelect& sel,
                                      const Expression* where,
                                      const MatchCallback& onMatch = nullptr,
                                      const std::vector<uint32_t>* onMatchFields = nullptr);

}  // namespace kv::sql
