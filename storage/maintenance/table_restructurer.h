// Restructuring a table: its rows rewritten into files made from a new
// TableSpec (fields added, dropped or redefined, indexes added or dropped,
// table properties such as description, page and block sizes, password or
// compression changed), keeping every row and every blob.
//
// The algorithm:
//   1. Hold the table exclusively (10259 while anyone has it open) and
//      refuse inside a transaction, whose journal cannot undo file renames.
//   2. Create the new table under a temporary name in the same folder.
//   3. Copy every active record: values by field name (or by the rename
//      map), converted to the new type; new fields take their default;
//      RecordIDs stay as they were, so anything that refers to a row by its
//      identifier still finds it; blobs are rewritten with the new field's
//      compression; every key goes into the new indexes (9729 when a new
//      unique index meets two equal keys).
//   4. Sync the new files, copy the current ones to the backup extensions
//      (.dbk, .ibk, .bbk) unless suppressed, then swap the new files in
//      (Database::SwapTableFiles) while the old files are still locked, so
//      no other session can write to them in between.
// Any failure removes the new files and leaves the table as it was; a
// crash leaves the old table or the new one, made whole at the next open.
//
// A value that cannot be converted (text that is no number, a text longer
// than its new field) stops the restructure with 20009 instead of being
// cut or dropped: a restructure must not lose data silently.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "storage/engine/table_spec.h"

namespace kv {

class Database;

struct AlterOptions {
  // Fields that take their values from a field of another name: new name
  // -> current name. Every other field takes the values of the current
  // field of its own name (compared without regard to case), or its
  // default when there is none.
  std::map<std::string, std::string> renamedFields;

  // How the new table is encrypted. kKeepUnlessGiven keeps the current
  // password unless the definition names one, so a definition written
  // without a password (as a model check writes it) does not strip the
  // table's encryption. kExactly takes the definition's password as it
  // stands: an empty one stores the table unencrypted. A new password is
  // registered with the session, which opens the table with it afterwards.
  enum class Password { kKeepUnlessGiven, kExactly };
  Password password = Password::kKeepUnlessGiven;

  // No copies under the backup extensions.
  bool suppressBackups = false;
};

// The definition's lastAutoInc with this value keeps the table's counter.
constexpr uint32_t kKeepLastAutoInc = 0xFFFFFFFFu;

// Whole percentages 0..100: 0 before the first row, 100 when done.
using AlterProgress = std::function<void(int percent)>;

// The table as its files define it: fields, primary and secondary indexes
// and the header's properties. The password is left empty (it is a secret
// and the files hold only its check value); lastAutoInc is the table's
// current counter.
TableSpec ReadTableSpec(Database& db, const std::string& table);

// Restructures the table to `definition` (see above). The counter of
// AUTOINC values becomes the larger of the current one and the
// definition's lastAutoInc (kKeepLastAutoInc: the current one), and covers
// every value copied; RecordIDs and their counter are kept.
void RestructureTable(Database& db, const std::string& table, const TableSpec& definition,
                      const AlterOptions& options = {}, const AlterProgress& progress = {});

// Rewrites the table to its own definition: the same fields, indexes,
// properties, password, RecordIDs and counters, without the slots of
// deleted records and with compact index trees and blob chains.
void OptimizeTable(Database& db, const std::string& table, const AlterProgress& progress = {});

}  // namespace kv
