/*
 * Compiles a LIKE pattern once into a list of items (a literal byte, a one-byte wildcard, or a run
 * wildcard), and Match walks those items over each text. A pattern of the form '%literal%' skips
 * the walk and becomes a plain substring search. LikeMatch compiles and matches in one call.
 * LikePrefix reads the same escape and wildcard rules, but only to collect the fixed text at the
 * front.
 */
#include "storage/sql/eval/like_matcher.h"

#include <cstring>
#include <string>
#include <vector>

namespace kv::sql {

LikePattern::LikePattern(std::string_view pattern, std::optional<char> escape) {
  items_.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // An escape character in the last position has nothing after it to escape, so it drops through
    // to the branches below like any other character.
    if (escape && c == *escape && i + 1 < pattern.size()) {
      items_.push_back({Item::kLiteral, pattern[++i]});
    } else if (c == '%') {
      // Consecutive '%' signs collapse into one run item, so 'a%%b' yields the same items as
      // 'a%b'.
      if (items_.empty() || items_.back().kind != Item::kRun) items_.push_back({Item::kRun, 0});
    } else if (c == '_') {
      items_.push_back({Item::kAny, 0});
    } else {
      items_.push_back({Item::kLiteral, c});
    }
  }
  // The inner loop stops at the first item that is not a literal. The pattern is a pure '%text%'
  // only when that loop reached the closing run, that is, when the text length plus the two runs
  // equals the item count. For example, '%ab%' gives 4 items and "ab", and 2 + 2 == 4.
  if (items_.size() >= 3 && items_.front().kind == Item::kRun && items_.back().kind == Item::kRun) {
    std::string inner;
    for (size_t i = 1; i + 1 < items_.size() && items_[i].kind == Item::kLiteral; ++i)
      inner += items_[i].c;
    if (inner.size() + 2 == items_.size()) contains_ = std::move(inner);
  }
}

bool LikePattern::Match(std::string_view text) const {
  if (contains_)
    return memmem(text.data(), text.size(), contains_->data(), contains_->size()) != nullptr;
  const std::vector<Item>& items = items_;
  // Greedy matching with one backtrack point per '%': linear in practice and
  // never exponential, whatever the pattern.
  size_t t = 0, p = 0;
  size_t starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == Item::kRun) {
      starP = p++;
      starT = t;
    } else if (p < items.size() && (items[p].kind == Item::kAny ||
                                    (items[p].kind == Item::kLiteral && items[p].c == text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      // On a mismatch, the latest '%' swallows one more text byte and matching resumes just after
      // it. Earlier '%' positions are never retried.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].kind == Item::kRun) ++p;
  return p == items.size();
}

bool LikeMatch(std::string_view text, std::string_view pattern, std::optional<char> escape) {
  return LikePattern(pattern, escape).Match(text);
}

std::string LikePrefix(std::string_view pattern, std::optional<char> escape, bool& exact) {
  std::string prefix;
  exact = true;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (escape && c == *escape && i + 1 < pattern.size()) {
      prefix += pattern[++i];
    } else if (c == '%' || c == '_') {
      exact = false;
      break;
    } else {
      prefix += c;
    }
  }
  return prefix;
}

}  // namespace kv::sql
