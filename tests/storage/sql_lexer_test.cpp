#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/sql/lexer.h"

namespace kv::sql {
namespace {

std::vector<Token> Lex(const std::string& text) {
  return Lexer(text).Tokenize();
}

struct Expect {
  TokenType type;
  std::string text;
};

TEST(SqlLexerTest, TokenKindsAndDecodedText) {
  struct Case {
    const char* sql;
    std::vector<Expect> tokens;
  };
  const std::vector<Case> cases = {
      // Quoted names keep blanks, dots and backslashes; "" is one quote; no
      // escape inside brackets.
      {"[section] \"\\Memory\\Temp\" \"a\"\"b\" [x y.z]",
       {{TokenType::kQuotedIdentifier, "section"},
        {TokenType::kQuotedIdentifier, "\\Memory\\Temp"},
        {TokenType::kQuotedIdentifier, "a\"b"},
        {TokenType::kQuotedIdentifier, "x y.z"}}},
      {"'it''s' ''", {{TokenType::kString, "it's"}, {TokenType::kString, ""}}},
      {"#32#0", {{TokenType::kCharLiteral, " "}, {TokenType::kCharLiteral, std::string(1, '\0')}}},
      // A float needs "." or a real exponent; "1ex" is 1 and the word ex.
      {"12 1.5 3. 1e3 2E-2 1ex",
       {{TokenType::kInteger, "12"},
        {TokenType::kFloat, "1.5"},
        {TokenType::kFloat, "3."},
        {TokenType::kFloat, "1e3"},
        {TokenType::kFloat, "2E-2"},
        {TokenType::kInteger, "1"},
        {TokenType::kIdentifier, "ex"}}},
      {":place=:Prov_2",
       {{TokenType::kParameter, "place"},
        {TokenType::kOperator, "="},
        {TokenType::kParameter, "Prov_2"}}},
      {"a<>b<=c>=d<e",
       {{TokenType::kIdentifier, "a"},
        {TokenType::kOperator, "<>"},
        {TokenType::kIdentifier, "b"},
        {TokenType::kOperator, "<="},
        {TokenType::kIdentifier, "c"},
        {TokenType::kOperator, ">="},
        {TokenType::kIdentifier, "d"},
        {TokenType::kOperator, "<"},
        {TokenType::kIdentifier, "e"}}},
      // Windows-1252 letters are name bytes, kept as they are; 0xFF is not.
      {"\xe9t\xe9_1 \xff",
       {{TokenType::kIdentifier, "\xe9t\xe9_1"}, {TokenType::kUnknown, "\xff"}}},
      {"a;b",
       {{TokenType::kIdentifier, "a"}, {TokenType::kOperator, ";"}, {TokenType::kIdentifier, "b"}}},
      // A colon without a name and a lone # are no tokens of the dialect.
      {": #", {{TokenType::kUnknown, ":"}, {TokenType::kUnknown, "#"}}},
      {"a--b\n/*c*/d-e",
       {{TokenType::kIdentifier, "a"},
        {TokenType::kIdentifier, "d"},
        {TokenType::kOperator, "-"},
        {TokenType::kIdentifier, "e"}}},
  };
  for (const Case& c : cases) {
    std::vector<Token> got = Lex(c.sql);
    ASSERT_EQ(got.size(), c.tokens.size() + 1) << c.sql;
    for (size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(got[i].type, c.tokens[i].type) << c.sql << " token " << i;
      EXPECT_EQ(got[i].text, c.tokens[i].text) << c.sql << " token " << i;
    }
    EXPECT_EQ(got.back().type, TokenType::kEnd) << c.sql;
  }
}

TEST(SqlLexerTest, PositionsCountLinesAndColumnsFromOne) {
  // LF, CR LF and a lone CR each end one line; comments move the position on.
  std::vector<Token> t = Lex("a -- x\r\n  b /* y\r z */ c\rd\te");
  ASSERT_EQ(t.size(), 6u);
  auto at = [&](size_t i, uint32_t line, uint32_t col) {
    EXPECT_EQ(t[i].pos.line, line) << t[i].text;
    EXPECT_EQ(t[i].pos.column, col) << t[i].text;
  };
  at(0, 1, 1);
  at(1, 2, 3);
  at(2, 3, 7);
  at(3, 4, 1);
  at(4, 4, 3);  // a tab is one column
  at(5, 4, 4);  // the end
}

TEST(SqlLexerTest, FaultsBecomeOneErrorTokenThatEndsTheStream) {
  struct Case {
    const char* sql;
    const char* expected;
    bool atEnd;
    uint32_t line;
    uint32_t column;
  };
  const std::vector<Case> cases = {
      {"a /* open", "/", true, 1, 10}, {"'abc", "'", true, 1, 5},
      {"'ab\nc'", "'", false, 1, 4},   {"\"ab\r\nc\"", "\"", false, 1, 4},
      {"[ab", "]", true, 1, 4},        {"x #256", "character code from 0 to 255", false, 1, 3},
  };
  for (const Case& c : cases) {
    std::vector<Token> t = Lex(c.sql);
    const Token& e = t.back();
    ASSERT_EQ(e.type, TokenType::kError) << c.sql;
    EXPECT_EQ(e.expected, c.expected) << c.sql;
    EXPECT_EQ(e.atEnd, c.atEnd) << c.sql;
    EXPECT_EQ(e.pos.line, c.line) << c.sql;
    EXPECT_EQ(e.pos.column, c.column) << c.sql;
  }
  // A long run of digits after # must not overflow into a valid code.
  EXPECT_EQ(Lex("#4294967328").back().type, TokenType::kError);
}

}  // namespace
}  // namespace kv::sql
