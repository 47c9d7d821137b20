#include "storage/sql/execution/distinct_rows.h"

#include "storage/sql/execution/execution_context.h"
#include "storage/sql/execution/row_sorter.h"

namespace kv::sql {

namespace {

// A tree node and its index beside the values themselves.
constexpr size_t kEntryOverhead = 64;

bool SameRow(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (CompareForSort(a[i], b[i]) != 0) return false;
  return true;
}

}  // namespace

bool DistinctRows::EntryLess::operator()(uint32_t a, uint32_t b) const {
  return RowLess()((*entries)[a].row, (*entries)[b].row);
}

DistinctRows::DistinctRows(Database& db, size_t budget, std::string password)
    : db_(db), budget_(budget), password_(std::move(password)) {}

DistinctRows::~DistinctRows() = default;

void DistinctRows::Add(std::vector<SqlValue> row, std::vector<SqlValue> extra) {
  if (!width_) width_ = row.size();
  Entry e{std::move(row), std::move(extra)};
  if (sorter_) {
    ToSorter(e);
    return;
  }
  entries_.push_back(std::move(e));
  if (!index_.insert(uint32_t(entries_.size() - 1)).second) {
    entries_.pop_back();
    return;
  }
  const Entry& kept = entries_.back();
  bytes_ += ValuesBytes(kept.row) + ValuesBytes(kept.extra) + kEntryOverhead;
  if (bytes_ > budget_) Spill();
}

// A row in the sort by values: its values are the keys, its arrival and
// its extra values ride along.
void DistinctRows::ToSorter(Entry& e) {
  std::vector<SqlValue> values;
  values.reserve(e.extra.size() + 1);
  values.push_back(SqlValue::Integer(int64_t(seq_++)));
  for (auto& v : e.extra) values.push_back(std::move(v));
  sorter_->Add(std::move(e.row), std::move(values));
}

void DistinctRows::Spill() {
  sorter_ = std::make_unique<RowSorter>(db_, std::vector<bool>(width_, false), budget_, password_);
  index_.clear();
  // The rows so far are distinct already; they go in first, in their order.
  for (Entry& e : entries_) ToSorter(e);
  entries_.clear();
  entries_.shrink_to_fit();
  bytes_ = 0;
}

void DistinctRows::Drain(const RowFn& fn) {
  if (!sorter_) {
    for (Entry& e : entries_) {
      if (!fn(e.row, e.extra)) break;
      e = {};
    }
    entries_.clear();
    index_.clear();
    return;
  }
  // The first of each run of equal rows, back into arrival order.
  RowSorter byArrival(db_, {false}, budget_, password_);
  std::vector<SqlValue> last;
  bool any = false;
  sorter_->DrainRows([&](std::vector<SqlValue>& row, std::vector<SqlValue>& values) {
    if (any && SameRow(row, last)) return true;
    any = true;
    last = row;
    std::vector<SqlValue> key{std::move(values[0])};
    // The row, then its extra values.
    for (size_t i = 1; i < values.size(); ++i) row.push_back(std::move(values[i]));
    byArrival.Add(std::move(key), std::move(row));
    return true;
  });
  sorter_.reset();
  byArrival.Drain([&](std::vector<SqlValue>& both) {
    std::vector<SqlValue> extra(std::make_move_iterator(both.begin() + ptrdiff_t(width_)),
                                std::make_move_iterator(both.end()));
    both.resize(width_);
    return fn(both, extra);
  });
}

}  // namespace kv::sql
