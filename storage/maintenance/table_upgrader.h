// Bringing a table to the engine's format version (6).
//
// Version 6 is the only layout this engine knows. Of an older file nothing
// is known but its version byte: where its header, definitions, records,
// pages and blocks lie cannot be derived from anything the engine has, and
// a conversion that guessed would write a table that merely looks sound.
// So an upgrade converts nothing it cannot know: a current table is left
// untouched (no copies under the upgrade extensions, no stamp change), and
// a table with any older file is refused with 12035, exactly as opening it
// is, with its files left as they are.
#pragma once

#include <string>

#include "storage/maintenance/maintenance_report.h"

namespace kv {

class Database;

// False when the table is current (nothing to do). Raises 12035 when a file
// of the table has an older version, 12036 for a foreign or newer file,
// 11010 for a missing one, and what opening the table raises otherwise.
bool UpgradeTable(Database& db, const std::string& table, const MaintenanceProgress& progress);

}  // namespace kv
