/*
 * Small helpers that make the string literals and date literals of the viewer's statements.
 */
#include "app/core/sql_text.h"

#include "storage/format/date_time.h"
#include "storage/sql/ast/statement.h"

namespace kv::app {

std::string QuotedText(std::string_view text) {
  return sql::QuoteString(std::string(text));
}

std::string SqlDate(int32_t dayNumber) {
  if (dayNumber <= 0) return "0000-00-00";
  return FormatDate(dayNumber);
}

}  // namespace kv::app
