// Verification of one table: reads its three files, checks every structure
// rule of the format and reports what is wrong through the log, changing
// nothing. Phases, each reported from 0 to 100:
//   1. "Verifying headers": the three file headers and the definitions
//      (see maintained_table.h); a fault here raises.
//   2. "Verifying record, index, and BLOB data": every record, its BLOB
//      chains, the free chains and the header counters (record_check.h).
//   3. "Verifying index data": every index against the records
//      (index_check.h).
#pragma once

#include <string>

#include "storage/maintenance/maintenance_report.h"

namespace kv {

class Database;

// Returns true when the table is sound: nothing was logged between the
// start and completion lines. Raises 11010 for a missing file, 8961 (or
// the engine's version, signature and password errors) for headers that
// cannot be read, 10259 when another cursor or session has the table open.
bool VerifyTable(Database& db, const std::string& table, const MaintenanceProgress& progress,
                 const MaintenanceLog& log);

}  // namespace kv
