/*
 * Builds result tables from output columns and writes rows into them. ResultTableSpec turns each
 * column into a field definition, and the constructor creates the table from it. Shared opens the
 * files on first use and CloseFiles flushes and drops them. TableSink encodes each row into a
 * fresh record and inserts it, telling the caller to stop at its limit.
 */
#include "storage/sql/execution/result_table.h"

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/private_folder.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

TableSpec ResultTableSpec(const std::vector<OutputColumn>& columns) {
  TableSpec definition;
  for (const auto& c : columns) {
    TFieldDefinition f = c.type;
    f.FieldName = c.name;
    if (!LengthValidFor(f.DataType, f.SubType, f.Length)) {
      // A text or byte length the type cannot hold becomes 1 when it is below 1, else 512; any
      // other type with an invalid length gets 0.
      if (f.DataType == ftString)
        f.Length = f.Length < 1 ? 1 : 512;
      else if (f.DataType == ftBytes || f.DataType == ftVarBytes)
        f.Length = f.Length < 1 ? 1 : 512;
      else
        f.Length = 0;
    }
    definition.fields.push_back(f);
  }
  return definition;
}

ResultTable::ResultTable(Database& db, std::string name, const std::vector<OutputColumn>& columns,
                         bool temporary, const std::string& password)
    : db_(db), name_(std::move(name)), temporary_(temporary) {
  TableSpec spec = ResultTableSpec(columns);
  spec.password = password;
  db_.CreateTable(name_, spec);
}

std::unique_ptr<ResultTable> ResultTable::Temporary(Database& db,
                                                    const std::vector<OutputColumn>& columns,
                                                    const std::string& password) {
  // The table goes into the session's result database, not into db itself.
  Database& target = db.GetSession().ResultDatabase();
  return std::make_unique<ResultTable>(target, NewTemporaryTableName(), columns, true, password);
}

std::shared_ptr<SharedTable> ResultTable::Shared() {
  if (!shared_) shared_ = db_.OpenTable(name_);
  return shared_;
}

void ResultTable::CloseFiles() {
  if (shared_) shared_->FlushAll();
  shared_.reset();
}

ResultTable::~ResultTable() {
  // Its own handle goes first, so it does not keep open the table it is about to delete.
  shared_.reset();
  if (!temporary_) return;
  try {
    db_.DeleteTable(name_);
  } catch (...) {
    // Still open elsewhere: the files stay behind rather than take a
    // failure out of a destructor.
  }
}

bool TableSink::Add(std::vector<SqlValue>& row) {
  const auto& fields = table_->Data().Fields();
  std::vector<uint8_t> rec = table_->NewRecordBuffer();
  BlobChanges blobs;
  // Values beyond the table's fields are dropped, and fields without a value keep the new buffer's
  // contents.
  for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
    PutValue(fields[i], uint32_t(i), rec, row[i], blobs);
  table_->Insert(rec, blobs);
  ++count_;
  // A negative limit never stops the caller; otherwise the result turns false once count_ reaches
  // the limit.
  return limit_ < 0 || count_ < limit_;
}

}  // namespace kv::sql
