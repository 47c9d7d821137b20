/*
 * Sorts rows by their keys while bounding memory. Rows gather in memory until their estimated size
 * passes the budget; SpillRun then sorts them and writes them as one run, a temporary table of
 * single BLOB records, each holding a row's encoded keys and values. Runs carry levels, and
 * whenever the last kFanIn runs share a level they merge into one run a level up, so the number of
 * runs grows slowly. DrainRows finally merges all runs with the rows still in memory in key order,
 * keeping ties in the order the rows were added, and then deletes the runs.
 */
#include "storage/sql/execution/row_sorter.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/database.h"
#include "storage/engine/shared_table.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/eval/encoded_sort.h"
#include "storage/sql/execution/result_table.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

namespace {

template <class T>
void Put(std::string& out, T v) {
  // Raw bytes in the machine's own order, read back only through Get below.
  char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.append(b, sizeof(T));
}

template <class T>
bool Get(std::string_view in, size_t& pos, T& v) {
  // Checks the remaining length first, so a truncated run row fails instead of reading past the
  // end.
  if (in.size() - pos < sizeof(T)) return false;
  std::memcpy(&v, in.data() + pos, sizeof(T));
  pos += sizeof(T);
  return true;
}

// The one column of a run's table: a row's keys and values as bytes.
std::vector<OutputColumn> RunColumns() {
  OutputColumn c;
  c.name = "r";
  c.type.FieldName = "r";
  c.type.DataType = ftBlob;
  return {c};
}

int CompareKeys(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b,
                const std::vector<bool>& descending) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int c = CompareForSort(a[i], b[i]);
    // The first unequal key decides and descending flips its sign, so descending needs an entry
    // for each key compared.
    if (c) return descending[i] ? -c : c;
  }
  return 0;
}

}  // namespace

size_t ValuesBytes(const std::vector<SqlValue>& values) {
  // A size estimate: the vector and its values plus the bytes of text values.
  size_t n = sizeof(values) + values.size() * sizeof(SqlValue);
  for (const auto& v : values)
    if (v.IsText()) n += v.RawText().size();
  return n;
}

void EncodeValues(const std::vector<SqlValue>& values, std::string& out) {
  for (const auto& v : values) {
    // Each value starts with its kind and a null flag; a null writes nothing more.
    out.push_back(char(v.Kind()));
    out.push_back(char(v.IsNull()));
    if (v.IsNull()) continue;
    switch (v.Kind()) {
      case ValueKind::kBoolean:
        out.push_back(char(v.AsBool()));
        break;
      case ValueKind::kInteger:
        Put<int64_t>(out, v.AsInteger());
        break;
      case ValueKind::kFloat:
        Put<double>(out, v.AsFloat());
        break;
      case ValueKind::kDate:
        // Dates keep whole days only: 172800000 ms is written as 2.
        Put<int32_t>(out, int32_t(v.AsMilliseconds() / 86400000.0));
        break;
      case ValueKind::kTime:
        Put<int32_t>(out, int32_t(v.AsMilliseconds()));
        break;
      case ValueKind::kTimestamp:
        Put<double>(out, v.AsMilliseconds());
        break;
      case ValueKind::kString:
      case ValueKind::kBlob:
        // Strings and BLOBs are prefixed with a 64-bit length.
        Put<uint64_t>(out, v.RawText().size());
        out += v.RawText();
        break;
      case ValueKind::kNull:
        break;
    }
  }
}

