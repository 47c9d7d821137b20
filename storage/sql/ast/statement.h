// The base of every parsed statement, its kind, and the names statements
// carry. Nodes keep the source position of their first token so the binder
// can point its errors at the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/sql/token.h"

namespace kv::sql {

// The statement kinds the engine knows, in the order of TSQLStatementType.
enum class StatementType : uint8_t {
  kSelect,
  kInsert,
  kUpdate,
  kDelete,
  kCreateTable,
  kCreateIndex,
  kAlterTable,
  kEmptyTable,
  kOptimizeTable,
  kExportTable,
  kImportTable,
  kVerifyTable,
  kRepairTable,
  kUpgradeTable,
  kDropIndex,
  kDropTable,
  kRenameTable,
  kStartTransaction,
  kRollback,
  kCommit,
  kBackup,
  kRestore,
};

// "SELECT", "CREATE TABLE", ... as parse error texts name the statement.
const char* StatementTypeName(StatementType type);

// A table, column or index name as written (quotes removed).
struct Name {
  std::string text;
  SourcePos pos;
  bool empty() const { return text.empty(); }
};

// A name as SQL again: bare when it reads back as the same name, otherwise
// in double quotes with inner quotes doubled.
std::string QuoteName(const std::string& name);
// A string literal: single quotes, inner quotes doubled.
std::string QuoteString(const std::string& value);
// Whether a bare word has a fixed meaning where a name could stand, so that
// a column or alias of that name has to be quoted.
bool IsReservedWord(const std::string& word);

class Statement {
 public:
  Statement(StatementType type, SourcePos pos) : type(type), pos(pos) {}
  virtual ~Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The statement as SQL text that parses back to the same tree. Secrets in
  // it (ENCRYPTED WITH) are printed as given: do not log this text.
  virtual std::string ToSql() const = 0;

  template <class T>
  T& Cast() {
    return static_cast<T&>(*this);
  }
  template <class T>
  const T& Cast() const {
    return static_cast<const T&>(*this);
  }

  const StatementType type;
  const SourcePos pos;
};

using StatementPtr = std::unique_ptr<Statement>;

}  // namespace kv::sql
