// CREATE TABLE [IF NOT EXISTS] table (columns, [NOCASE] PRIMARY KEY (...)
// table options). Values stay as written; the binder checks them against
// the storage limits (length per type, page and block sizes, locale).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sql/ast/expression.h"

namespace kv::sql {

struct ColumnDefinition {
  Name name;
  DataType type;
  bool notNull = false;
  ExpressionPtr defaultValue;  // DEFAULT; null when none
  ExpressionPtr minimum;       // MINIMUM
  ExpressionPtr maximum;       // MAXIMUM
  std::optional<TFieldCharCase> charCase;
  std::optional<int64_t> compression;  // COMPRESS level of a BLOB column
  std::optional<std::string> description;

  std::string ToSql() const;
};

// Key compression of an index, in its stored codes.
enum KeyCompression : uint8_t {
  kCompressNone = 0,
  kCompressDupByte = 1,
  kCompressTrailByte = 2,
  kCompressFull = 3,
};

const char* KeyCompressionName(uint8_t compression);

struct PrimaryKeyClause {
  SourcePos pos;
  Name constraintName;  // CONSTRAINT name; empty when not given
  bool nocase = false;
  std::vector<Name> columns;
};

struct TextIndexOption {
  std::vector<Name> columns;
  std::optional<std::string> stopWords;
  std::optional<std::string> spaceChars;
  std::optional<std::string> includeChars;
};

struct TableOptions {
  std::optional<uint8_t> compression;  // of the primary key
  bool noKeyStats = false;
  std::optional<std::string> description;
  std::optional<int64_t> indexPageSize;
  std::optional<int64_t> blobBlockSize;
  std::optional<int64_t> localeCode;
  std::optional<std::string> localeName;
  // The table password. A secret: never log or show it.
  std::optional<std::string> encryptedWith;
  std::optional<int64_t> userMajorVersion;
  std::optional<int64_t> userMinorVersion;
  std::optional<int64_t> lastAutoInc;
  std::optional<TextIndexOption> textIndex;

  std::string ToSql() const;  // leading blank before each option given
};

class CreateTableStatement : public Statement {
 public:
  explicit CreateTableStatement(SourcePos pos) : Statement(StatementType::kCreateTable, pos) {}
  std::string ToSql() const override;

  bool ifNotExists = false;
  Name table;
  std::vector<ColumnDefinition> columns;
  std::optional<PrimaryKeyClause> primaryKey;
  TableOptions options;
};

// A name list as "(a, b)".
std::string NameListSql(const std::vector<Name>& names);

}  // namespace kv::sql
