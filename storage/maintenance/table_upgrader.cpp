#include "storage/maintenance/table_upgrader.h"

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/file_system.h"
#include "storage/engine/shared_table.h"
#include "storage/format/data_header.h"

namespace kv {

bool UpgradeTable(Database& db, const std::string& table, const MaintenanceProgress&) {
  Env* env = db.GetEnv();
  const std::string path = db.DataPath(table);
  if (!env->Exists(path)) throw EngineError(err::kTableNotFound, {table});
  uint8_t buf[kDataHeaderSize];
  if (env->Open(path, OpenMode::kReadOnly)->ReadSome(0, buf, sizeof buf) != sizeof buf)
    throw EngineError(err::kNotValid, {table});
  const uint8_t version = TDataHeader::DecodeFrom(buf).VersionNum;
  if (version < kCurrentVersion) throw EngineError(err::kWrongVersion, {table});
  if (version > kCurrentVersion) throw EngineError(err::kNotValid, {table});
  // The data file is current; opening checks the index and blob files the
  // same way (12035 for an older one) without writing anything.
  db.OpenTable(table, true, false);
  return false;
}

}  // namespace kv
