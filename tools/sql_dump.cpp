/*
 * Writes a table back out as SQL text in the engine's own dialect. CreateTableSql reads the field
 * list and index definitions of a SharedTable. InsertStatements walks a TDataSet from its first
 * record to Eof, so it leaves the dataset at its end. Both skip hidden fields, and every quoted
 * value goes through SqlStringLiteral, which splits control bytes out as #n parts and joins the
 * pieces with JoinBalanced.
 */
#include "tools/sql_dump.h"

#include <vector>

#include "storage/dataset/dataset.h"
#include "storage/engine/shared_table.h"
#include "storage/format/record_codec.h"
#include "storage/sql/ast/statement.h"

namespace kv::tools {

std::string CreateTableSql(SharedTable& s, const std::string& name) {
  std::string out = "CREATE TABLE " + sql::QuoteName(name) + " (\n";
  // Each column line ends with a comma even when it is the last field, because the PRIMARY KEY
  // line always follows it.
  for (auto& f : s.Data().Fields()) {
    if (f.Hidden) continue;
    out += "  " + sql::QuoteName(f.FieldName) + " " + SqlTypeName(f);
    if (f.Required) out += " NOT NULL";
    out += ",\n";
  }
  IndexFile& ix = s.Index();
  // Key fields are numbered from 1 into the data fields, hidden ones included; kRecordIdFieldNum
  // stands for the record ID and is written as the bare name RecordID.
  auto fieldList = [&](int slot) {
    const auto& d = ix.Definition(slot);
    std::string list;
    for (int i = 0; i < d.KeyFieldCount; ++i) {
      uint16_t num = d.KeyFields[size_t(i)];
      if (i) list += ", ";
      list += num == kRecordIdFieldNum ? std::string("RecordID")
                                       : sql::QuoteName(s.Data().Fields()[num - 1u].FieldName);
      if (d.KeyDescendingFields[size_t(i)]) list += " DESC";
    }
    return list;
  };
  // Slot 0 of the index file is the primary key, and NOCASE is one flag for the whole index
  // definition.
  out += std::string("  ") + (ix.Definition(0).KeyCaseInsensitive ? "NOCASE " : "") +
         "PRIMARY KEY (" + fieldList(0) + ")\n);\n";
  // Secondary indexes occupy slots 1 through IndexCount, so the bound is inclusive.
  for (int slot = 1; slot <= ix.IndexCount(); ++slot) {
    const auto& d = ix.Definition(slot);
    out += std::string("CREATE ") + (d.KeyUnique ? "UNIQUE " : "") +
           (d.KeyCaseInsensitive ? "NOCASE " : "") + "INDEX " + sql::QuoteName(d.IndexName) +
           " ON " + sql::QuoteName(name) + " (" + fieldList(slot) + ");\n";
  }
  return out;
}

namespace {

// Parts joined with + as a balanced tree of parentheses: the parser limits
// how deep an expression may nest, and a picture has thousands of parts.
std::string JoinBalanced(const std::vector<std::string>& parts, size_t from, size_t to) {
  // Precondition: to > from; SqlStringLiteral never calls this with no parts.
  if (to - from == 1) return parts[from];
  size_t mid = from + (to - from) / 2;
  std::string left = JoinBalanced(parts, from, mid), right = JoinBalanced(parts, mid, to);
  // Only the whole range goes without parentheses. Example with parts a, b, c: mid is 1, the right
  // half b, c yields (b+c), and the top joins a+(b+c); nesting grows as log2 of the part count.
  return to - from == parts.size() ? left + "+" + right : "(" + left + "+" + right + ")";
}

}  // namespace

std::string SqlStringLiteral(const std::string& bytes) {
  std::vector<std::string> parts;
  bool open = false;
  for (unsigned char c : bytes) {
    // Example: the bytes a, line feed, b give the parts 'a', #10 and 'b', joined as 'a'+(#10+'b').
    // Bytes from 0x80 up stay inside the literal unchanged.
    if (c < 0x20 || c == 0x7F) {
      if (open) parts.back() += "'", open = false;
      parts.push_back("#" + std::to_string(c));
    } else {
      if (!open) parts.push_back("'"), open = true;
      parts.back() += c == '\'' ? std::string("''") : std::string(1, char(c));
    }
  }
  if (open) parts.back() += "'";
  // Empty input makes no part, so it is written as the empty literal.
  if (parts.empty()) return "''";
  return JoinBalanced(parts, 0, parts.size());
}

uint64_t InsertStatements(TDataSet& ds, const std::string& name, std::ostream& out) {
  auto& fields = ds.Fields();
  std::vector<size_t> shown;
  std::string head = "INSERT INTO " + sql::QuoteName(name) + " (";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Definition().Hidden) continue;
    head += (shown.empty() ? "" : ", ") + sql::QuoteName(fields[i].FieldName());
    shown.push_back(i);
  }
  head += ") VALUES (";
  uint64_t count = 0;
  // The count increments only after a record's line is written, so it equals the number of INSERT
  // lines.
  for (ds.First(); !ds.Eof(); ds.Next(), ++count) {
    std::string line = head;
    for (size_t n = 0; n < shown.size(); ++n) {
      TField& field = fields[shown[n]];
      const TFieldDefinition& def = field.Definition();
      const uint8_t* rec = ds.Buffer().data();
      if (n) line += ", ";
      // A blob is NULL only when it has no bytes and its null flag is set; an empty blob that is
      // not null becomes ''.
      if (def.IsBlob()) {
        std::vector<uint8_t> bytes = field.AsBytes();
        if (bytes.empty() && FieldIsNull(def, rec))
          line += "NULL";
        else
          line += SqlStringLiteral(std::string(bytes.begin(), bytes.end()));
        continue;
      }
      if (FieldIsNull(def, rec)) {
        line += "NULL";
        continue;
      }
      std::string text = FieldAsText(def, rec);
      // Integer and float texts are written bare; a boolean is TRUE only when its text is exactly
      // "true".
      switch (def.DataType) {
        case ftSmallInt:
        case ftInteger:
        case ftWord:
        case ftLargeInt:
        case ftFloat:
          line += text;
          break;
        case ftBoolean:
          line += text == "true" ? "TRUE" : "FALSE";
          break;
        // DECIMAL as a string: a number literal would pass through a float.
        default:
          line += SqlStringLiteral(text);
      }
    }
    out << line << ");\n";
  }
  return count;
}

}  // namespace kv::tools
