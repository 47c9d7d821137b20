// Helpers shared by the index tests: table fields laid out as the data file
// lays them out, records built field by field, index definitions.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/engine/file_system.h"
#include "storage/format/byte_io.h"
#include "storage/format/field_definition.h"
#include "storage/format/index_definition.h"
#include "test_dir.h"

namespace kvtest {

// Fills in name, type, subtype and length, and derives DataSize from them with ComputeDataSize.
// FieldNum and Offset are not set here; LayFields assigns them.
inline kv::TFieldDefinition FieldOf(const std::string& name, uint8_t type, uint16_t length = 0,
                                    uint8_t subType = 0) {
  kv::TFieldDefinition f;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.Length = length;
  f.DataSize = kv::ComputeDataSize(type, subType, length);
  return f;
}

// Numbers the fields from 1 and gives each its record offset from 25 on.
inline std::vector<kv::TFieldDefinition> LayFields(std::vector<kv::TFieldDefinition> fields) {
  // Each field takes a one-byte null flag followed by DataSize data bytes, so the next offset
  // moves on by DataSize + 1. For example, a first field of DataSize 4 sits at 25 and the next one
  // at 30.
  uint16_t offset = kv::kRecordFieldsOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = uint16_t(i + 1);
    fields[i].Offset = offset;
    offset = uint16_t(offset + fields[i].DataSize + 1);
  }
  return fields;
}

inline size_t RecordLengthOf(const std::vector<kv::TFieldDefinition>& fields) {
  const auto& last = fields.back();
  // Takes the end of the last field and rounds it up to a multiple of 8. A last field at Offset 30
  // with DataSize 8 ends at 39, which gives 40. Needs at least one field.
  return (size_t(last.Offset) + last.DataSize + 1 + 7) / 8 * 8;
}

// A record buffer with every field null.
class Rec {
 public:
  // The buffer is zero-filled, so every null flag starts at 0. The fields must already carry the
  // offsets that LayFields gives them.
  explicit Rec(const std::vector<kv::TFieldDefinition>& fields)
      : fields_(fields), bytes_(RecordLengthOf(fields), 0) {}
  Rec& Id(int32_t id) {
    kv::PutI32(bytes_.data() + 5, id);
    return *this;
  }
  // Field numbers are 1-based. Sets the field's flag byte to 1 and copies n bytes after it; any
  // data bytes past n keep what they held.
  Rec& Raw(int field, const void* value, size_t n) {
    const auto& f = fields_[size_t(field - 1)];
    bytes_[f.Offset] = 1;
    std::memcpy(bytes_.data() + f.Offset + 1, value, n);
    return *this;
  }
  Rec& Int(int field, int32_t v) {
    uint8_t b[4];
    kv::PutI32(b, v);
    return Raw(field, b, 4);
  }
  Rec& Double(int field, double v) {
    uint8_t b[8];
    kv::PutF64(b, v);
    return Raw(field, b, 8);
  }
  Rec& Str(int field, const std::string& s) {
    const auto& f = fields_[size_t(field - 1)];
    // Clears the whole data area first, so a shorter string is zero-padded instead of keeping the
    // tail of an earlier value. An empty string leaves the field null.
    std::memset(bytes_.data() + f.Offset + 1, 0, f.DataSize);
    if (s.empty()) {
      bytes_[f.Offset] = 0;
      return *this;
    }
    return Raw(field, s.data(), s.size());
  }
  Rec& Null(int field) {
    const auto& f = fields_[size_t(field - 1)];
    // Clears the flag byte and all DataSize data bytes together.
    std::memset(bytes_.data() + f.Offset, 0, f.DataSize + 1u);
    return *this;
  }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<kv::TFieldDefinition> fields_;
  std::vector<uint8_t> bytes_;
};

struct IndexOptions {
  bool unique = false;
  uint8_t compression = kv::icNone;
  bool noCase = false;
  bool noStatistics = false;
  std::vector<bool> descending = {};
};

inline kv::TIndexDefinition IndexDef(const std::string& name,
                                     const std::vector<uint16_t>& fieldNums,
                                     const IndexOptions& o = {}) {
  kv::TIndexDefinition d;
  d.IndexName = name;
  d.KeyUnique = o.unique;
  d.KeyCompressionType = o.compression;
  d.KeyCaseInsensitive = o.noCase;
  d.NoKeyStatistics = o.noStatistics;
  d.KeyFieldCount = uint8_t(fieldNums.size());
  for (size_t i = 0; i < fieldNums.size(); ++i) {
    d.KeyFields[i] = fieldNums[i];
    // If descending is shorter than fieldNums, the remaining key fields stay ascending: with three
    // fields, {false, true} makes only the second one descending.
    d.KeyDescendingFields[i] = i < o.descending.size() && o.descending[i];
  }
  return d;
}

inline std::unique_ptr<kv::File> NewFile(const TestDir& dir, const std::string& name) {
  return kv::Env::Default()->Open(dir.File(name), kv::OpenMode::kCreateNew);
}

inline std::unique_ptr<kv::File> OpenFile(const TestDir& dir, const std::string& name) {
  return kv::Env::Default()->Open(dir.File(name), kv::OpenMode::kReadWrite);
}

// Reads hex digits in pairs and skips every other character, so "0a ff" gives {0x0a, 0xff}. A lone
// last digit is dropped, so "abc" gives {0xab}.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(uint8_t(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace kvtest
