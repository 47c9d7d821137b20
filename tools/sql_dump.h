// A table as SQL text that recreates it: its CREATE TABLE and CREATE INDEX
// statements, then one INSERT per record. The text is in the engine's
// Windows-1252; the caller converts it for output. A table's password is
// never written: a table recreated from the text is not encrypted.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kv {
class Database;
class TDataSet;
class SharedTable;
}  // namespace kv

namespace kv::tools {

// CREATE TABLE with the fields and the primary key, then CREATE INDEX for
// each secondary index, each ending with ";\n".
std::string CreateTableSql(SharedTable& table, const std::string& name);
// A string literal of any bytes: '...' with quotes doubled, bytes that may
// not stand inside a literal (line breaks and other control bytes) as #n
// joined with + (nested in balanced parentheses, so that no length makes
// too deep an expression).
std::string SqlStringLiteral(const std::string& bytes);
// One INSERT per record of the dataset, from its first; returns the count.
uint64_t InsertStatements(TDataSet& ds, const std::string& name, std::ostream& out);

}  // namespace kv::tools
