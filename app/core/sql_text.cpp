#include "app/core/sql_text.h"

#include "storage/format/date_time.h"

namespace kv::app {

std::string EscapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string QuotedText(std::string_view text) {
  return "'" + EscapeQuotes(text) + "'";
}

std::string SqlDate(int32_t dayNumber) {
  if (dayNumber <= 0) return "0000-00-00";
  return FormatDate(dayNumber);
}

}  // namespace kv::app
