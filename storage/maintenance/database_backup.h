// Backup and restore of a list of tables of a database in one backup file
// (layout in backup_format.h).
//
// A backup copies each table's files as they are on disk, encrypted tables
// included (no password is needed or stored), optionally deflated. It takes
// a consistent picture of all the listed tables together: it waits for any
// transaction of another session to end, then holds every listed table's
// write semaphore shared, so no write runs while the files are read. The
// file is written under a temporary name and renamed when complete, so the
// backup name never shows a half-written file.
//
// A restore first reads the whole backup and checks every magic number,
// size and CRC, so a truncated, damaged or foreign file (12036) changes
// nothing. Table names in the file are outside input: a name that could
// leave the database folder (separators, "..") makes the file invalid.
// Each table to restore must not be open in any session (10259); its
// files are then written beside the table's under its exclusive locks and
// swapped in whole (Database::SwapTableFiles), and a blob file the
// backed-up table did not have is removed with the swap.
//
// Both refuse to run inside a transaction of the database (20007): a
// restore cannot be journaled, and a backup would miss the uncommitted
// changes it cannot tell apart.
//
// A backup name without a folder is taken relative to the database's
// folder, as the engine places its other table copies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class Database;

struct BackupInfo {
  std::string description;
  uint8_t compression = 0;
  int64_t created = 0;  // seconds since 1970-01-01 UTC
  std::vector<std::string> tables;
};

// The table being copied and the whole percentage of the run done.
using BackupProgress = std::function<void(const std::string& table, int percent)>;

// Where a backup of this name lives.
std::string BackupFilePath(const Database& db, const std::string& name);

// Writes the tables (every table of the database when the list is empty)
// to the backup file, replacing one of that name. `compression` is a zlib
// level 0-9 (0 = stored as is). 11010 for a table that does not exist.
void BackupDatabase(Database& db, const std::string& backupName, std::vector<std::string> tables,
                    const std::string& description, int compression,
                    const BackupProgress& progress = {});

// The header and table list of a backup file, checked throughout (12036).
BackupInfo ReadBackupInfo(const Database& db, const std::string& backupName);

// Restores the listed tables (every table in the backup when the list is
// empty) into the database and returns their names as stored. 11010 for a
// listed table the backup does not hold.
std::vector<std::string> RestoreDatabase(Database& db, const std::string& backupName,
                                         const std::vector<std::string>& tables,
                                         const BackupProgress& progress = {});

}  // namespace kv
