/*
 * Keeps every row, and on each First rebuilds visible_, the indices of the rows now shown, which
 * Next and Value then walk through pos_.
 */
#include "reports/data_link.h"

namespace kv::reports {

MemoryDataLink::MemoryDataLink(QString name, QStringList fields, std::vector<Row> rows)
    : name_(std::move(name)), fields_(std::move(fields)), rows_(std::move(rows)) {
  First();
  // The constructor's own First builds the first view but must not count as a read in FirstCalls.
  firstCalls_ = 0;
}

void MemoryDataLink::SetMaster(const DataLink* master, QString masterField, QString detailField) {
  master_ = master;
  masterField_ = std::move(masterField);
  detailField_ = std::move(detailField);
}

void MemoryDataLink::First() {
  ++firstCalls_;
  visible_.clear();
  pos_ = 0;
  const int key = master_ ? int(fields_.indexOf(detailField_)) : -1;
  const QVariant want = master_ ? master_->Value(masterField_) : QVariant();
  for (size_t i = 0; i < rows_.size(); ++i) {
    // As a detail, a row is skipped when the detail field is unknown, absent from the row, or
    // unequal to the master's value. It is also skipped when that value is null, for example with
    // the master past its end, so a null key shows no rows.
    if (master_ &&
        (key < 0 || size_t(key) >= rows_[i].size() || rows_[i][key] != want || want.isNull()))
      continue;
    visible_.push_back(i);
  }
}

void MemoryDataLink::Next() {
  if (pos_ < visible_.size()) ++pos_;
}

QVariant MemoryDataLink::Value(const QString& field) const {
  if (Eof()) return {};
  for (int i = 0; i < fields_.size(); ++i) {
    if (fields_[i].compare(field, Qt::CaseInsensitive) == 0) {
      const Row& row = rows_[visible_[pos_]];
      return size_t(i) < row.size() ? row[i] : QVariant();
    }
  }
  return {};
}

}  // namespace kv::reports
