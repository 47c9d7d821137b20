// The maintenance statements, each run by the maintenance layer:
//
//   VERIFY TABLE t [, t ...]
//   REPAIR TABLE t [, t ...] [FORCE INDEX REBUILD]
//   OPTIMIZE TABLE t [, t ...]
//   UPGRADE TABLE t [, t ...]
//   BACKUP DATABASE [name] AS|TO file [DESCRIPTION 'text'] [COMPRESSION level]
//          [TABLES t [, t ...]]
//   RESTORE DATABASE [name] FROM file [TABLES t [, t ...]]
//
// (file and table names as strings or names; the TABLES list may stand in
// parentheses.)
//
// What they report. The statement's text report (StatementResult::plan,
// TQuery::Plan) holds the log lines of VERIFY and REPAIR, table after
// table, exactly as the table's log event receives them; RowsAffected
// counts the findings (the lines between each run's start and completion
// lines), so 0 after VERIFY means every table is sound. A REPAIR that
// could not mend everything raises 11950 with the log in its text rather
// than report success. OPTIMIZE reports the rows the tables hold, UPGRADE
// the tables converted, BACKUP and RESTORE the tables copied.
//
// BACKUP without TABLES takes every table of the database; RESTORE
// without it every table in the file. A file name without a folder is
// placed in the database's folder.
#include <functional>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/format/win1252_case.h"
#include "storage/maintenance/database_backup.h"
#include "storage/maintenance/table_repairer.h"
#include "storage/maintenance/table_restructurer.h"
#include "storage/maintenance/table_upgrader.h"
#include "storage/maintenance/table_verifier.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

namespace {

// Walks the option tokens a maintenance statement kept.
class Options {
 public:
  Options(const MaintenanceStatement& s) : s_(s) {}

  bool AtEnd() const { return at_ >= s_.options.size(); }
  bool TakeWord(const char* word) {
    if (AtEnd()) return false;
    const Token& t = s_.options[at_];
    if (t.type != TokenType::kIdentifier || UpperText(t.text) != word) return false;
    ++at_;
    return true;
  }
  void ExpectWord(const char* word) {
    if (!TakeWord(word)) Fail(word);
  }
  // A file name, description or table name: a string, or a name.
  std::string TakeText(const char* what) {
    if (AtEnd()) Fail(what);
    const Token& t = s_.options[at_];
    if (t.type != TokenType::kString && t.type != TokenType::kIdentifier &&
        t.type != TokenType::kQuotedIdentifier)
      Fail(what);
    ++at_;
    return t.text;
  }
  int64_t TakeInteger(const char* what) {
    if (AtEnd() || s_.options[at_].type != TokenType::kInteger) Fail(what);
    return std::stoll(s_.options[at_++].text);
  }
  bool TakeOperator(const char* op) {
    if (AtEnd() || !s_.options[at_].IsOperator(op)) return false;
    ++at_;
    return true;
  }
  // Whether the next token is a name other than the given keywords.
  bool NextIsName(std::initializer_list<const char*> keywords) const {
    if (AtEnd()) return false;
    const Token& t = s_.options[at_];
    if (t.type == TokenType::kQuotedIdentifier) return true;
    if (t.type != TokenType::kIdentifier) return false;
    for (const char* k : keywords)
      if (UpperText(t.text) == k) return false;
    return true;
  }
  std::vector<std::string> TakeNameList() {
    bool parenthesised = TakeOperator("(");
    std::vector<std::string> names;
    do names.push_back(TakeText("table name"));
    while (TakeOperator(","));
    if (parenthesised && !TakeOperator(")")) Fail(")");
    return names;
  }
  void ExpectEnd() {
    if (!AtEnd()) Fail("end of statement");
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    std::string found = AtEnd() ? "the end of the statement" : s_.options[at_].raw;
    ThrowExecution("Expected " + expected + " but instead found " + found + " in " +
                   StatementTypeName(s_.type) + " statement");
  }

