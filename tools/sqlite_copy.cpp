#include "tools/sqlite_copy.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/shared_table.h"
#include "storage/format/record_codec.h"
#include "storage/format/win1252_text.h"
#include "storage/sql/ast/statement.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/parser.h"
#include "tools/sql_dump.h"

namespace kv::tools {

namespace {

// An SQLite identifier: double quotes, doubled inside.
std::string Ident(const std::string& engineName) {
  // Engine names are Windows-1252, so they are converted to UTF-8 before quoting; a quote inside
  // becomes two, so a"b is written "a""b".
  std::string out = "\"";
  for (char c : Win1252ToUtf8(engineName))
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The declared type, chosen for the affinity SQLite gives it.
std::string SqliteType(const TFieldDefinition& f) {
  // INTEGER, REAL, TEXT and BLOB get SQLite's affinities of those names; DATE, TIME, TIMESTAMP and
  // BOOLEAN get NUMERIC affinity and are the exact names CopyFromSqlite maps back. Memo blobs are
  // declared TEXT so that they come back as text columns.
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

// Owns one connection; the destructor closes it also after a failed open or an exception, and
// closing a null handle is a no-op in SQLite.
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
  // For SQL without result rows; SQLite's message is copied into the exception before its buffer
  // is freed.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + message);
    }
  }
  // SQLITE_ROW and SQLITE_DONE count as success so that sqlite3_step results can pass through the
  // same check.
  void Check(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
};

}  // namespace

uint64_t CopyToSqlite(Database& db, const std::string& path, const CopyProgress& progress) {
  std::error_code ec;
  // With an error_code, exists reports false when it cannot check the path, and the open below
  // then decides.
  if (std::filesystem::exists(path, ec))
    throw std::runtime_error(path + " exists already; give a new file");
  Db out;
  out.Check(
      sqlite3_open_v2(path.c_str(), &out.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
  // One transaction for all tables: an exception skips COMMIT, and the connection closes with the
  // transaction still open, which SQLite rolls back.
  out.Exec("BEGIN");
  uint64_t total = 0;
  // Index names already used in the SQLite file, across all tables.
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
    // copied[n] holds the field index for placeholder n + 1, so the columns of CREATE and the ?s
    // of INSERT stay in the same order.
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
    // Slot 0 is the primary key, slots 1 to IndexCount the secondary indexes.
    for (int slot = 0; slot <= ix.IndexCount(); ++slot) {
      const auto& d = ix.Definition(slot);
      std::string columns;
      bool onRecordId = false;
      for (int k = 0; k < d.KeyFieldCount; ++k) {
        uint16_t num = d.KeyFields[size_t(k)];
        // A key on the record ID, or a field number outside 1 to the field count, drops the whole
        // index, not only that field.
        if (num == kRecordIdFieldNum || num < 1 || num > s.Data().Fields().size()) {
          onRecordId = true;
          break;
        }
        columns += (k ? ", " : "") + Ident(s.Data().Fields()[num - 1u].FieldName);
        // The engine marks a whole index case-insensitive; SQLite takes a collation per column, so
        // each column gets NOCASE.
        if (d.KeyCaseInsensitive) columns += " COLLATE NOCASE";
        if (d.KeyDescendingFields[size_t(k)]) columns += " DESC";
      }
      if (onRecordId || columns.empty()) continue;  // SQLite's rowid does this
      // The primary key becomes a UNIQUE index named TABLE_primary, the name CopyFromSqlite looks
      // for. A name already taken gets the table name in front: tables a and b each with an index
      // ByName yield ByName and b_ByName.
      std::string indexName = slot == 0 ? name + "_primary" : d.IndexName;
      if (!indexNames.insert(indexName).second) indexName = name + "_" + indexName;
      indexNames.insert(indexName);
      out.Exec(std::string("CREATE ") + (slot == 0 || d.KeyUnique ? "UNIQUE " : "") + "INDEX " +
               Ident(indexName) + " ON " + Ident(name) + " (" + columns + ")");
    }

    // Prepared once per table and finalized by the unique_ptr when the table is done or an
    // exception leaves.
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
        // An empty blob with its null flag set binds NULL; memo blobs bind as UTF-8 text, the
        // others as raw bytes.
        if (def.IsBlob()) {
          std::vector<uint8_t> bytes = field.AsBytes();
          if (bytes.empty() && FieldIsNull(def, rec)) {
            out.Check(sqlite3_bind_null(statement.get(), at));
          } else if (def.SubType == fstMemo) {
            std::string text = Win1252ToUtf8(std::string(bytes.begin(), bytes.end()));
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text and bytes
            // are destroyed before sqlite3_step runs.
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
        // The text is taken for every type but used only by booleans, bytes and the default case;
        // integers and floats bind their native values through AsLargeInt and AsFloat.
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
            // A boolean binds 1 only when its text is exactly "true", else 0.
            out.Check(sqlite3_bind_int(statement.get(), at, text == "true"));
            break;
          case ftBytes:
          case ftVarBytes:
            out.Check(sqlite3_bind_blob64(statement.get(), at, text.data(), text.size(),
                                          SQLITE_TRANSIENT));
            break;
          // Every other type, dates and DECIMAL included, binds FieldAsText's text converted to
          // UTF-8.
          default: {
            std::string utf8 = Win1252ToUtf8(text);
            out.Check(sqlite3_bind_text(statement.get(), at, utf8.data(), int(utf8.size()),
                                        SQLITE_TRANSIENT));
          }
        }
      }
      // After the step the statement is reset so that it can run for the next record; every
      // parameter is bound again for each row.
      out.Check(sqlite3_step(statement.get()));
      out.Check(sqlite3_reset(statement.get()));
      ++rows;
      // Progress comes every 1000 rows and once after the table, so a table of 2000 rows reports
      // 1000, 2000 and 2000 again, and an empty table reports 0.
      if (progress && rows % 1000 == 0) progress(name, rows);
    }
    if (progress) progress(name, rows);
    total += rows;
  }
  // The tables reach the file only here, all together.
  out.Exec("COMMIT");
  return total;
}

namespace {

// Only ASCII letters change; every other byte stays as it is.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Rows of an SQLite query, each column as it came.
struct Query {
  Db& db;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement{nullptr, sqlite3_finalize};
  // A prepare failure throws from the constructor through Db::Check.
  Query(Db& d, const std::string& sql) : db(d) {
    sqlite3_stmt* raw = nullptr;
    db.Check(sqlite3_prepare_v2(db.db, sql.c_str(), -1, &raw, nullptr));
    statement.reset(raw);
  }
  // Returns false at SQLITE_DONE; an error code throws instead.
  bool Next() {
    int rc = sqlite3_step(statement.get());
    db.Check(rc);
    return rc == SQLITE_ROW;
  }
  std::string Text(int column) {
    // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count is that of
    // the text form; a NULL value gives an empty string.
    const unsigned char* p = sqlite3_column_text(statement.get(), column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           size_t(sqlite3_column_bytes(statement.get(), column)))
             : std::string();
  }
  int64_t Int(int column) { return sqlite3_column_int64(statement.get(), column); }
};

// An SQLite name inside an SQLite statement.
std::string SqliteIdent(const std::string& utf8) {
  // Names read from SQLite are already UTF-8, so unlike Ident nothing is converted.
  std::string out = "\"";
  for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// UTF-8 to the engine's Windows-1252; a character it cannot hold stops the copy.
std::string EngineText(const std::string& utf8, const std::string& where) {
  std::string problem;
  std::optional<std::string> text = Utf8ToWin1252Exact(utf8, &problem);
  if (!text) throw std::runtime_error(where + ": " + problem + " has no Windows-1252 form");
  return *text;
}

void RunEngineSql(Database& db, const std::string& text) {
  // Each parsed statement runs through its own Executor with empty parameter lists; a parse or
  // execution error passes to the caller.
  sql::Parser parser(text);
  for (auto& statement : parser.ParseScript())
    sql::Executor(db).ExecuteStatement(*statement, {}, {});
}

}  // namespace

uint64_t CopyFromSqlite(Database& db, const std::string& path, const CopyProgress& progress) {
  Db in;
  // Opened read-only: the source file is never changed.
  in.Check(sqlite3_open_v2(path.c_str(), &in.db, SQLITE_OPEN_READONLY, nullptr));
  std::vector<std::string> tables;
  // SQLite's internal tables start with sqlite and are left out; the tables are copied in name
  // order.
  for (Query q(in,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
               "ORDER BY name");
       q.Next();)
    tables.push_back(q.Text(0));
  uint64_t total = 0;
  for (const std::string& table : tables) {
    // A table name with a character outside Windows-1252 stops the copy before anything of that
    // table is created.
    const std::string name = EngineText(table, "table name " + table);
    struct Column {
      std::string name, type;
      int pk = 0;
      bool notNull = false;
      bool text = false;
    };
    std::vector<Column> columns;
    for (Query q(in, "PRAGMA table_info(" + SqliteIdent(table) + ")"); q.Next();) {
      // table_info yields cid, name, type, notnull, dflt_value and pk; pk is the column's 1-based
      // place in the primary key, 0 for other columns.
      Column c{q.Text(1), Upper(q.Text(2)), int(q.Int(5)), q.Int(3) != 0};
      columns.push_back(c);
    }
    std::string create = "CREATE TABLE " + sql::QuoteName(name) + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
      Column& c = columns[i];
      const std::string& t = c.type;
      std::string type;
      // The checks run in SQLite's affinity order, after the exact names. Examples: BIGINT gives
      // LARGEINT, VARCHAR(40) a text column, DOUBLE and NUMERIC give FLOAT, and a column with no
      // type gives BLOB.
      if (t == "DATE" || t == "TIME" || t == "TIMESTAMP")
        type = t;
      else if (t == "DATETIME")
        type = "TIMESTAMP";
      else if (t == "BOOLEAN" || t == "BOOL")
        type = "BOOLEAN";
      else if (t.find("INT") != std::string::npos)
        type = "LARGEINT";
      else if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos ||
               t.find("TEXT") != std::string::npos) {
        c.text = true;
        Query longest(in,
                      "SELECT max(length(" + SqliteIdent(c.name) + ")) FROM " + SqliteIdent(table));
        // length() counts characters, and each character EngineText accepts is one Windows-1252
        // byte. Longest value 40 gives VARCHAR(40), 300 gives MEMO; an empty or all-NULL column
        // yields NULL, read as 0, and so VARCHAR(1).
        int64_t n = longest.Next() ? longest.Int(0) : 0;
        type = n > 250 ? "MEMO" : "VARCHAR(" + std::to_string(std::max<int64_t>(n, 1)) + ")";
      } else if (t.find("BLOB") != std::string::npos || t.empty())
        type = "BLOB";
      else
        type = "FLOAT";  // REAL, FLOAT, DOUBLE, NUMERIC, DECIMAL
      create +=
          (i ? ", " : "") + sql::QuoteName(EngineText(c.name, table + " column name")) + " " + type;
      if (c.notNull) create += " NOT NULL";
    }
    // The primary key: SQLite's own, else the unique index CopyToSqlite
    // writes for it; the other indexes after the table.
    std::vector<std::pair<int, std::string>> key;
    for (auto& c : columns)
      if (c.pk) key.emplace_back(c.pk, sql::QuoteName(EngineText(c.name, table)));
    // Sorting by pk position restores the key's column order: b with pk 2 and a with pk 1 give
    // PRIMARY KEY (a, b).
    std::sort(key.begin(), key.end());
    std::vector<std::string> indexStatements;
    std::vector<std::pair<std::string, bool>> indexes;
    // index_list yields seq, name, unique, origin and partial.
    for (Query q(in, "PRAGMA index_list(" + SqliteIdent(table) + ")"); q.Next();)
      indexes.emplace_back(q.Text(1), q.Int(2) != 0);
    for (auto& [index, unique] : indexes) {
      // SQLite's automatic indexes for constraints are skipped; a PRIMARY KEY's columns already
      // come from table_info.
      if (index.rfind("sqlite_autoindex_", 0) == 0) continue;
      std::string list;
      bool nocase = false;
      // key = 1 leaves out the rowid that ends every index, and seqno keeps the key order.
      for (Query q(in, "SELECT name, desc, coll FROM pragma_index_xinfo(" + SqliteIdent(index) +
                           ") WHERE key = 1 ORDER BY seqno");
           q.Next();) {
        if (q.Text(0).empty()) {  // an expression: no engine counterpart
          list.clear();
          break;
        }
        list += (list.empty() ? "" : ", ") + sql::QuoteName(EngineText(q.Text(0), index)) +
                (q.Int(1) ? " DESC" : "");
        // One NOCASE column makes the whole engine index NOCASE, since the engine's flag is per
        // index.
        nocase = nocase || Upper(q.Text(2)) == "NOCASE";
      }
      if (list.empty()) continue;
      // Taken only when table_info named no key; the sentinel pushed into key keeps the block
      // after the loop from writing a second PRIMARY KEY.
      if (key.empty() && unique && index == table + "_primary") {
        create += std::string(", ") + (nocase ? "NOCASE " : "") + "PRIMARY KEY (" + list + ")";
        key.emplace_back(0, "");
        continue;
      }
      indexStatements.push_back(std::string("CREATE ") + (unique ? "UNIQUE " : "") +
                                (nocase ? "NOCASE " : "") + "INDEX " +
                                sql::QuoteName(EngineText(index, "index name")) + " ON " +
                                sql::QuoteName(name) + " (" + list + ")");
    }
    if (!key.empty() && !key[0].second.empty()) {
      create += ", PRIMARY KEY (";
      for (size_t i = 0; i < key.size(); ++i) create += (i ? ", " : "") + key[i].second;
      create += ")";
    }
    // The table has to exist before its indexes are created.
    RunEngineSql(db, create + ")");
    for (auto& statement : indexStatements) RunEngineSql(db, statement);

