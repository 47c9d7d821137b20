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
#include "storage/sql/execution/executor.h"

namespace kv::sql {

namespace {

// DEFAULT, MINIMUM and MAXIMUM as the text a field definition stores:
// constants and the CURRENT_ functions only, as CREATE TABLE takes them.
std::string ConstraintText(const Expression& e, const std::string& field,
                           const std::string& table) {
  if (e.expressionClass == ExpressionClass::kConstant) {
    const auto& c = e.Cast<ConstantExpression>();
    switch (c.type) {
      case ConstantType::kNull:
        return "";
      case ConstantType::kBoolean:
        return c.boolValue ? "TRUE" : "FALSE";
      case ConstantType::kInteger:
        return std::to_string(c.intValue);
      case ConstantType::kFloat:
      case ConstantType::kString:
        return c.text;
    }
  }
  if (e.expressionClass == ExpressionClass::kFunction && e.Cast<FunctionExpression>().args.empty())
    return e.Cast<FunctionExpression>().name;
  if (e.expressionClass == ExpressionClass::kUnary &&
      e.Cast<UnaryExpression>().op == UnaryOp::kNegate) {
    std::string inner = ConstraintText(*e.Cast<UnaryExpression>().operand, field, table);
    if (!inner.empty() && inner[0] != '-') return "-" + inner;
  }
  throw EngineError(err::kInvalidConstraint, {field, table});
}

TFieldDefinition FieldFrom(const ColumnDefinition& c, const std::string& table) {
  TFieldDefinition f = MakeField(c.name.text, c.type.type, c.type.length, c.type.subType);
  if (c.type.type == ftDecimal) {
    f.Length = 0;
    f.Decimals = c.type.scale;
  }
  f.Required = c.notNull ? 1 : 0;
  if (c.defaultValue) f.Default = ConstraintText(*c.defaultValue, f.FieldName, table);
  if (c.minimum) f.Minimum = ConstraintText(*c.minimum, f.FieldName, table);
  if (c.maximum) f.Maximum = ConstraintText(*c.maximum, f.FieldName, table);
  for (const std::string* text : {&f.Default, &f.Minimum, &f.Maximum})
    if (!text->empty() && !ConstraintTextValid(f, *text))
      throw EngineError(err::kInvalidConstraint, {f.FieldName, table});
  if (c.charCase) f.CharCase = *c.charCase;
  if (c.compression) {
    if (*c.compression < 0 || *c.compression > 9) ThrowExecution("COMPRESS level must be 0 to 9");
    f.Compression = uint8_t(*c.compression);
  }
  if (c.description) f.Description = *c.description;
  return f;
}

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
        TFieldDefinition f = FieldFrom(c.definition, s.table.text);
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
        TFieldDefinition f = FieldFrom(c.definition, s.table.text);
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
