// Splits SQL text into tokens. Lexical faults do not throw here: they become
// one kError token that ends the stream, so the parser can name the statement
// kind the fault belongs to.
#pragma once

#include <string_view>
#include <vector>

#include "storage/sql/token.h"

namespace kv::sql {

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // All tokens up to and including the kEnd (or kError) token.
  std::vector<Token> Tokenize();

 private:
  Token Next();
  bool AtEnd() const { return at_ >= text_.size(); }
  unsigned char Peek(size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? static_cast<unsigned char>(text_[at_ + ahead]) : 0;
  }
  bool AtLineBreak() const { return !AtEnd() && (Peek() == '\n' || Peek() == '\r'); }
  // Moves one byte on, counting a line break (LF, CR LF or CR) as one.
  void Advance();
  bool SkipBlanksAndComments(Token& error);
  Token Quoted(char close, TokenType type, const char* expected);
  Token Number();
  Token Error(const SourcePos& pos, size_t start, std::string expected, bool atEnd);

  std::string_view text_;
  size_t at_ = 0;
  SourcePos pos_;
};

// Identifier bytes: letters, "_" and 128..254 start a word; digits continue it.
bool IsIdentifierStart(unsigned char c);
bool IsIdentifierPart(unsigned char c);

}  // namespace kv::sql
