// Statements on whole tables besides create, alter and drop: EMPTY TABLE and
// RENAME TABLE in full; OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE,
// BACKUP and RESTORE by kind and table names, with the rest of their text
// kept as tokens for the maintenance layer.
#pragma once

#include <string>
#include <vector>

#include "storage/sql/ast/statement.h"

namespace kv::sql {

class EmptyTableStatement : public Statement {
 public:
  explicit EmptyTableStatement(SourcePos pos) : Statement(StatementType::kEmptyTable, pos) {}
  std::string ToSql() const override { return "EMPTY TABLE " + QuoteName(table.text); }

  Name table;
};

class RenameTableStatement : public Statement {
 public:
  explicit RenameTableStatement(SourcePos pos) : Statement(StatementType::kRenameTable, pos) {}
  std::string ToSql() const override {
    return "RENAME TABLE " + QuoteName(table.text) + " TO " + QuoteName(newName.text);
  }

  Name table;
  Name newName;
};

class MaintenanceStatement : public Statement {
 public:
  MaintenanceStatement(StatementType type, SourcePos pos) : Statement(type, pos) {}
  std::string ToSql() const override;

  // The tables named after "<kind> TABLE"; empty for BACKUP and RESTORE.
  std::vector<Name> tables;
  // Everything after the kind and table names, as written token by token.
  std::vector<Token> options;
};

}  // namespace kv::sql
