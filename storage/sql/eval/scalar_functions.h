// The scalar functions of the SQL dialect, by name. Forms with keywords in
// their argument lists arrive here as positional arguments:
//   SUBSTRING(s FROM p FOR n)            -> SUBSTRING(s, p [, n])
//   TRIM(LEADING|TRAILING|BOTH c FROM s) -> TRIM('LEADING'|'TRAILING'|'BOTH', c, s)
//   POSITION(a IN b)                     -> POSITION(a, b)
//   EXTRACT(part FROM d)                 -> EXTRACT('YEAR'|..., d)
//   CONCAT(a WITH b)                     -> CONCAT(a, b)
//   IF(c THEN a ELSE b)                  -> IF(c, a, b)
//   IFNULL(x THEN a ELSE b)              -> IFNULL(x, a, b)
//   TEXTSEARCH(a IN b), TEXTOCCURS(a IN b) -> TEXTSEARCH(a, b), TEXTOCCURS(a, b)
// Functions that read the engine's state (LASTAUTOINC, IDENT_CURRENT) and
// the aggregates are the executor's, not listed here.
#pragma once

#include <span>
#include <string_view>

#include "storage/sql/eval/sql_value.h"

namespace kv::sql {

struct ScalarFunction {
  const char* name;
  int minArgs;
  int maxArgs;  // -1 = any number
  SqlValue (*call)(std::span<const SqlValue> args);
};

// nullptr when the dialect has no such function (the caller raises
// "Function '%s' not found").
const ScalarFunction* FindScalarFunction(std::string_view name);

}  // namespace kv::sql
