// Copies a database folder into a new SQLite database (and back), so that its data can
// be used with the tools of that ecosystem: every table with its rows, and
// its primary key and indexes as SQLite indexes. Texts become UTF-8 (SQLite's
// own encoding), BLOB, GRAPHIC and BYTES values blobs; DECIMAL stays text,
// since SQLite's numbers would keep only 15 of its digits; dates and times
// are their ISO texts; booleans 0 and 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {
class Database;
}

namespace kv::tools {

// Called now and then with the table being copied and its rows so far.
using CopyProgress = std::function<void(const std::string& table, uint64_t rows)>;

// Writes every table of `db` into the SQLite file `path`, which must not
// exist yet (a copy is never mixed into other data). Throws
// std::runtime_error with SQLite's message, or the engine's error.
// Returns the number of rows copied.
uint64_t CopyToSqlite(Database& db, const std::string& path, const CopyProgress& progress = {});

// The other way: every table of the SQLite file `path` becomes a table of
// `db`, which must not hold a table of that name yet. Column types map by
// SQLite's affinity rules (INT: LARGEINT, REAL: FLOAT, BLOB: BLOB, texts:
// VARCHAR as long as the longest value, MEMO beyond 250 characters) and by
// the names DATE, TIME, TIMESTAMP/DATETIME and BOOLEAN; NUMERIC and DECIMAL
// become FLOAT. The primary key (or a unique index named TABLE_primary, as
// CopyToSqlite writes it) becomes the primary key, other indexes stay
// indexes. Texts are UTF-8 and must fit Windows-1252. Returns the rows copied.
uint64_t CopyFromSqlite(Database& db, const std::string& path, const CopyProgress& progress = {});

}  // namespace kv::tools
