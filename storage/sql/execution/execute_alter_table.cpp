// ALTER TABLE table ADD | DROP | REDEFINE ..., run as one restructure of the
// table (storage/maintenance/table_restructurer.h): the clauses change the
// table's current definition in order, then every row is rewritten once.
// A REDEFINE that renames a column carries its values over and renames it
// in the indexes that use it. The table's password, indexes and options
// stay as they are.
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/maintenance/table_restructurer.h"
#include "storage/sql/ast/alter_table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/column_field.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

namespace {

int FindField(const TableSpec& spec, const std::string& name) {
  for (size_t i = 0; i < spec.fields.size(); ++i)
    if (UpperText(spec.fields[i].FieldName) == UpperText(name)) return int(i);
  return -1;
}

// AT n counts from 1; without it a column goes to the end (ADD) or stays
// where it was (REDEFINE).
size_t Position(const AlterClause& c, size_t otherwise, size_t fieldCount) {
  if (!c.position) return otherwise;
  if (*c.position < 1 || uint64_t(*c.position) > fieldCount + 1)
    ThrowExecution("Invalid position " + std::to_string(*c.position) + " for the column " +
                   c.definition.name.text);
  return size_t(*c.position - 1);
}

void RenameInIndex(IndexSpec& index, const std::string& from, const std::string& to) {
  for (auto& f : index.fields)
    if (UpperText(f) == UpperText(from)) f = to;
}

}  // namespace

StatementResult ExecuteAlterTable(Database& db, const AlterTableStatement& s) {
  StatementResult out;
  out.type = StatementType::kAlterTable;
  ResolvedTable target = ResolveTable(db, s.table.text);
  if (!TableExists(target)) throw EngineError(err::kTableNotFound, {s.table.text});
  TableSpec spec = ReadTableSpec(*target.db, target.name);
  AlterOptions options;
  for (const AlterClause& c : s.clauses) {
    switch (c.action) {
      case AlterAction::kAdd: {
        TFieldDefinition f = FieldFromColumn(c.definition, s.table.text);
        if (FindField(spec, f.FieldName) >= 0)
          throw EngineError(err::kInvalidFieldName, {f.FieldName, s.table.text});
        size_t at = Position(c, spec.fields.size(), spec.fields.size());
        spec.fields.insert(spec.fields.begin() + long(at), f);
        // An added column starts empty, even when a column of its name was
        // dropped earlier in the statement.
        options.renamedFields[f.FieldName] = "";
        break;
      }
      case AlterAction::kDrop: {
        int i = FindField(spec, c.column.text);
        if (i < 0) throw EngineError(err::kFieldNotFound, {c.column.text});
        spec.fields.erase(spec.fields.begin() + i);
        break;
      }
      case AlterAction::kRedefine: {
        int i = FindField(spec, c.column.text);
        if (i < 0) throw EngineError(err::kFieldNotFound, {c.column.text});
        const std::string oldName = spec.fields[size_t(i)].FieldName;
        TFieldDefinition f = FieldFromColumn(c.definition, s.table.text);
        int clash = FindField(spec, f.FieldName);
        if (clash >= 0 && clash != i)
          throw EngineError(err::kInvalidFieldName, {f.FieldName, s.table.text});
        spec.fields.erase(spec.fields.begin() + i);
        size_t at = Position(c, size_t(i), spec.fields.size());
        spec.fields.insert(spec.fields.begin() + long(at), f);
        // The values come from wherever the column's values came from so far.
        std::string source = oldName;
        for (auto it = options.renamedFields.begin(); it != options.renamedFields.end(); ++it)
          if (UpperText(it->first) == UpperText(oldName)) {
            source = it->second;
            options.renamedFields.erase(it);
            break;
          }
        options.renamedFields[f.FieldName] = source;
        RenameInIndex(spec.primary, oldName, f.FieldName);
        for (auto& index : spec.indexes) RenameInIndex(index, oldName, f.FieldName);
        break;
      }
    }
  }
  spec.lastAutoInc = kKeepLastAutoInc;
  RestructureTable(*target.db, target.name, spec, options);
  return out;
}

}  // namespace kv::sql
