// Text taken from the data or from a person goes into SQL only through
// these: as a string literal with its quotes doubled, or as a quoted name.
#pragma once

#include <string>

namespace kv::data {

// 'text' with every single quote doubled: O'Brien -> 'O''Brien'.
std::string QuoteLiteral(const std::string& text);
// "name" with every double quote doubled, for table, index and field names.
std::string QuoteName(const std::string& name);

}  // namespace kv::data
