/*
 * Reads rows of an open dataset into CellValues by moving its single cursor, then moves the cursor
 * back. CurrentRow converts the record under the cursor; Fetch walks a range of records with
 * controls disabled and fetching_ set.
 */
#include "app/core/dataset_row_source.h"

#include <cstdint>

#include "storage/dataset/dataset.h"

namespace kv::app {

DataSetRowSource::DataSetRowSource(TDataSet& ds, std::vector<std::string> fields)
    : ds_(ds), fieldNames_(std::move(fields)) {}

int DataSetRowSource::RowCount() {
  return ds_.Active() ? int(ds_.RecordCount()) : 0;
}

Row DataSetRowSource::CurrentRow() {
  Row row;
  row.reserve(fieldNames_.size());
  for (const std::string& name : fieldNames_) {
    CellValue v;
    const TField* f = ds_.FindField(name);
    // A field that is not found or holds null stays an isNull cell, so every row keeps one cell
    // per column.
    if (f && !f->IsNull()) {
      v.isNull = false;
      switch (f->DataType()) {
        case ftDate:
        case ftTime:
        case ftTimestamp:
          v.number = f->AsDateTime();
          break;
        default:
          v.text = f->AsString();
          break;
      }
    }
    row.push_back(std::move(v));
  }
  return row;
}

void DataSetRowSource::Fetch(int first, int count, std::vector<Row>& out) {
  if (!ds_.Active() || count <= 0) return;
  fetching_ = true;
  ds_.DisableControls();
  // Eof and Bof together mean an empty dataset with no record to return to. RecNo is 1-based, so 0
  // marks that there is nothing to restore.
  uint32_t home = ds_.Eof() && ds_.Bof() ? 0 : ds_.RecNo();
  try {
    if (ds_.SetRecNo(uint32_t(first) + 1)) {
      for (int i = 0; i < count && !ds_.Eof(); ++i) {
        out.push_back(CurrentRow());
        // Next runs only between rows, so the cursor never moves past the last row taken.
        if (i + 1 < count) ds_.Next();
      }
    }
    if (home) ds_.SetRecNo(home);
  } catch (...) {
    ds_.EnableControls();
    fetching_ = false;
    throw;
  }
  ds_.EnableControls();
  fetching_ = false;
}

}  // namespace kv::app
