/*
 * Names statement kinds and turns names and string values back into SQL text. QuoteName leaves a
 * name bare only when it lexes as one identifier that is not in the reserved list, so a printed
 * statement parses back to the same name; otherwise it double-quotes the name. QuoteString does
 * the same for string literals, using single quotes.
 */
#include "storage/sql/ast/statement.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "storage/format/win1252_case.h"
#include "storage/sql/lexer.h"

namespace kv::sql {

// Each enum value maps to the words its statement starts with; the empty string after the switch
// is reached only for a value outside the enum.
const char* StatementTypeName(StatementType type) {
  switch (type) {
    case StatementType::kSelect:
      return "SELECT";
    case StatementType::kInsert:
      return "INSERT";
    case StatementType::kUpdate:
      return "UPDATE";
    case StatementType::kDelete:
      return "DELETE";
    case StatementType::kCreateTable:
      return "CREATE TABLE";
    case StatementType::kCreateIndex:
      return "CREATE INDEX";
    case StatementType::kAlterTable:
      return "ALTER TABLE";
    case StatementType::kEmptyTable:
      return "EMPTY TABLE";
    case StatementType::kOptimizeTable:
      return "OPTIMIZE TABLE";
    case StatementType::kExportTable:
      return "EXPORT TABLE";
    case StatementType::kImportTable:
      return "IMPORT TABLE";
    case StatementType::kVerifyTable:
      return "VERIFY TABLE";
    case StatementType::kRepairTable:
      return "REPAIR TABLE";
    case StatementType::kUpgradeTable:
      return "UPGRADE TABLE";
    case StatementType::kDropIndex:
      return "DROP INDEX";
    case StatementType::kDropTable:
      return "DROP TABLE";
    case StatementType::kRenameTable:
      return "RENAME TABLE";
    case StatementType::kStartTransaction:
      return "START TRANSACTION";
    case StatementType::kRollback:
      return "ROLLBACK";
    case StatementType::kCommit:
      return "COMMIT";
    case StatementType::kBackup:
      return "BACKUP";
    case StatementType::kRestore:
      return "RESTORE";
  }
  return "";
}

namespace {

// Words that end or join clauses, or stand for a value, wherever a name could
// also stand. Kept short on purpose: the program's tables use words such as
// key, section, text, value and type as plain column names.
constexpr std::string_view kReserved[] = {
    "ALL",          "AND",
    "AS",           "ASC",
    "ASCENDING",    "BETWEEN",
    "BY",           "CASE",
    "CONSTRAINT",   "CROSS",
    "CURRENT_DATE", "CURRENT_GUID",
    "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "DELETE",       "DESC",
    "DESCENDING",   "DISTINCT",
    "ELSE",         "END",
    "ESCAPE",       "EXCEPT",
    "EXISTS",       "FALSE",
    "FOR",          "FROM",
    "FULL",         "GROUP",
    "HAVING",       "IN",
    "INNER",        "INSERT",
    "INTERSECT",    "INTO",
    "IS",           "JOIN",
    "LEFT",         "LIKE",
    "MOD",          "NOCASE",
    "NOT",          "NULL",
    "ON",           "OR",
    "ORDER",        "OUTER",
    "PRIMARY",      "RIGHT",
    "SELECT",       "SET",
    "THEN",         "TOP",
    "TRUE",         "UNION",
    "UPDATE",       "VALUES",
    "WHEN",         "WHERE",
    "WITH",
};

}  // namespace

// Compares the upper-cased word against the list, so "select", "Select" and "SELECT" are all
// reserved.
bool IsReservedWord(const std::string& word) {
  std::string upper = UpperText(word);
  return std::find(std::begin(kReserved), std::end(kReserved), upper) != std::end(kReserved);
}

std::string QuoteName(const std::string& name) {
  // A name stays bare only if it is non-empty, starts with an identifier-start character, has only
  // identifier characters and is not reserved; e.g. Street_nr stays bare while order is quoted,
  // and an empty name prints as two double quotes.
  bool bare = !name.empty() && IsIdentifierStart(static_cast<unsigned char>(name[0])) &&
              std::all_of(name.begin(), name.end(),
                          [](char c) { return IsIdentifierPart(static_cast<unsigned char>(c)); }) &&
              !IsReservedWord(name);
  if (bare) return name;
  std::string out = "\"";
  // Each double quote inside is doubled, e.g. a"b becomes "a""b".
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string QuoteString(const std::string& value) {
  std::string out = "'";
  // Each single quote is doubled, e.g. it's becomes 'it''s'; an empty value gives ''.
  for (char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace kv::sql
