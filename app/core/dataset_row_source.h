// Rows of an open dataset for a RowCache. The dataset has one cursor, which
// also marks the current object the panes follow; so a fetch puts the
// cursor back where it stood and tells no listener about the moves it made
// in between (see Fetching()).
#pragma once

#include <string>
#include <vector>

#include "app/core/row_cache.h"

namespace kv {
class TDataSet;
}

namespace kv::app {


class DataSetRowSource : public RowSource {
 public:
  // `fields`: the dataset's field names, one per column.
  DataSetRowSource(TDataSet& ds, std::vector<std::string> fields);

  int RowCount() override;
  void Fetch(int first, int count, std::vector<Row>& out) override;

  // True while a fetch runs, including the one data change the dataset
  // reports when its controls are enabled again: a listener of the current
  // record ignores changes while this holds.
  bool Fetching() const { return fetching_; }

  // The values of the dataset's current record.
  Row CurrentRow();

 private:
  TDataSet& ds_;
  std::vector<std::string> fieldNames_;
  bool fetching_ = false;
};

}  // namespace kv::app
