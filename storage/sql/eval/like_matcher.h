// LIKE pattern matching: '%' matches any run of characters, '_' exactly
// one; an escape character makes the next '%', '_' or itself literal.
// Bytes are compared as they are (locale 0); callers upper-case both sides
// for case-insensitive matching.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sql {

// A pattern taken apart once: a statement matches every row against the
// same pattern, and taking it apart for each row cost more than matching.
class LikePattern {
 public:
  LikePattern(std::string_view pattern, std::optional<char> escape);
  bool Match(std::string_view text) const;

 private:
  struct Item {
    enum Kind { kLiteral, kAny, kRun } kind;
    char c;
  };
  std::vector<Item> items_;
  // Set for '%text%' with no other wildcard (the commonest search): a
  // substring search, much faster than stepping through the items.
  std::optional<std::string> contains_;
};

bool LikeMatch(std::string_view text, std::string_view pattern,
               std::optional<char> escape = std::nullopt);

// The fixed text before the first wildcard, for index ranges on
// `col LIKE 'abc%'`; `exact` tells whether the pattern has no wildcard.
std::string LikePrefix(std::string_view pattern, std::optional<char> escape, bool& exact);

}  // namespace kv::sql