bool DecodeValues(std::string_view in, size_t& pos, size_t count, std::vector<SqlValue>& out) {
  out.clear();
  for (size_t i = 0; i < count; ++i) {
    // With kToTheEnd the count is open-ended: values are read until the input runs out.
    if (count == kToTheEnd && pos == in.size()) break;
    uint8_t kind = 0, null = 0;
    // A kind beyond the last known one means the bytes are not a run row.
    if (!Get(in, pos, kind) || !Get(in, pos, null) || kind > uint8_t(ValueKind::kTimestamp))
      return false;
    ValueKind k = ValueKind(kind);
    if (null) {
      // A typed null keeps its kind, so a column's type survives the round trip.
      out.push_back(k == ValueKind::kNull ? SqlValue::Null() : SqlValue::TypedNull(k));
      continue;
    }
    switch (k) {
      case ValueKind::kBoolean: {
        uint8_t b = 0;
        if (!Get(in, pos, b)) return false;
        out.push_back(SqlValue::Boolean(b != 0));
        break;
      }
      case ValueKind::kInteger: {
        int64_t v = 0;
        if (!Get(in, pos, v)) return false;
        out.push_back(SqlValue::Integer(v));
        break;
      }
      case ValueKind::kFloat:
      case ValueKind::kTimestamp: {
        double v = 0;
        if (!Get(in, pos, v)) return false;
        out.push_back(k == ValueKind::kFloat ? SqlValue::Float(v) : SqlValue::Timestamp(v));
        break;
      }
      case ValueKind::kDate:
      case ValueKind::kTime: {
        int32_t v = 0;
        if (!Get(in, pos, v)) return false;
        out.push_back(k == ValueKind::kDate ? SqlValue::Date(v) : SqlValue::Time(v));
        break;
      }
      case ValueKind::kString:
      case ValueKind::kBlob: {
        uint64_t n = 0;
        // The second check stops a stored length larger than what is left from reading past the
        // end.
        if (!Get(in, pos, n) || in.size() - pos < n) return false;
        std::string s(in.substr(pos, n));
        pos += n;
        out.push_back(k == ValueKind::kString ? SqlValue::String(std::move(s))
                                              : SqlValue::Blob(std::move(s)));
        break;
      }
      case ValueKind::kNull:
        out.push_back(SqlValue::Null());
        break;
    }
  }
  return true;
}

RowSorter::RowSorter(Database& db, std::vector<bool> descending, size_t budget,
                     std::string password)
    : db_(db),
      descending_(std::move(descending)),
      budget_(budget),
      password_(std::move(password)) {}

RowSorter::~RowSorter() = default;

void RowSorter::Add(std::vector<SqlValue> keys, std::vector<SqlValue> values) {
  bytes_ += ValuesBytes(keys) + ValuesBytes(values);
  rows_.push_back({std::move(keys), std::move(values)});
  // At least two rows must be held before a spill, so a single row larger than the budget stays in
  // memory, and every run holds two rows or more.
  if (bytes_ > budget_ && rows_.size() > 1) SpillRun();
}

std::vector<uint32_t> RowSorter::Order() {
  // The keys move into one flat array for the sort; the rows stay put.
  std::vector<SqlValue> keys;
  // Row-major: key j of row i sits at i times the key count plus j, which is the layout SortOrder
  // reads with width descending_.size().
  keys.reserve(rows_.size() * descending_.size());
  for (auto& r : rows_)
    for (auto& k : r.keys) keys.push_back(k);
  return SortOrder(keys, descending_.size(), descending_);
}

std::unique_ptr<ResultTable> RowSorter::NewRun() {
  return ResultTable::Temporary(db_, RunColumns(), password_);
}

namespace {

void WriteRunRow(TableSink& sink, std::string& bytes, const std::vector<SqlValue>& keys,
                 const std::vector<SqlValue>& values) {
  bytes.clear();
  EncodeValues(keys, bytes);
  EncodeValues(values, bytes);
  std::vector<SqlValue> row{SqlValue::Blob(bytes)};
  sink.Add(row);
}

}  // namespace

void RowSorter::SpillRun() {
  auto run = NewRun();
  {
    TableSink sink(run->Shared());
    std::string bytes;
    // Rows are written in sorted order and freed as they go, so the run and the rows are never
    // both held whole.
    for (uint32_t i : Order()) {
      WriteRunRow(sink, bytes, rows_[i].keys, rows_[i].values);
      rows_[i] = {};
    }
  }
  rows_.clear();
  bytes_ = 0;
  runs_.push_back(std::move(run));
  // A new run starts at level 0.
  levels_.push_back(0);
  // The last kFanIn runs hold consecutive stretches of the rows, so their
  // merge is one run in their place and the order of ties holds.
  while (runs_.size() >= kFanIn &&
         std::all_of(levels_.end() - kFanIn, levels_.end(),
                     [&](int level) { return level == levels_.back(); })) {
    // With a fan-in of k, k level-0 runs become one level-1 run, k level-1 runs in turn become one
    // level-2 run, and so on, like carrying in a base-k counter.
    size_t first = runs_.size() - kFanIn;
    auto merged = NewRun();
    {
      TableSink sink(merged->Shared());
      std::string bytes;
      // With memory false only the runs from first on are merged; the rows held in memory were
      // already written out above.
      Merge(first, false, [&](std::vector<SqlValue>& keys, std::vector<SqlValue>& values) {
        WriteRunRow(sink, bytes, keys, values);
        return true;
      });
    }
    int level = levels_.back() + 1;
    // The merged runs' ResultTables are destroyed here, which deletes their temporary tables; the
    // merged run takes their place.
    runs_.resize(first);
    levels_.resize(first);
    runs_.push_back(std::move(merged));
    levels_.push_back(level);
  }
}

