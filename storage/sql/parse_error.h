// The parse error: engine error 11949 with the inner text and place kept
// apart, so callers can point at the text without picking the message apart.
#pragma once

#include <string>

#include "storage/engine/engine_error.h"
#include "storage/sql/token.h"

namespace kv::sql {

class ParseError : public EngineError {
 public:
  // detail: "Expected X but instead found Y in SELECT SQL statement" and the like.
  ParseError(std::string detail, SourcePos pos);

  const std::string& Detail() const { return detail_; }
  SourcePos Pos() const { return pos_; }

 private:
  std::string detail_;
  SourcePos pos_;
};

}  // namespace kv::sql
