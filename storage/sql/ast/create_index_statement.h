// CREATE [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table
// (column [ASC | DESC], ...) [COMPRESS ...] [NOKEYSTATS]
#pragma once

#include <optional>
#include <vector>

#include "storage/sql/ast/create_table_statement.h"

namespace kv::sql {

struct IndexColumn {
  Name name;
  bool descending = false;
};

class CreateIndexStatement : public Statement {
 public:
  explicit CreateIndexStatement(SourcePos pos) : Statement(StatementType::kCreateIndex, pos) {}
  std::string ToSql() const override;

  bool unique = false;
  bool nocase = false;
  bool ifNotExists = false;
  Name index;
  Name table;
  std::vector<IndexColumn> columns;
  std::optional<uint8_t> compression;  // KeyCompression
  bool noKeyStats = false;
};

}  // namespace kv::sql
