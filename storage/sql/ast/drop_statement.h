// DROP TABLE [IF EXISTS] table, and DROP INDEX [IF EXISTS] table.index (also
// written index ON table).
#pragma once

#include "storage/sql/ast/statement.h"

namespace kv::sql {

class DropTableStatement : public Statement {
 public:
  explicit DropTableStatement(SourcePos pos) : Statement(StatementType::kDropTable, pos) {}
  std::string ToSql() const override {
    return std::string("DROP TABLE ") + (ifExists ? "IF EXISTS " : "") + QuoteName(table.text);
  }

  bool ifExists = false;
  Name table;
};

class DropIndexStatement : public Statement {
 public:
  explicit DropIndexStatement(SourcePos pos) : Statement(StatementType::kDropIndex, pos) {}
  std::string ToSql() const override {
    return std::string("DROP INDEX ") + (ifExists ? "IF EXISTS " : "") + QuoteName(table.text) +
           "." + QuoteName(index.text);
  }

  bool ifExists = false;
  Name table;
  Name index;
};

}  // namespace kv::sql
