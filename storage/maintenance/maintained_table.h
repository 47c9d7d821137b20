// A table held for verify or repair: its three files opened by this object
// alone, under an exclusive hold (no session, this one included, has the
// table open meanwhile), and the header check of the first phase.
//
// Header faults:
// - Verification raises what the engine raises when it opens the files:
//   8961 for a header or definition that does not hold together (also
//   when the data file size disagrees with NextEndingRecord), 12035/12036
//   for a foreign version or signature, 11010 for a missing file.
// - Repair mends what the rest of the table still tells: the record slot
//   count and free chain head of the data header (from the file size; a
//   partial record at the end is cut off, it is in the backup), and the
//   headers of the index and blob files, which are rebuilt from the index
//   definitions and the blob file size. The field definitions and the
//   index definitions are the table's schema: nothing else records them,
//   so damage to those still raises 8961.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/engine/blob_file.h"
#include "storage/engine/data_file.h"
#include "storage/engine/index_file.h"
#include "storage/format/index_definition.h"
#include "storage/maintenance/maintenance_report.h"

namespace kv {

class Database;

class MaintainedTable {
 public:
  MaintainedTable(Database& db, std::string name, MaintenanceReport& report);
  ~MaintainedTable();
  MaintainedTable(const MaintainedTable&) = delete;
  MaintainedTable& operator=(const MaintainedTable&) = delete;

  // Locks the table and runs the header phase; repair copies the three
  // files to their backup names first.
  void Open();

  const std::string& Name() const { return name_; }
  DataFile& Data() { return data_; }
  // Null when repair found the index header beyond use: the index file is
  // then rebuilt from Definitions().
  IndexFile* Index() { return index_.get(); }
  BlobFile* Blob() { return blob_.get(); }
  // The index definitions in use, slot 0 first, then the secondary ones.
  const std::vector<TIndexDefinition>& Definitions() const { return definitions_; }

  // Replaces the index file by an empty one holding the same definitions.
  IndexFile& RecreateIndexFile();
  // Writes everything back; the data header last, with a new stamp, so
  // other sessions re-read the whole table.
  void Flush();
  // A repair that failed part-way: puts the files back from the backup
  // copies taken at Open, so the table is as it was before the run.
  // Nothing to do when no complete copies were taken.
  void PutBackBackups();

 private:
  std::string DataPath() const;
  void MendDataHeader();
  void OpenIndexFile();
  void OpenBlobFile();
  void Backup(const std::string& from, const std::string& extension);

  Database& db_;
  std::string name_;
  MaintenanceReport& report_;
  DataFile data_;
  std::unique_ptr<IndexFile> index_;
  std::unique_ptr<BlobFile> blob_;
  std::vector<TIndexDefinition> definitions_;
  bool locked_ = false;
  // The table files (data, index, blob) whose backup copies are complete.
  std::vector<std::pair<std::string, std::string>> backups_;
};

}  // namespace kv
