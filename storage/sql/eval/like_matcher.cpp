#include "storage/sql/eval/like_matcher.h"

#include <string>
#include <vector>

namespace kv::sql {

namespace {

struct PatternItem {
  enum Kind { kLiteral, kAny, kRun } kind;
  char c;
};

std::vector<PatternItem> Compile(std::string_view pattern, std::optional<char> escape) {
  std::vector<PatternItem> items;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (escape && c == *escape && i + 1 < pattern.size()) {
      items.push_back({PatternItem::kLiteral, pattern[++i]});
    } else if (c == '%') {
      if (items.empty() || items.back().kind != PatternItem::kRun) items.push_back({PatternItem::kRun, 0});
    } else if (c == '_') {
      items.push_back({PatternItem::kAny, 0});
    } else {
      items.push_back({PatternItem::kLiteral, c});
    }
  }
  return items;
}

}  // namespace

bool LikeMatch(std::string_view text, std::string_view pattern, std::optional<char> escape) {
  auto items = Compile(pattern, escape);
  // Greedy matching with one backtrack point per '%': linear in practice and
  // never exponential, whatever the pattern.
  size_t t = 0, p = 0;
  size_t starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == PatternItem::kRun) {
      starP = p++;
      starT = t;
    } else if (p < items.size() &&
               (items[p].kind == PatternItem::kAny || (items[p].kind == PatternItem::kLiteral && items[p].c == text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].kind == PatternItem::kRun) ++p;
  return p == items.size();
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
