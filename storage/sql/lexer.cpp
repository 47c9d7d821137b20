/*
 * Walks the text one byte at a time, with at_ as the offset and pos_ as the line and column copied
 * into each token. Tokenize calls Next until a kEnd or kError token. Next skips blanks and
 * comments, then chooses a scanner by the first byte: words, numbers, quoted text, #n character
 * codes, :name parameters, or one- and two-byte operators. Every step forward goes through
 * Advance, so pos_ stays in step with at_.
 */
#include "storage/sql/lexer.h"

#include <cctype>

namespace kv::sql {

bool IsIdentifierStart(unsigned char c) {
  // Bytes 128 to 254 count as letters, so words written in an 8-bit character set are identifiers;
  // byte 255 is not.
  return std::isalpha(c) || c == '_' || (c >= 128 && c <= 254);
}

bool IsIdentifierPart(unsigned char c) {
  return IsIdentifierStart(c) || std::isdigit(c);
}

namespace {
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::vector<Token> Lexer::Tokenize() {
  std::vector<Token> out;
  for (;;) {
    // The closing kEnd or kError token is kept, so the list is never empty and the parser can stop
    // on its type.
    out.push_back(Next());
    TokenType t = out.back().type;
    if (t == TokenType::kEnd || t == TokenType::kError) return out;
  }
}

void Lexer::Advance() {
  unsigned char c = Peek();
  ++at_;
  // A CR followed by LF is consumed in this one call, so the pair raises the line count once.
  if (c == '\r' && Peek() == '\n') ++at_;
  if (c == '\n' || c == '\r') {
    ++pos_.line;
    pos_.column = 1;
  } else {
    ++pos_.column;
  }
}

Token Lexer::Error(const SourcePos& pos, size_t start, std::string expected, bool atEnd) {
  Token t;
  t.type = TokenType::kError;
  t.pos = pos;
  t.expected = std::move(expected);
  t.atEnd = atEnd;
  t.raw = std::string(text_.substr(start, at_ - start));
  return t;
}

bool Lexer::SkipBlanksAndComments(Token& error) {
  for (;;) {
    unsigned char c = Peek();
    // Peek yields 0 past the end, so reading c before this check is harmless.
    if (AtEnd()) return true;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      Advance();
    } else if (c == '-' && Peek(1) == '-') {
      while (!AtEnd() && !AtLineBreak()) Advance();
    } else if (c == '/' && Peek(1) == '*') {
      Advance();
      Advance();
      for (;;) {
        if (AtEnd()) {
          // An unclosed block comment becomes an error at the end of the text; start equals at_,
          // so its raw text is empty.
          error = Error(pos_, at_, "/", true);
          return false;
        }
        if (Peek() == '*' && Peek(1) == '/') {
          Advance();
          Advance();
          break;
        }
        Advance();
      }
    } else {
      return true;
    }
  }
}

// Text up to `close`, where a doubled `close` stands for one. Used for
// strings, "..." names and [...] names (a "]" cannot be doubled: the first one
// ends the name, as nothing in the dialect escapes it).
Token Lexer::Quoted(char close, TokenType type, const char* expected) {
  Token t;
  t.type = type;
  t.pos = pos_;
  size_t start = at_;
  Advance();
  for (;;) {
    if (AtEnd()) return Error(pos_, at_, expected, true);
    if (AtLineBreak()) {
      // Quoted text cannot cross a line; raw is replaced so the message names the line break
      // rather than a byte.
      Token e = Error(pos_, at_, expected, false);
      e.raw = "line break";
      return e;
    }
    char c = static_cast<char>(Peek());
    Advance();
    if (c == close) {
      // For quotes, a doubled closer is one literal character: 'it''s' gives the text it's. For
      // "]" the first one always ends the name.
      if (close != ']' && Peek() == static_cast<unsigned char>(close)) {
        Advance();
      } else {
        break;
      }
    }
    t.text += c;
  }
  // raw keeps the delimiters and any doubled quotes exactly as written, while text holds the
  // unescaped content.
  t.raw = std::string(text_.substr(start, at_ - start));
  return t;
}

Token Lexer::Number() {
  Token t;
  t.type = TokenType::kInteger;
  t.pos = pos_;
  size_t start = at_;
  while (IsDigit(Peek())) Advance();
  // A dot after the digits makes a float even with no digits after it, so "1." is a float token.
  if (Peek() == '.') {
    t.type = TokenType::kFloat;
    Advance();
    while (IsDigit(Peek())) Advance();
  }
  // An "E" is an exponent only when digits follow it (after a sign); otherwise
  // the number ends before it and the letter starts the next word.
  if (Peek() == 'E' || Peek() == 'e') {
    size_t digitsAt = (Peek(1) == '+' || Peek(1) == '-') ? 2 : 1;
    // Peek past the end gives 0, which is no digit, so "1e" at the end of the text stays the
    // integer 1.
    if (IsDigit(Peek(digitsAt))) {
      t.type = TokenType::kFloat;
      for (size_t i = 0; i < digitsAt; ++i) Advance();
      while (IsDigit(Peek())) Advance();
    }
  }
  // For example "2e5x" gives the float "2e5", while "2ex" gives the integer "2" and leaves "ex" to
  // become an identifier.
  t.text = t.raw = std::string(text_.substr(start, at_ - start));
  return t;
}

Token Lexer::Next() {
  Token error;
  if (!SkipBlanksAndComments(error)) return error;
  Token t;
  t.pos = pos_;
  if (AtEnd()) return t;  // kEnd
  size_t start = at_;
  unsigned char c = Peek();
  if (IsIdentifierStart(c)) {
    while (IsIdentifierPart(Peek())) Advance();
    t.type = TokenType::kIdentifier;
    t.text = t.raw = std::string(text_.substr(start, at_ - start));
    return t;
  }
  if (IsDigit(c)) return Number();
  if (c == '"') return Quoted('"', TokenType::kQuotedIdentifier, "\"");
  if (c == '[') return Quoted(']', TokenType::kQuotedIdentifier, "]");
  if (c == '\'') return Quoted('\'', TokenType::kString, "'");
  // Without a digit after it, "#" falls through to the operator case and becomes kUnknown.
  if (c == '#' && IsDigit(Peek(1))) {
    Advance();
    unsigned code = 0;
    while (IsDigit(Peek())) {
      // Stop growing past the range so a long digit run cannot overflow.
      if (code <= 255) code = code * 10 + (Peek() - '0');
      Advance();
    }
    // For example "#300" is an error, while "#65" gives a one-byte text holding byte 65.
    if (code > 255) return Error(t.pos, start, "character code from 0 to 255", false);
    t.type = TokenType::kCharLiteral;
    t.text = std::string(1, static_cast<char>(code));
    t.raw = std::string(text_.substr(start, at_ - start));
    return t;
  }
  // The parameter's text drops the colon; a ":" without a letter after it falls through and
  // becomes kUnknown.
  if (c == ':' && IsIdentifierStart(Peek(1))) {
    Advance();
    while (IsIdentifierPart(Peek())) Advance();
    t.type = TokenType::kParameter;
    t.raw = std::string(text_.substr(start, at_ - start));
    t.text = t.raw.substr(1);
    return t;
  }
  Advance();
  t.type = TokenType::kOperator;
  // Only <>, <= and >= take two bytes; every other operator is one byte.
  if ((c == '<' && (Peek() == '>' || Peek() == '=')) || (c == '>' && Peek() == '=')) Advance();
  t.text = t.raw = std::string(text_.substr(start, at_ - start));
  // A byte outside this list becomes kUnknown rather than kError, so the stream goes on and the
  // parser decides how to reject it.
  if (std::string_view("=<>+-*/(),.;").find(static_cast<char>(c)) == std::string_view::npos) {
    t.type = TokenType::kUnknown;
  }
  return t;
}

}  // namespace kv::sql
