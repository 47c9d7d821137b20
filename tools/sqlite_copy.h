// Copies a database folder into a new SQLite database, so that its data can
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

}  // namespace kv::tools
