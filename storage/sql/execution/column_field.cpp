/*
 * Turns a parsed column definition into the field definition a table stores. FieldFromColumn
 * builds the field from the column's type, then fills NOT NULL, the DEFAULT/MINIMUM/MAXIMUM texts,
 * CHARCASE, COMPRESS and DESCRIPTION. ConstraintText turns each constraint expression into stored
 * text, and every non-empty result is then checked against the finished field with
 * ConstraintTextValid. Either check failing raises kInvalidConstraint naming the field and the
 * table.
 */
#include "storage/sql/execution/column_field.h"

#include "storage/engine/engine_error.h"
#include "storage/engine/table_spec.h"
#include "storage/format/record_codec.h"
#include "storage/sql/binder/binder.h"

namespace kv::sql {

namespace {

// DEFAULT, MINIMUM and MAXIMUM as the text a field definition stores:
// constants and the CURRENT_ functions only, as CREATE TABLE takes them.
std::string ConstraintText(const Expression& e, const std::string& field,
                           const std::string& table) {
  // NULL becomes the empty text, which FieldFromColumn treats as no constraint and does not
  // validate.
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
  // A function with no arguments (CURRENT_DATE and the like) is stored by its name.
  if (e.expressionClass == ExpressionClass::kFunction && e.Cast<FunctionExpression>().args.empty())
    return e.Cast<FunctionExpression>().name;
  // Only one minus is taken: DEFAULT -5 gives "-5", but -(-5) and -NULL reach the throw below.
  if (e.expressionClass == ExpressionClass::kUnary &&
      e.Cast<UnaryExpression>().op == UnaryOp::kNegate) {
    std::string inner = ConstraintText(*e.Cast<UnaryExpression>().operand, field, table);
    if (!inner.empty() && inner[0] != '-') return "-" + inner;
  }
  throw EngineError(err::kInvalidConstraint, {field, table});
}

}  // namespace

TFieldDefinition FieldFromColumn(const ColumnDefinition& c, const std::string& table) {
  TFieldDefinition f = MakeField(c.name.text, c.type.type, c.type.length, c.type.subType);
  // For a decimal the scale goes into Decimals and Length is 0; other types keep what MakeField
  // set from the length.
  if (c.type.type == ftDecimal) {
    f.Length = 0;
    f.Decimals = c.type.scale;
  }
  f.Required = c.notNull ? 1 : 0;
  if (c.defaultValue) f.Default = ConstraintText(*c.defaultValue, f.FieldName, table);
  if (c.minimum) f.Minimum = ConstraintText(*c.minimum, f.FieldName, table);
  if (c.maximum) f.Maximum = ConstraintText(*c.maximum, f.FieldName, table);
  // The checks run after all three texts are set, against the field's final type.
  for (const std::string* text : {&f.Default, &f.Minimum, &f.Maximum})
    if (!text->empty() && !ConstraintTextValid(f, *text))
      throw EngineError(err::kInvalidConstraint, {f.FieldName, table});
  if (c.charCase) f.CharCase = *c.charCase;
  if (c.compression) {
    // Checked before narrowing to uint8_t, where 300 would wrap to 44.
    if (*c.compression < 0 || *c.compression > 9) ThrowExecution("COMPRESS level must be 0 to 9");
    f.Compression = uint8_t(*c.compression);
  }
  if (c.description) f.Description = *c.description;
  return f;
}

}  // namespace kv::sql
