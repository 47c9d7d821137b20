// Recursive-descent parser of the SQL dialect: text in, statement trees out.
// Nothing is looked up here; the binder resolves names and types later.
//
// Outside text drives this parser, so it bounds its own recursion and the
// height of the trees it builds, and reports anything deeper as a parse
// error instead of running out of stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sql/ast/alter_table_statement.h"
#include "storage/sql/ast/create_index_statement.h"
#include "storage/sql/ast/create_table_statement.h"
#include "storage/sql/ast/delete_statement.h"
#include "storage/sql/ast/drop_statement.h"
#include "storage/sql/ast/expression.h"
#include "storage/sql/ast/insert_statement.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/ast/transaction_statement.h"
#include "storage/sql/ast/update_statement.h"
#include "storage/sql/parse_error.h"
#include "storage/sql/token.h"

namespace kv::sql {

// Nested parentheses, sub-selects, NOT and signs the parser follows.
constexpr uint32_t kMaxParseDepth = 128;
// Levels of any one statement tree (see Expression::height).
constexpr uint32_t kMaxTreeHeight = 512;

class Parser {
 public:
  explicit Parser(std::string_view text);

  // Every statement of the text, in order; empty statements between ";" are
  // skipped. Raises "No SQL statement available" when there is none.
  std::vector<StatementPtr> ParseScript();
  // Exactly one statement, optionally ended by ";".
  StatementPtr ParseSingle();

 private:
  friend class DepthGuard;

  // --- tokens (parser.cpp)
  const Token& Peek(size_t ahead = 0) const;
  Token Take();
  bool IsKeyword(const Token& t, const char* word) const;
  bool PeekKeyword(const char* word, size_t ahead = 0) const;
  bool TakeKeyword(const char* word);
  void ExpectKeyword(const char* word);
  bool PeekOperator(const char* op, size_t ahead = 0) const;
  bool TakeOperator(const char* op);
  void ExpectOperator(const char* op);
  bool AtStatementEnd() const;
  [[noreturn]] void Fail(const std::string& expected) const;
  bool PeekName(size_t ahead = 0) const;
  Name ExpectName(const char* what);
  std::vector<Name> ExpectNameList(const char* what);  // "(a, b)"
  std::string ExpectString(const char* what);
  int64_t ExpectInteger(const char* what, bool allowSign = false);
  void SetKind(StatementType type);
  // Sets the node's height from its children and checks the bound.
  void Seal(Expression& node) const;
  void CheckHeight(uint32_t height) const;

  StatementPtr ParseStatement();

  // --- expressions (parse_expression.cpp)
  ExpressionPtr ParseExpression();
  ExpressionPtr ParseOr();
  ExpressionPtr ParseAnd();
  ExpressionPtr ParseNot();
  ExpressionPtr ParsePredicate();
  ExpressionPtr ParseAdditive();
  ExpressionPtr ParseMultiplicative();
  ExpressionPtr ParseUnary();
  ExpressionPtr ParsePrimary();
  ExpressionPtr ParseNumber();
  ExpressionPtr ParseColumnRef();
  ExpressionPtr ParseCase();
  ExpressionPtr ParseFunction();
  ExpressionPtr ParseSpecialFunction(const std::string& name, SourcePos pos);
  DataType ParseDataType();

  // --- SELECT (parse_select.cpp)
  StatementPtr ParseSelectStatement();
  QueryNodePtr ParseQuery();  // a SELECT chain joined by UNION / INTERSECT / EXCEPT
  std::unique_ptr<SelectNode> ParseSelectNode();
  TableRef ParseTableRef();
  QueryNodePtr ParseParenthesizedQuery();  // "(SELECT ...)"

  // --- the other statements (parse_<statement>.cpp)
  StatementPtr ParseInsert();
  StatementPtr ParseUpdate();
  StatementPtr ParseDelete();
  StatementPtr ParseCreate();
  StatementPtr ParseCreateTable(SourcePos pos);
  ColumnDefinition ParseColumnDefinition();
  void ParseTableOptions(TableOptions& options);
  uint8_t ParseKeyCompression();
  StatementPtr ParseCreateIndex(SourcePos pos, bool unique, bool nocase);
  StatementPtr ParseDrop();
  StatementPtr ParseAlterTable();
  StatementPtr ParseEmptyTable();
  StatementPtr ParseRenameTable();
  StatementPtr ParseMaintenance(StatementType type, bool namesTables);
  StatementPtr ParseTransaction();

  std::vector<Token> tokens_;
  size_t at_ = 0;
  std::optional<StatementType> kind_;  // the statement being parsed, once known
  uint32_t depth_ = 0;
};

// Counts one level of parser recursion for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p);
  ~DepthGuard() { --parser_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Parser& parser_;
};

// Parses a whole text (see Parser::ParseScript / ParseSingle).
std::vector<StatementPtr> ParseScript(std::string_view text);
StatementPtr ParseStatement(std::string_view text);

}  // namespace kv::sql
