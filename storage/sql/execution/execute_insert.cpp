// INSERT INTO table [(columns)] VALUES (...) | SELECT ...
#include <set>

#include "storage/engine/shared_table.h"
#include "storage/sql/ast/insert_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/select_executor.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

namespace {

// Inserts each row it is given, into the listed fields; the others keep
// their defaults.
class InsertSink : public RowSink {
 public:
  // fields_ holds field indices in the same order as the values of each row that Add receives.
  InsertSink(SharedTable& table, std::vector<uint32_t> fields)
      : table_(table), fields_(std::move(fields)) {}
  // Builds a fresh record buffer and writes row[i] into field fields_[i], gathering any blob
  // contents. It then inserts the record and always returns true, asking for more rows. row must
  // hold at least as many values as fields_.
  bool Add(std::vector<SqlValue>& row) override {
    std::vector<uint8_t> rec = table_.NewRecordBuffer();
    BlobChanges blobs;
    for (size_t i = 0; i < fields_.size(); ++i)
      PutValue(table_.Data().Fields()[fields_[i]], fields_[i], rec, row[i], blobs);
    table_.Insert(rec, blobs);
    ++count;
    return true;
  }
  // The number of rows inserted so far. ExecuteInsert reports it as rowsAffected.
  int64_t count = 0;

 private:
  SharedTable& table_;
  std::vector<uint32_t> fields_;
};

}  // namespace

// Binds the target table and maps the column list to field indices; with no list, every field is
// used in table order. It then evaluates one VALUES row or runs the bound query into an
// InsertSink. Each path first checks that the value count equals the field count.
StatementResult ExecuteInsert(Database& db, const InsertStatement& s, const ParameterList& params) {
  ExecutionContext ctx(db, params);
  Binder binder(db, params, ctx.info);
  std::unique_ptr<BoundSelect> target = binder.BindSingleTable(s.table);
  SharedTable& table = *target->sources[0].shared;
  std::vector<uint32_t> fields;
  if (s.columns.empty()) {
    for (uint32_t f = 0; f < table.Data().Fields().size(); ++f) fields.push_back(f);
  } else {
    for (const auto& c : s.columns) fields.push_back(FieldIndexOf(table, c));
  }
  InsertSink sink(table, fields);
  StatementResult out;
  out.type = StatementType::kInsert;

  if (!s.select) {
    if (s.values.size() != fields.size())
      ThrowExecution("INSERT has " + std::to_string(s.values.size()) + " values for " +
                     std::to_string(fields.size()) + " columns " + PlaceText(s.pos));
    std::vector<SqlValue> row;
    // One empty source row gives the VALUES expressions a row context to evaluate in.
    std::vector<SourceRow> none(1);
    RowContext rc{target.get(), &none, nullptr, nullptr};
    // Every value is bound before any of them is evaluated.
    for (const auto& v : s.values) binder.BindScalar(*v, *target);
    for (const auto& v : s.values) row.push_back(ctx.Evaluate(*v, rc));
    sink.Add(row);
    out.rowsAffected = 1;
    return out;
  }

  std::unique_ptr<BoundQuery> q = binder.BindQuery(*s.select, nullptr);
  if (q->Columns().size() != fields.size())
    ThrowExecution("INSERT has " + std::to_string(q->Columns().size()) + " values for " +
                   std::to_string(fields.size()) + " columns " + PlaceText(s.pos));
  // A query that reads the target table itself must not see the rows being
  // added: its rows are collected first. Otherwise they stream.
  bool readsTarget = false;
  // Every bound query of the statement, sub-selects included, is checked for a source that is the
  // target table itself.
  for (const auto& [node, bound] : ctx.info.queries)
    if (bound->select)
      for (const auto& src : bound->select->sources)
        if (src.shared.get() == &table) readsTarget = true;
  if (readsTarget) {
    CollectSink all;
    RunQuery(ctx, *q, nullptr, all);
    // The collected rows are inserted only after the query has finished reading.
    for (auto& r : all.rows) sink.Add(r);
  } else {
    RunQuery(ctx, *q, nullptr, sink);
  }
  out.rowsAffected = sink.count;
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
