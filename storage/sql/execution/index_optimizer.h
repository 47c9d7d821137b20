// Conditions on indexed columns resolved from index keys into sets of
// record numbers, combined for AND (intersection) and OR (union). A set may
// hold more records than match (a NOCASE index for a case-sensitive `=`, a
// LIKE pattern with more after its prefix): the executor tests the whole
// condition on every record it reads anyway, so the set only has to hold
// every record that can match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/engine/table_cursor.h"
#include "storage/sql/execution/execution_context.h"

namespace kv::sql {

struct ScanRestriction {
  // Sorted record numbers that may satisfy the conditions; nullopt when no
  // condition narrows the scan.
  std::optional<std::vector<uint32_t>> records;
  // One line per condition: its text and OPTIMIZED, PARTIALLY-OPTIMIZED or
  // UN-OPTIMIZED.
  std::vector<std::string> plan;
};

// Analyses the conditions (ANDed) for table `source` of `sel`; `known`
// evaluates the values compared with (parameters, outer columns).
ScanRestriction OptimizeScan(ExecutionContext& ctx, const BoundSelect& sel, uint32_t source,
                             const std::vector<const Expression*>& conditions,
                             const RowContext& known);

// An index whose first key field is `field`, ascending. `nocase`: 0 only a
// case-sensitive one, 1 only a NOCASE one, 2 either (case-sensitive first).
int FindIndexOnField(SharedTable& table, uint32_t field, int nocase);
// The key of `v` in the first key field of the cursor's index; nullopt when
// the value does not convert to the field's type.
std::optional<std::vector<uint8_t>> KeyForValue(TableCursor& cursor, uint32_t field,
                                                const SqlValue& v);

}  // namespace kv::sql