 private:
  const MaintenanceStatement& s_;
  size_t at_ = 0;
};

struct LogCollector {
  std::string text;
  int64_t findings = 0;
  size_t linesThisRun = 0;
  MaintenanceLog Sink() {
    return [this](const std::string& line) {
      text += line;
      text += '\n';
      // The first and last line of each run are its start and completion.
      if (linesThisRun++ > 0) ++findings;
    };
  }
  void EndRun() {
    if (linesThisRun > 0) --findings;  // the completion line
    linesThisRun = 0;
  }
};

void ForEachTable(Database& db, const MaintenanceStatement& s,
                  const std::function<void(Database&, const std::string&)>& fn) {
  for (const Name& n : s.tables) {
    ResolvedTable target = ResolveTable(db, n.text);
    if (!TableExists(target)) throw EngineError(err::kTableNotFound, {n.text});
    fn(*target.db, target.name);
  }
}

// BACKUP/RESTORE DATABASE [name]: the name, when given, must be this database.
void DatabaseClause(Database& db, Options& o, std::initializer_list<const char*> next) {
  o.ExpectWord("DATABASE");
  if (o.NextIsName(next)) {
    std::string name = o.TakeText("database name");
    if (UpperText(name) != UpperText(db.Name()))
      ThrowExecution("Database '" + name + "' is not the open database");
  }
}

StatementResult Backup(Database& db, const MaintenanceStatement& s, StatementResult out) {
  Options o(s);
  DatabaseClause(db, o, {"AS", "TO"});
  if (!o.TakeWord("AS")) o.ExpectWord("TO");
  std::string file = o.TakeText("backup file name");
  std::string description;
  int64_t compression = 0;
  std::vector<std::string> tables;
  while (!o.AtEnd()) {
    if (o.TakeWord("DESCRIPTION"))
      description = o.TakeText("description");
    else if (o.TakeWord("COMPRESSION")) {
      compression = o.TakeInteger("compression level");
      if (compression < 0 || compression > 9) ThrowExecution("COMPRESSION level must be 0 to 9");
    } else if (o.TakeWord("TABLES"))
      tables = o.TakeNameList();
    else
      o.Fail("DESCRIPTION, COMPRESSION or TABLES");
  }
  if (tables.empty()) tables = db.TableNames();
  BackupDatabase(db, file, tables, description, int(compression));
  out.rowsAffected = int64_t(tables.size());
  return out;
}

StatementResult Restore(Database& db, const MaintenanceStatement& s, StatementResult out) {
  Options o(s);
  DatabaseClause(db, o, {"FROM"});
  o.ExpectWord("FROM");
  std::string file = o.TakeText("backup file name");
  std::vector<std::string> tables;
  if (o.TakeWord("TABLES")) tables = o.TakeNameList();
  o.ExpectEnd();
  out.rowsAffected = int64_t(RestoreDatabase(db, file, tables).size());
  return out;
}

}  // namespace

StatementResult ExecuteMaintenance(Database& db, const MaintenanceStatement& s) {
  StatementResult out;
  out.type = s.type;
  switch (s.type) {
    case StatementType::kVerifyTable: {
      Options(s).ExpectEnd();
      LogCollector log;
      ForEachTable(db, s, [&](Database& d, const std::string& t) {
        VerifyTable(d, t, {}, log.Sink());
        log.EndRun();
      });
      out.plan = log.text;
      out.rowsAffected = log.findings;
      return out;
    }
    case StatementType::kRepairTable: {
      Options o(s);
      bool force = false;
      if (o.TakeWord("FORCE")) {
        o.ExpectWord("INDEX");
        o.ExpectWord("REBUILD");
        force = true;
      }
      o.ExpectEnd();
      LogCollector log;
      ForEachTable(db, s, [&](Database& d, const std::string& t) {
        bool sound = RepairTable(d, t, force, {}, log.Sink());
        log.EndRun();
        if (!sound)
          ThrowExecution("The table '" + t + "' could not be repaired completely\n" + log.text);
      });
      out.plan = log.text;
      out.rowsAffected = log.findings;
      return out;
    }
    case StatementType::kOptimizeTable:
      Options(s).ExpectEnd();
      ForEachTable(db, s, [&](Database& d, const std::string& t) {
        OptimizeTable(d, t);
        out.rowsAffected += d.OpenTable(t, true)->RecordCount();
      });
      return out;
    case StatementType::kUpgradeTable:
      Options(s).ExpectEnd();
      ForEachTable(db, s, [&](Database& d, const std::string& t) {
        if (UpgradeTable(d, t, {})) ++out.rowsAffected;
      });
      return out;
    case StatementType::kBackup:
      return Backup(db, s, std::move(out));
    case StatementType::kRestore:
      return Restore(db, s, std::move(out));
    default:
      ThrowExecution(std::string(StatementTypeName(s.type)) + " statements are not supported");
  }
}

}  // namespace kv::sql
