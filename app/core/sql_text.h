// Pieces of SQL text the viewer builds statements from. Every text that
// comes from the person (filter edits, search box, column filter values)
// passes through QuotedText, so no typed character can end a literal and
// change what the statement does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::app {

// The text as an SQL string literal: enclosed in single quotes, inner
// quotes doubled (the dialect's own quoting, sql::QuoteString).
std::string QuotedText(std::string_view text);
// "yyyy-mm-dd" of a day number (0001-01-01 is day 1); "0000-00-00" for 0,
// the empty date of the filter panel.
std::string SqlDate(int32_t dayNumber);

}  // namespace kv::app
