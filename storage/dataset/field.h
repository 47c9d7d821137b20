// Typed access to one field of a dataset's current record. Values are
// converted the way the program expects: any field reads as text, numbers
// read as each other, dates and times as milliseconds since 0001-01-01.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/format/field_definition.h"

namespace kv {

class TDataSet;

class TField {
 public:
  TField(TDataSet* owner, int index) : owner_(owner), index_(index) {}

  const TFieldDefinition& Definition() const;
  const std::string& FieldName() const { return Definition().FieldName; }
  int Index() const { return index_; }
  uint8_t DataType() const { return Definition().DataType; }

  bool IsNull() const;
  void Clear();

  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  // DATE, TIME and TIMESTAMP as milliseconds (day number x 86400000 + ms).
  double AsDateTime() const;
  bool AsBoolean() const;
  std::vector<uint8_t> AsBytes() const;

  void SetAsString(const std::string& v);
  void SetAsInteger(int32_t v) { SetAsLargeInt(v); }
  void SetAsLargeInt(int64_t v);
  void SetAsFloat(double v);
  void SetAsDateTime(double msTotal);
  void SetAsBoolean(bool v) { SetAsLargeInt(v ? 1 : 0); }
  void SetAsBytes(std::vector<uint8_t> v);

 private:
  void CheckWritable() const;
  TDataSet* owner_;
  int index_;
};

}  // namespace kv