    std::string head = "INSERT INTO " + sql::QuoteName(name) + " VALUES (";
    uint64_t rows = 0;
    // The transaction covers this table's rows only; its CREATE statements ran before it started,
    // and tables committed earlier stay when a later one fails.
    db.StartTransaction();
    try {
      // SELECT * returns the columns in table_info's order, so column i here matches columns[i].
      for (Query q(in, "SELECT * FROM " + SqliteIdent(table)); q.Next();) {
        std::string insert = head;
        for (size_t i = 0; i < columns.size(); ++i) {
          int kind = sqlite3_column_type(q.statement.get(), int(i));
          std::string value;
          if (kind == SQLITE_NULL) {
            value = "NULL";
          } else if (kind == SQLITE_BLOB) {
            const auto* p =
                static_cast<const char*>(sqlite3_column_blob(q.statement.get(), int(i)));
            value = SqlStringLiteral(
                std::string(p, size_t(sqlite3_column_bytes(q.statement.get(), int(i)))));
          } else if (kind == SQLITE_TEXT) {
            // Texts are converted to Windows-1252 first; the error names the 1-based row, so a
            // failure in the third row says row 3.
            value = SqlStringLiteral(
                EngineText(q.Text(int(i)), table + " row " + std::to_string(rows + 1)));
          } else if (kind == SQLITE_FLOAT) {
            // The shortest text that reads back as the same double.
            char buf[64];
            // std::to_chars with no precision writes the shortest form that reads back as the same
            // double; 64 bytes hold any double's text.
            auto end = std::to_chars(buf, buf + sizeof buf,
                                     sqlite3_column_double(q.statement.get(), int(i)));
            value.assign(buf, end.ptr);
          } else {
            // SQLITE_INTEGER, the only type left, is written as its decimal text.
            value = std::to_string(q.Int(int(i)));
          }
          insert += (i ? ", " : "") + value;
        }
        // Each row is a full INSERT statement that the engine parses and executes on its own.
        RunEngineSql(db, insert + ")");
        ++rows;
        if (progress && rows % 1000 == 0) progress(name, rows);
      }
      db.Commit();
    } catch (...) {
      db.Rollback();
      throw;
    }
    if (progress) progress(name, rows);
    total += rows;
  }
  return total;
}

}  // namespace kv::tools
