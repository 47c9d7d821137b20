// The base of a query: one SELECT block or a set operation over two. Kept
// apart from the SELECT nodes so that expressions can own sub-selects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/sql/token.h"

namespace kv::sql {

enum class QueryNodeType : uint8_t { kSelect, kSetOperation };

class QueryNode {
 public:
  QueryNode(QueryNodeType type, SourcePos pos) : nodeType(type), pos(pos) {}
  virtual ~QueryNode() = default;
  QueryNode(const QueryNode&) = delete;
  QueryNode& operator=(const QueryNode&) = delete;

  virtual std::string ToSql() const = 0;

  template <class T>
  const T& Cast() const {
    return static_cast<const T&>(*this);
  }

  const QueryNodeType nodeType;
  const SourcePos pos;
  uint32_t height = 1;  // as Expression::height
};

using QueryNodePtr = std::unique_ptr<QueryNode>;

}  // namespace kv::sql
