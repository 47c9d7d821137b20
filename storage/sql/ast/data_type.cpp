/*
 * Maps the dialect's type words to storage type codes and back again. FindDataTypeName upper-cases
 * a word and scans a fixed table in which each name gives a field type, a sub-type and the kind of
 * arguments that follow it. Several spellings share the same codes. DataType::ToSql goes the other
 * way and picks one spelling per type and sub-type, so printed text can use a different word than
 * the source did.
 */
#include "storage/sql/ast/data_type.h"

#include "storage/format/win1252_case.h"

namespace kv::sql {

namespace {

// The scan follows array order and stops at the first match. Synonym pairs such as INT/INTEGER,
// BINARY/BYTES and LONGVARCHAR/MEMO map to the same codes, so each pair prints back under a single
// name.
constexpr DataTypeName kTypeNames[] = {
    {"SMALLINT", ftSmallInt, fstNone, TypeArgs::kNone},
    {"WORD", ftWord, fstNone, TypeArgs::kNone},
    {"INTEGER", ftInteger, fstNone, TypeArgs::kNone},
    {"INT", ftInteger, fstNone, TypeArgs::kNone},
    {"LARGEINT", ftLargeInt, fstNone, TypeArgs::kNone},
    {"AUTOINC", ftInteger, fstAutoInc, TypeArgs::kNone},
    {"IDENTITY", ftInteger, fstAutoInc, TypeArgs::kNone},
    {"DECIMAL", ftDecimal, fstNone, TypeArgs::kPrecisionScale},
    {"NUMERIC", ftDecimal, fstNone, TypeArgs::kPrecisionScale},
    {"FLOAT", ftFloat, fstNone, TypeArgs::kNone},
    {"MONEY", ftFloat, fstMoney, TypeArgs::kNone},
    {"CHAR", ftString, fstFixedChar, TypeArgs::kLength},
    {"CHARACTER", ftString, fstFixedChar, TypeArgs::kLength},
    {"VARCHAR", ftString, fstNone, TypeArgs::kLength},
    {"WIDECHAR", ftString, fstWideChar, TypeArgs::kLength},
    {"GUID", ftString, fstGuid, TypeArgs::kNone},
    {"BYTES", ftBytes, fstNone, TypeArgs::kLength},
    {"BINARY", ftBytes, fstNone, TypeArgs::kLength},
    {"VARBYTES", ftVarBytes, fstNone, TypeArgs::kLength},
    {"VARBINARY", ftVarBytes, fstNone, TypeArgs::kLength},
    {"DATE", ftDate, fstNone, TypeArgs::kNone},
    {"TIME", ftTime, fstNone, TypeArgs::kNone},
    {"TIMESTAMP", ftTimestamp, fstNone, TypeArgs::kNone},
    {"BOOLEAN", ftBoolean, fstNone, TypeArgs::kNone},
    {"BOOL", ftBoolean, fstNone, TypeArgs::kNone},
    {"BIT", ftBoolean, fstNone, TypeArgs::kNone},
    {"BLOB", ftBlob, fstNone, TypeArgs::kNone},
    {"LONGVARBINARY", ftBlob, fstNone, TypeArgs::kNone},
    {"MEMO", ftBlob, fstMemo, TypeArgs::kNone},
    {"LONGVARCHAR", ftBlob, fstMemo, TypeArgs::kNone},
    {"GRAPHIC", ftBlob, fstGraphic, TypeArgs::kNone},
};

}  // namespace

const DataTypeName* FindDataTypeName(std::string_view word) {
  // The comparison uses the upper-cased copy, so "varchar" and "VarChar" both find the VARCHAR
  // entry.
  std::string upper = UpperText(word);
  for (const DataTypeName& t : kTypeNames) {
    if (upper == t.name) return &t;
  }
  return nullptr;
}

std::string DataType::ToSql() const {
  // This is built up front even though only the sized types use it. For example, length 10 gives
  // "(10)".
  auto n = "(" + std::to_string(length) + ")";
  switch (type) {
    case ftString:
      if (subType == fstFixedChar) return "CHAR" + n;
      if (subType == fstWideChar) return "WIDECHAR" + n;
      // GUID prints with no length, since its length comes from the type itself rather than from
      // the text.
      if (subType == fstGuid) return "GUID";
      return "VARCHAR" + n;
    case ftDate:
      return "DATE";
    case ftBlob:
      if (subType == fstMemo) return "MEMO";
      if (subType == fstGraphic) return "GRAPHIC";
      return "BLOB";
    case ftBoolean:
      return "BOOLEAN";
    case ftSmallInt:
      return "SMALLINT";
    case ftInteger:
      // AUTOINC and IDENTITY parse to the same pair, so IDENTITY prints as AUTOINC.
      return subType == fstAutoInc ? "AUTOINC" : "INTEGER";
    case ftFloat:
      return subType == fstMoney ? "MONEY" : "FLOAT";
    case ftDecimal:
      // For example, precision 10 and scale 2 give DECIMAL(10,2). Both numbers print even when
      // they are 0.
      return "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    case ftBytes:
      return "BYTES" + n;
    case ftTime:
      return "TIME";
    case ftTimestamp:
      return "TIMESTAMP";
    case ftWord:
      return "WORD";
    case ftVarBytes:
      return "VARBYTES" + n;
    case ftLargeInt:
      return "LARGEINT";
  }
  // Reached only for a type code that none of the cases above handle.
  return "UNKNOWN";
}

}  // namespace kv::sql
