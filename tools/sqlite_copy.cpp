#include "tools/sqlite_copy.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/shared_table.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_text.h"

namespace kv::tools {

namespace {

// An SQLite identifier: double quotes, doubled inside.
std::string Ident(const std::string& engineName) {
  std::string out = "\"";
  for (char c : Win1252ToUtf8(engineName))
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The declared type, chosen for the affinity SQLite gives it.
std::string SqliteType(const TFieldDefinition& f) {
  switch (f.DataType) {
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      return "INTEGER";
    case ftFloat:
      return "REAL";
    case ftBoolean:
      return "BOOLEAN";
    case ftDate:
      return "DATE";
    case ftTime:
      return "TIME";
    case ftTimestamp:
      return "TIMESTAMP";
    case ftBytes:
    case ftVarBytes:
      return "BLOB";
    case ftBlob:
      return f.SubType == fstMemo ? "TEXT" : "BLOB";
    default:
      return "TEXT";  // strings, GUID and DECIMAL
  }
}

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message);
    }
  }
  void Check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
};

}  // namespace

uint64_t CopyToSqlite(Database& db, const std::string& path, const CopyProgress& progress) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    throw std::runtime_error(path + " exists already; give a new file");
  Db out;
  out.Check(
      sqlite3_open_v2(path.c_str(), &out.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
  out.Exec("BEGIN");
  uint64_t total = 0;
  std::set<std::string> indexNames;
  for (const std::string& name : db.TableNames()) {
    TTable table(db, name);
    table.SetReadOnly(true);
    table.Open();
    SharedTable& s = *table.Shared();
    auto& fields = table.Fields();
    std::vector<size_t> copied;
    std::string create = "CREATE TABLE " + Ident(name) + " (";
    std::string insert = "INSERT INTO " + Ident(name) + " VALUES (";
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition& def = fields[i].Definition();
      if (def.Hidden) continue;
      create += (copied.empty() ? "" : ", ") + Ident(def.FieldName) + " " + SqliteType(def);
      if (def.Required) create += " NOT NULL";
      insert += copied.empty() ? "?" : ", ?";
      copied.push_back(i);
    }
    out.Exec(create + ")");
    insert += ")";

    // The primary key and the secondary indexes; index names are one
    // namespace in SQLite, per table in the engine.
    IndexFile& ix = s.Index();
    for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
      const auto& d = ix.Definition(slot);
      std::string columns;
      bool onRecordId = false;
      for (int k = 0; k < d.KeyFieldCount; ++k) {
        uint16_t num = d.KeyFields[size_t(k)];
        if (num == kRecordIdFieldNum || num < 1 || num > s.Data().Fields().size()) {
          onRecordId = true;
          break;
        }
        columns += (k ? ", " : "") + Ident(s.Data().Fields()[num - 1u].FieldName);
        if (d.KeyCaseInsensitive) columns += " COLLATE NOCASE";
        if (d.KeyDescendingFields[size_t(k)]) columns += " DESC";
      }
      if (onRecordId || columns.empty()) continue;  // SQLite's rowid does this
      std::string indexName = slot == 0 ? name + "_primary" : d.IndexName;
      if (!indexNames.insert(indexName).second) indexName = name + "_" + indexName;
      indexNames.insert(indexName);
      out.Exec(std::string("CREATE ") + (slot == 0 || d.KeyUnique ? "UNIQUE " : "") + "INDEX " +
               Ident(indexName) + " ON " + Ident(name) + " (" + columns + ")");
    }

    sqlite3_stmt* raw = nullptr;
    out.Check(sqlite3_prepare_v2(out.db, insert.c_str(), -1, &raw, nullptr));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    uint64_t rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      const uint8_t* rec = table.Buffer().data();
      for (size_t n = 0; n < copied.size(); ++n) {
        TField& field = fields[copied[n]];
        const TFieldDefinition& def = field.Definition();
        int at = int(n + 1);
        if (def.IsBlob()) {
          std::vector<uint8_t> bytes = field.AsBytes();
          if (bytes.empty() && FieldIsNull(def, rec)) {
            out.Check(sqlite3_bind_null(statement.get(), at));
          } else if (def.SubType == fstMemo) {
            std::string text = Win1252ToUtf8(std::string(bytes.begin(), bytes.end()));
            out.Check(sqlite3_bind_text(statement.get(), at, text.data(), int(text.size()),
                                        SQLITE_TRANSIENT));
          } else {
            out.Check(sqlite3_bind_blob64(statement.get(), at, bytes.data(), bytes.size(),
                                          SQLITE_TRANSIENT));
          }
          continue;
        }
        if (FieldIsNull(def, rec)) {
          out.Check(sqlite3_bind_null(statement.get(), at));
          continue;
        }
        std::string text = FieldAsText(def, rec);
        switch (def.DataType) {
          case ftSmallInt:
          case ftInteger:
          case ftWord:
          case ftLargeInt:
            out.Check(sqlite3_bind_int64(statement.get(), at, field.AsLargeInt()));
            break;
          case ftFloat:
            out.Check(sqlite3_bind_double(statement.get(), at, field.AsFloat()));
            break;
          case ftBoolean:
            out.Check(sqlite3_bind_int(statement.get(), at, text == "true"));
            break;
          case ftBytes:
          case ftVarBytes:
            out.Check(sqlite3_bind_blob64(statement.get(), at, text.data(), text.size(),
                                          SQLITE_TRANSIENT));
            break;
          default: {
            std::string utf8 = Win1252ToUtf8(text);
            out.Check(sqlite3_bind_text(statement.get(), at, utf8.data(), int(utf8.size()),
                                        SQLITE_TRANSIENT));
          }
        }
      }
      out.Check(sqlite3_step(statement.get()));
      out.Check(sqlite3_reset(statement.get()));
      ++rows;
      if (progress && rows % 1000 == 0) progress(name, rows);
    }
    if (progress) progress(name, rows);
    total += rows;
  }
  out.Exec("COMMIT");
  return total;
}

}  // namespace kv::tools
