// Repair of one table: the checks of verification, with every fault mended
// in place and the run logged as it goes. The algorithm:
//
//   1. Hold the table exclusively, copy its files to the backup extensions
//      (.dbk, .ibk, .bbk by default), then check the headers. The slot
//      count and free chain head of the data header are taken from the file
//      size; an index or blob file header beyond use is rebuilt from the
//      index definitions or the blob file size. Damaged field or index
//      definitions cannot be reconstructed and raise 8961.
//   2. Read every physical record. Settle damaged status bytes, give bad or
//      repeated RecordIDs new identifiers, empty BLOB fields whose chains
//      are broken, recompute wrong hashes. Rebuild the free record and free
//      block chains when they do not hold exactly the deleted records and
//      the blocks no BLOB owns. Raise the header counters to what the
//      records use and set RecordCount to the active records.
//   3. Compare every index with the records.
//   4. When an index does not match, or a rebuild was asked for, replace
//      the index file by one with the same definitions and fill it from the
//      records ("Rebuilding indexes", then "Repairing indexes").
//   5. Write everything back, the data header last with a new update stamp,
//      so other sessions drop whatever they cached of the table.
//
// What each fault becomes is written down with its check (record_check.h,
// index_check.h, maintained_table.h). A repaired table verifies clean.
#pragma once

#include <string>

#include "storage/maintenance/maintenance_report.h"

namespace kv {

class Database;

// Returns true when the table is sound afterwards: every fault found was
// mended (a sound table needs no mending). False when something could not
// be mended, which the log names. Raises as VerifyTable does for files and
// headers beyond repair.
bool RepairTable(Database& db, const std::string& table, bool forceIndexRebuild,
                 const MaintenanceProgress& progress, const MaintenanceLog& log);

}  // namespace kv
