/*
 * Turns SQL text into statement trees. The constructor lexes the whole text into tokens_ at once,
 * and parsing then walks them with at_ as a cursor through Peek and Take. The keyword, operator
 * and name helpers wrap those two in peek, take and expect forms. Every expect form reports
 * failure through Fail, which throws ParseError and names the statement kind last recorded by
 * SetKind. DepthGuard bounds recursion depth, and CheckHeight and Seal bound tree height.
 * ParseScript splits the text on semicolons and needs at least one statement; ParseSingle also
 * rejects a second one.
 */
#include "storage/sql/parser.h"

#include <algorithm>
#include <charconv>

#include "storage/format/win1252_case.h"
#include "storage/sql/lexer.h"

namespace kv::sql {

// The detail, line and column are passed as the engine error's message arguments, and the detail
// and position are also kept in their own fields.
ParseError::ParseError(std::string detail, SourcePos pos)
    : EngineError(err::kSqlParse, {detail, std::to_string(pos.line), std::to_string(pos.column)}),
      detail_(std::move(detail)),
      pos_(pos) {}

DepthGuard::DepthGuard(Parser& p) : parser_(p) {
  // On overflow the count is lowered again before Fail throws. A constructor that throws runs no
  // destructor, so without this the count would stay one too high.
  if (++parser_.depth_ > kMaxParseDepth) {
    --parser_.depth_;
    parser_.Fail("at most " + std::to_string(kMaxParseDepth) + " levels of nesting");
  }
}

Parser::Parser(std::string_view text) : tokens_(Lexer(text).Tokenize()) {}

const Token& Parser::Peek(size_t ahead) const {
  // The stream always ends in kEnd or kError; reading past it keeps that token.
  return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
}

Token Parser::Take() {
  Token t = Peek();
  // The cursor never moves past the last token, so repeated Takes at the end keep returning that
  // token.
  if (at_ + 1 < tokens_.size()) ++at_;
  return t;
}

// The comparison uses the Windows-1252 upper-case table byte by byte, so "select" matches "SELECT"
// and word must be written in upper case. Quoted identifiers are never keywords.
bool Parser::IsKeyword(const Token& t, const char* word) const {
  if (t.type != TokenType::kIdentifier) return false;
  size_t n = t.text.size();
  if (std::char_traits<char>::length(word) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (UpperByte(static_cast<uint8_t>(t.text[i])) != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

bool Parser::PeekKeyword(const char* word, size_t ahead) const {
  return IsKeyword(Peek(ahead), word);
}

bool Parser::TakeKeyword(const char* word) {
  if (!PeekKeyword(word)) return false;
  Take();
  return true;
}

void Parser::ExpectKeyword(const char* word) {
  if (!TakeKeyword(word)) Fail(word);
}

bool Parser::PeekOperator(const char* op, size_t ahead) const {
  return Peek(ahead).IsOperator(op);
}

bool Parser::TakeOperator(const char* op) {
  if (!PeekOperator(op)) return false;
  Take();
  return true;
}

void Parser::ExpectOperator(const char* op) {
  if (!TakeOperator(op)) Fail(op);
}

bool Parser::AtStatementEnd() const {
  // The ";" is only peeked, not taken; ParseScript consumes it.
  return Peek().type == TokenType::kEnd || PeekOperator(";");
}

namespace {

// A found token for an error text: control bytes as #nn so that the message
// stays one printable line whatever the SQL text held.
std::string Render(const std::string& raw) {
  // Every control byte becomes "#" and its decimal value; a tab, for example, becomes "#9".
  std::string out;
  for (char c : raw) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      out += "#" + std::to_string(b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Two message shapes result: "Expected FROM but instead found x in SELECT SQL statement", or at
// the end of the text "Missing ) in SELECT SQL statement". Before SetKind has run, the tail reads
// just "in SQL statement".
void Parser::Fail(const std::string& expected) const {
  const Token& t = Peek();
  std::string in = std::string(" in ") +
                   (kind_ ? StatementTypeName(*kind_) + std::string(" ") : "") + "SQL statement";
  std::string what = expected;
  bool atEnd = t.type == TokenType::kEnd;
  // A lexical fault names its own expectation (the closing quote, "/" for a
  // comment) wherever the parser happens to stand.
  if (t.type == TokenType::kError) {
    what = t.expected;
    atEnd = t.atEnd;
  }
  if (atEnd) throw ParseError("Missing " + what + in, t.pos);
  throw ParseError("Expected " + what + " but instead found " + Render(t.raw) + in, t.pos);
}

bool Parser::PeekName(size_t ahead) const {
  const Token& t = Peek(ahead);
  // Quoted identifiers always count as names; unquoted ones count only when not reserved.
  return t.type == TokenType::kQuotedIdentifier ||
         (t.type == TokenType::kIdentifier && !IsReservedWord(t.text));
}

Name Parser::ExpectName(const char* what) {
  if (!PeekName()) Fail(what);
  Token t = Take();
  return Name{t.text, t.pos};
}

std::vector<Name> Parser::ExpectNameList(const char* what) {
  std::vector<Name> names;
  ExpectOperator("(");
  do {
    names.push_back(ExpectName(what));
  } while (TakeOperator(","));
  ExpectOperator(")");
  return names;
}

std::string Parser::ExpectString(const char* what) {
  const Token& t = Peek();
  // Only a quoted string: these texts are printed back as one, which a #nn
  // line break could not be.
  if (t.type != TokenType::kString) Fail(what);
  return Take().text;
}

int64_t Parser::ExpectInteger(const char* what, bool allowSign) {
  bool negative = false;
  // A sign is taken only when an integer follows it. "-9223372036854775808" parses because the
  // digits are read together with the sign. An out-of-range value fails at the digits, after the
  // sign has been taken.
  if (allowSign && (PeekOperator("-") || PeekOperator("+")) &&
      Peek(1).type == TokenType::kInteger) {
    negative = Take().text == "-";
  }
  const Token& t = Peek();
  if (t.type != TokenType::kInteger) Fail(what);
  // Parsed with the sign so that the most negative value fits.
  std::string digits = (negative ? "-" : "") + t.text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) Fail(what);
  Take();
  return value;
}

void Parser::SetKind(StatementType type) {
  kind_ = type;
}

void Parser::CheckHeight(uint32_t height) const {
  if (height > kMaxTreeHeight) {
    Fail("at most " + std::to_string(kMaxTreeHeight) + " levels of expression");
  }
}

// The height is one above the tallest child or subquery, so a leaf gets 1. It must be called after
// the children are attached, or their heights are not counted.
void Parser::Seal(Expression& node) const {
  uint32_t h = 0;
  node.ForEachChild([&h](const Expression& c) { h = std::max(h, c.height); });
  if (const QueryNode* q = node.Subquery()) h = std::max(h, q->height);
  node.height = h + 1;
  CheckHeight(node.height);
}

StatementPtr Parser::ParseStatement() {
  // Clearing the kind keeps the previous statement's name out of any error in this one.
  kind_.reset();
  const Token& t = Peek();
  if (IsKeyword(t, "SELECT")) return ParseSelectStatement();
  if (IsKeyword(t, "INSERT")) return ParseInsert();
  if (IsKeyword(t, "UPDATE")) return ParseUpdate();
  if (IsKeyword(t, "DELETE")) return ParseDelete();
  if (IsKeyword(t, "CREATE")) return ParseCreate();
  if (IsKeyword(t, "DROP")) return ParseDrop();
  if (IsKeyword(t, "ALTER")) return ParseAlterTable();
  if (IsKeyword(t, "EMPTY")) return ParseEmptyTable();
  if (IsKeyword(t, "RENAME")) return ParseRenameTable();
  if (IsKeyword(t, "OPTIMIZE")) return ParseMaintenance(StatementType::kOptimizeTable, true);
  if (IsKeyword(t, "EXPORT")) return ParseMaintenance(StatementType::kExportTable, true);
  if (IsKeyword(t, "IMPORT")) return ParseMaintenance(StatementType::kImportTable, true);
  if (IsKeyword(t, "VERIFY")) return ParseMaintenance(StatementType::kVerifyTable, true);
  if (IsKeyword(t, "REPAIR")) return ParseMaintenance(StatementType::kRepairTable, true);
  if (IsKeyword(t, "UPGRADE")) return ParseMaintenance(StatementType::kUpgradeTable, true);
  if (IsKeyword(t, "BACKUP")) return ParseMaintenance(StatementType::kBackup, false);
  if (IsKeyword(t, "RESTORE")) return ParseMaintenance(StatementType::kRestore, false);
  if (IsKeyword(t, "START") || IsKeyword(t, "COMMIT") || IsKeyword(t, "ROLLBACK")) {
    return ParseTransaction();
  }
  Fail("SQL statement keyword");
}

std::vector<StatementPtr> Parser::ParseScript() {
  std::vector<StatementPtr> out;
  for (;;) {
    // Empty statements are skipped, so ";;SELECT 1;" yields one statement. After each statement
    // the next token must be ";" or the end of the text.
    while (TakeOperator(";")) {
    }
    if (Peek().type == TokenType::kEnd) break;
    out.push_back(ParseStatement());
    if (!AtStatementEnd()) Fail("end of statement");
  }
  // Text that is empty or holds only semicolons reaches this point with no statements.
  if (out.empty()) throw ParseError("No SQL statement available", Peek().pos);
  return out;
}

StatementPtr Parser::ParseSingle() {
  std::vector<StatementPtr> all = ParseScript();
  if (all.size() > 1) {
    // Point at the second statement: one statement was asked for.
    throw ParseError("Expected end of text but instead found " +
                         std::string(StatementTypeName(all[1]->type)) + " in " +
                         StatementTypeName(all[0]->type) + " SQL statement",
                     all[1]->pos);
  }
  return std::move(all[0]);
}

// Each call lexes and parses with a fresh Parser, so no cursor, depth or kind carries over between
// calls.
std::vector<StatementPtr> ParseScript(std::string_view text) {
  return Parser(text).ParseScript();
}

StatementPtr ParseStatement(std::string_view text) {
  return Parser(text).ParseSingle();
}

}  // namespace kv::sql
