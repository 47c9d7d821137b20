// One token of SQL text. The text is single-byte (Windows-1252) and kept as
// bytes; positions count from 1 so error texts can quote them as they are.
#pragma once

#include <cstdint>
#include <string>

namespace kv::sql {

// A place in the SQL text. Lines break at LF, CR LF or a lone CR.
struct SourcePos {
  uint32_t line = 1;
  uint32_t column = 1;
};

enum class TokenType : uint8_t {
  kEnd,               // end of the text
  kIdentifier,        // a word: keyword or plain name, matched without regard to case
  kQuotedIdentifier,  // "..." or [...]: always a name, never a keyword
  kString,            // '...' with '' for one quote
  kCharLiteral,       // #nn, a one-character string
  kInteger,           // digits only
  kFloat,             // digits with "." or an exponent
  kParameter,         // :name; text holds the name without the colon
  kOperator,          // = <> < > <= >= + - * / ( ) , . ;
  kUnknown,           // a byte no rule accepts; the parser reports it where it stands
  kError,             // a lexical fault; the parser raises it in its statement's terms
};

struct Token {
  TokenType type = TokenType::kEnd;
  // Decoded text: the name of an identifier or parameter, the value of a
  // string or character literal, the digits of a number, the operator.
  std::string text;
  // The bytes as written, for error texts ("instead found ...").
  std::string raw;
  SourcePos pos;
  // kError only: what the text should have held, and whether it ended first
  // (then the error reads "Missing ..." rather than "Expected ... but ...").
  std::string expected;
  bool atEnd = false;

  bool IsOperator(const char* op) const { return type == TokenType::kOperator && text == op; }
};

}  // namespace kv::sql