void RowSorter::Drain(const std::function<bool(std::vector<SqlValue>&)>& fn) {
  // Only the values reach fn; the keys are used for ordering and then dropped.
  DrainRows([&](std::vector<SqlValue>&, std::vector<SqlValue>& values) { return fn(values); });
}

void RowSorter::DrainRows(const RowFn& fn) {
  // Merges all runs together with the rows still in memory, which come after every run.
  Merge(0, true, fn);
  // The runs are spent: their tables go now, not with the statement.
  runs_.clear();
  levels_.clear();
  rows_.clear();
  bytes_ = 0;
}

void RowSorter::Merge(size_t first, bool memory, const RowFn& fn) {
  std::vector<uint32_t> order;
  if (memory) order = Order();
  // With no runs, the sorted memory rows are handed on directly.
  if (first == runs_.size()) {
    for (uint32_t i : order) {
      // Each row is let go once handed on, so the rows and the result they
      // go into are not both held whole.
      bool more = fn(rows_[i].keys, rows_[i].values);
      rows_[i] = {};
      if (!more) return;
    }
    return;
  }
  // Each run read in its order, one row at a time; the rows still in
  // memory are the last run.
  struct Source {
    std::shared_ptr<SharedTable> table;
    // Record numbers start at 1, and slots bounds the scan.
    uint32_t next = 1, slots = 0;
    std::vector<uint8_t> rec;
    Row row;
    bool has = false;
  };
  size_t width = descending_.size();
  std::vector<Source> sources(runs_.size() - first);
  for (size_t r = 0; r < sources.size(); ++r) {
    sources[r].table = runs_[first + r]->Shared();
    sources[r].slots = sources[r].table->Data().SlotCount();
  }
  size_t memoryNext = 0;
  auto advance = [&](size_t r) {
    Source& s = sources[r];
    s.has = false;
    while (s.next <= s.slots) {
      uint32_t n = s.next++;
      // Empty slots are skipped.
      if (!s.table->ReadRecord(n, s.rec)) continue;
      SqlValue v = ReadValue(*s.table, 0, s.rec, n);
      std::string_view bytes = v.RawText();
      size_t pos = 0;
      if (!DecodeValues(bytes, pos, width, s.row.keys) ||
          !DecodeValues(bytes, pos, kToTheEnd, s.row.values))
        ThrowExecution("A sort run could not be read back");
      s.has = true;
      return;
    }
  };
  // Each run's first row is loaded before the merge begins.
  for (size_t r = 0; r < sources.size(); ++r) advance(r);
  for (;;) {
    // The smallest of the runs' next rows, the earlier run on a tie.
    size_t best = sources.size();
    for (size_t r = 0; r < sources.size(); ++r) {
      if (!sources[r].has) continue;
      // Only a strictly smaller key replaces best, so on equal keys the earlier run wins, keeping
      // the order in which the rows were added.
      if (best == sources.size() ||
          CompareKeys(sources[r].row.keys, sources[best].row.keys, descending_) < 0)
        best = r;
    }
    bool fromMemory = memoryNext < order.size();
    // A memory row goes first only when it is strictly smaller than the best run row; on ties the
    // runs, which hold earlier rows, come first.
    if (fromMemory &&
        (best == sources.size() ||
         CompareKeys(rows_[order[memoryNext]].keys, sources[best].row.keys, descending_) < 0)) {
      Row& row = rows_[order[memoryNext++]];
      bool more = fn(row.keys, row.values);
      row = {};
      if (!more) return;
      continue;
    }
    // Reached only when the memory rows are used up, so this means every source is exhausted.
    if (best == sources.size()) return;
    // When fn returns false the merge stops at once, and rows not yet reached are left where they
    // are.
    if (!fn(sources[best].row.keys, sources[best].row.values)) return;
    advance(best);
  }
}

}  // namespace kv::sql
