// EXPORT TABLE table TO 'file' [DELIMITER 'c'] [QUOTE 'c'] [HEADERS]
// IMPORT TABLE table FROM 'file' [DELIMITER 'c'] [QUOTE 'c'] [HEADERS]
//
// The rows of one table as delimited text, one line per record, fields in
// table order (with HEADERS a first line of field names; on import it maps
// the columns to fields by name). Text and MEMO values are quoted, quotes
// inside doubled; a NULL is an empty field; other values are written in
// the engine's text form (dates "yyyy-mm-dd"). BLOB and GRAPHIC contents
// are binary and are left out (written empty, not read). A relative file
// name is taken in the database's folder. Bytes are kept as they are, so
// the text is in the tables' own code page.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "storage/engine/atomic_file.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/shared_table.h"
#include "storage/engine/table_cursor.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_case.h"
#include "storage/sql/ast/table_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"

namespace kv::sql {

namespace {

struct TextOptions {
  std::string file;
  char delimiter = ',';
  char quote = '"';
  bool headers = false;
};

TextOptions ReadOptions(const MaintenanceStatement& s, const char* fileWord) {
  const char* kind = StatementTypeName(s.type);
  TextOptions o;
  const auto& t = s.options;
  auto stringAfter = [&](size_t& i, const std::string& word) {
    if (i + 1 >= t.size() || t[i + 1].type != TokenType::kString)
      ThrowExecution(word + " needs a quoted text in " + kind);
    return t[++i].text;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    std::string word = t[i].type == TokenType::kIdentifier ? UpperText(t[i].text) : "";
    if (word == fileWord) {
      o.file = stringAfter(i, word);
    } else if (word == "DELIMITER" || word == "QUOTE") {
      std::string c = stringAfter(i, word);
      if (c.size() != 1) ThrowExecution(word + " must be one character in " + kind);
      (word == "DELIMITER" ? o.delimiter : o.quote) = c[0];
    } else if (word == "HEADERS") {
      o.headers = true;
    } else {
      ThrowExecution("Unexpected '" + t[i].raw + "' in " + kind);
    }
  }
  if (o.file.empty()) ThrowExecution(std::string("Missing ") + fileWord + " 'file' in " + kind);
  if (o.delimiter == o.quote)
    ThrowExecution(std::string("DELIMITER and QUOTE must differ in ") + kind);
  return o;
}

std::string PathIn(Database& db, const std::string& file) {
  if (file.front() == '/' || db.Directory().empty()) return file;
  return db.Directory() + "/" + file;
}

bool Quoted(const TFieldDefinition& f) {
  return f.DataType == ftString || (f.IsBlob() && f.SubType == fstMemo);
}

std::string QuoteText(const std::string& v, char quote) {
  std::string out(1, quote);
  for (char c : v) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// One record of delimited text: fields split at delimiters outside quotes,
// quotes removed and doubled quotes made single; a quoted field may hold
// line breaks. False at the end of the text.
bool ReadRecord(std::istream& in, const TextOptions& o, std::vector<std::string>& fields) {
  fields.clear();
  int c = in.peek();
  if (c == EOF) return false;
  std::string field;
  bool quoted = false, wasQuoted = false;
  while ((c = in.get()) != EOF) {
    char ch = char(c);
    if (quoted) {
      if (ch != o.quote) {
        field += ch;
      } else if (in.peek() == o.quote) {
        field += o.quote;
        in.get();
      } else {
        quoted = false;
      }
    } else if (ch == o.quote && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (ch == o.delimiter) {
      fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
    } else if (ch == '\n') {
      break;
    } else if (ch != '\r') {
      field += ch;
    }
  }
  fields.push_back(std::move(field));
  return true;
}

StatementResult Export(const std::shared_ptr<SharedTable>& handle, const std::string& path,
                       const TextOptions& o) {
  SharedTable& table = *handle;
  StatementResult out;
  out.type = StatementType::kExportTable;
  const auto& fields = table.Data().Fields();
  // Written beside the target and moved over it when complete, so a failed
  // export never leaves half a file under the name asked for; the file
  // beside it is created fresh, never through a link someone put there.
  try {
    AtomicFileWriter file(path, 0666);
    std::string line;
    if (o.headers) {
      for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? std::string(1, o.delimiter) : "") + QuoteText(fields[i].FieldName, o.quote);
      file.Append(line + "\r\n");
    }
    TableCursor cursor(handle, 0);
    for (bool ok = cursor.First(); ok; ok = cursor.Next()) {
      std::vector<uint8_t>& rec = cursor.Record();
      line.clear();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += o.delimiter;
        const TFieldDefinition& f = fields[i];
        if (f.IsBlob()) {
          if (f.SubType != fstMemo) continue;
          std::vector<uint8_t> memo = table.ReadBlob(int(i), cursor.RecordNo(), rec);
          if (!memo.empty()) line += QuoteText(std::string(memo.begin(), memo.end()), o.quote);
        } else if (!FieldIsNull(f, rec.data())) {
          std::string v =
              f.DataType == ftString ? GetFieldText(f, rec.data()) : FieldAsText(f, rec.data());
          line += Quoted(f) ? QuoteText(v, o.quote) : v;
        }
      }
      file.Append(line + "\r\n");
      ++out.rowsAffected;
    }
    file.Commit();
  } catch (const AtomicFileError&) {
    ThrowExecution("Cannot write the file '" + path + "'");
  }
  return out;
}

StatementResult Import(SharedTable& table, const std::string& path, const TextOptions& o) {
  StatementResult out;
  out.type = StatementType::kImportTable;
  const auto& fields = table.Data().Fields();
  std::ifstream file(path, std::ios::binary);
  if (!file) ThrowExecution("Cannot read the file '" + path + "'");
  // Which field each column of the file fills (-1: none).
  std::vector<int> target(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) target[i] = int(i);
  std::vector<std::string> values;
  if (o.headers && ReadRecord(file, o, values)) {
    target.assign(values.size(), -1);
    for (size_t c = 0; c < values.size(); ++c)
      for (size_t i = 0; i < fields.size(); ++i)
        if (UpperText(fields[i].FieldName) == UpperText(values[c])) target[c] = int(i);
  }
  uint32_t line = o.headers ? 1 : 0;
  while (ReadRecord(file, o, values)) {
    ++line;
    if (values.size() == 1 && values[0].empty()) continue;  // a blank line
    std::vector<uint8_t> rec = table.NewRecordBuffer();
    BlobChanges blobs;
    for (size_t c = 0; c < values.size() && c < target.size(); ++c) {
      if (target[c] < 0) continue;
      const TFieldDefinition& f = fields[size_t(target[c])];
      if (f.IsBlob()) {
        if (f.SubType == fstMemo)
          blobs[target[c]] = std::vector<uint8_t>(values[c].begin(), values[c].end());
        continue;
      }
      if (values[c].empty()) {
        SetFieldNull(f, rec.data());
      } else if (!PutFieldFromText(f, rec.data(), values[c])) {
        ThrowExecution("Invalid value '" + values[c] + "' for field '" + f.FieldName +
                       "' on line " + std::to_string(line) + " of '" + path + "'");
      }
    }
    table.Insert(rec, blobs);
    ++out.rowsAffected;
  }
  return out;
}

}  // namespace

StatementResult ExecuteExportImport(Database& db, const MaintenanceStatement& s) {
  bool exporting = s.type == StatementType::kExportTable;
  TextOptions o = ReadOptions(s, exporting ? "TO" : "FROM");
  if (s.tables.size() != 1)
    ThrowExecution(std::string(StatementTypeName(s.type)) + " takes one table");
  ResolvedTable target = ResolveTable(db, s.tables[0].text);
  if (!TableExists(target)) throw EngineError(err::kTableNotFound, {s.tables[0].text});
  auto table = target.db->OpenTable(target.name);
  std::string path = PathIn(db, o.file);
  return exporting ? Export(table, path, o) : Import(*table, path, o);
}

}  // namespace kv::sql
