#include "data/sql_text.h"

#include "storage/sql/ast/statement.h"

namespace kv::data {
namespace {

std::string Quote(const std::string& text, char quote) {
  std::string s(1, quote);
  for (char c : text) {
    s += c;
    if (c == quote) s += quote;
  }
  return s + quote;
}

}  // namespace

std::string QuoteLiteral(const std::string& text) {
  // The dialect's own quoting, so there is one rule for literals.
  return sql::QuoteString(text);
}
std::string QuoteName(const std::string& name) {
  return Quote(name, '"');
}

}  // namespace kv::data
