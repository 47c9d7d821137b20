// The index phases of verify and repair. Verification walks every index:
// the tree itself (page types, equal depth, key order, node keys and
// counts, sibling links; IndexFile::CheckTree), then its entries against
// the records: exactly one entry per active record, holding the key built
// from that record, and no entry for anything else. The pages of all trees
// and of the free page chain must together be every page of the file.
//
// Repair rebuilds instead of patching: a new index file with the same
// definitions, filled from the records. A record whose key a unique index
// already holds cannot stay: it is removed (its bytes stay in the backup
// file) and the log says so, since a table whose rows break their own
// unique index cannot be updated safely.
#pragma once

#include <optional>
#include <string>

#include "storage/maintenance/maintained_table.h"
#include "storage/maintenance/maintenance_report.h"
#include "storage/maintenance/record_check.h"

namespace kv {

class IndexCheck {
 public:
  IndexCheck(MaintainedTable& table, MaintenanceReport& report, RecordCheck& records);

  // True when every index matches the records; logs where it does not.
  bool Matches();
  // The steps "Rebuilding indexes" and "Repairing indexes".
  void Rebuild();

 private:
  std::optional<std::string> CompareEntries(int slot);
  std::string Where(int slot) const;

  MaintainedTable& table_;
  MaintenanceReport& report_;
  RecordCheck& records_;
};

}  // namespace kv
