#include "storage/sql/execution/live_result.h"

#include <algorithm>
#include <cstring>

#include "storage/engine/database.h"
#include "storage/engine/shared_table.h"
#include "storage/format/record_codec.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/eval/encoded_sort.h"
#include "storage/sql/execution/execution_context.h"
#include "storage/sql/execution/expression_refs.h"
#include "storage/sql/execution/matching_records.h"
#include "storage/sql/execution/result_table.h"
#include "storage/sql/execution/value_io.h"

namespace kv::sql {

namespace {

// Whether the parsed text alone allows a live result. The bound form is
// checked afterwards for what only binding shows (aggregates, sub-selects).
bool PlainSelect(const Statement& s) {
  if (s.type != StatementType::kSelect) return false;
  const QueryNode& q = *s.Cast<SelectStatement>().query;
  if (q.nodeType != QueryNodeType::kSelect) return false;
  const auto& node = q.Cast<SelectNode>();
  return !node.distinct && !node.top && !node.into && node.from && node.joins.empty() &&
         node.groupBy.empty() && !node.having;
}

}  // namespace

LiveResult::~LiveResult() = default;

std::unique_ptr<LiveResult> LiveResult::TryOpen(Database& db, StatementPtr& statement,
                                                const ParameterList& params,
                                                std::function<bool(int)> progress) {
  if (!statement || !PlainSelect(*statement)) return nullptr;
  std::unique_ptr<LiveResult> live(new LiveResult());
  live->params_ = params;
  live->progress_ = std::move(progress);
  live->statement_ = std::move(statement);
  try {
    if (live->Bind(db)) return live;
  } catch (...) {
    statement = std::move(live->statement_);
    throw;
  }
  statement = std::move(live->statement_);
  return nullptr;
}

bool LiveResult::Bind(Database& db) {
  ctx_ = std::make_unique<ExecutionContext>(db, params_);
  ctx_->progress = progress_;
  query_ = Binder(db, params_, ctx_->info)
               .BindQuery(*statement_->Cast<SelectStatement>().query, nullptr);
  const BoundSelect& sel = *query_->select;
  if (sel.grouped || sel.distinct || sel.sources.size() != 1 || !ctx_->info.subqueries.empty())
    return false;
  table_ = sel.sources[0].shared;

  fields_ = ResultTableSpec(sel.columns).fields;
  recordLength_ = LayoutFields(fields_);
  const auto& tableFields = table_->Data().Fields();
  for (size_t i = 0; i < sel.columns.size(); ++i) {
    const OutputColumn& c = sel.columns[i];
    int field = -1;
    if (!c.expression) {
      field = int(c.field);
    } else if (c.expression->expressionClass == ExpressionClass::kColumnRef &&
               !ctx_->info.aliases.count(c.expression)) {
      auto it = ctx_->info.columns.find(c.expression);
      if (it != ctx_->info.columns.end() && it->second.depth == 0) field = int(it->second.field);
    }
    // Only a field whose stored form the result keeps byte for byte is
    // edited through; a converted one is shown like a calculation.
    if (field >= 0) {
      const TFieldDefinition& from = tableFields[size_t(field)];
      if (from.DataType != fields_[i].DataType || from.DataSize != fields_[i].DataSize) field = -1;
    }
    baseFields_.push_back(field);
  }
  return true;
}

void LiveResult::Collect() {
  const BoundSelect& sel = *query_->select;
  ExecutionContext& ctx = *ctx_;
  ctx.ClearPlan();
  table_->Refresh();
  // Sort keys are taken while each matching record is at hand; the records
  // themselves are read again only when shown. They lie in one flat array,
  // k values a record, so the sort reaches a record's keys without a
  // pointer of their own.
  std::vector<SqlValue> keys;
  const size_t k = sel.orderBy.size();
  MatchCallback takeKeys;
  std::vector<uint32_t> keyFields;  // the table fields the sort keys read
  bool keyFieldsKnown = true;
  if (!sel.orderBy.empty()) {
    for (const auto& o : sel.orderBy) {
      const Expression* e =
          o.expression ? o.expression : sel.columns[size_t(o.outputIndex)].expression;
      if (e)
        keyFieldsKnown = keyFieldsKnown && AddTableFields(*e, ctx.info, keyFields);
      else
        keyFields.push_back(sel.columns[size_t(o.outputIndex)].field);
    }
    std::vector<const CompiledExpr*> keyForms;
    for (const auto& o : sel.orderBy) {
      const Expression* e =
          o.expression ? o.expression : sel.columns[size_t(o.outputIndex)].expression;
      keyForms.push_back(e ? &ctx.Compiled(*e) : nullptr);
    }
    takeKeys = [&, keyForms](uint32_t recordNo, const RowContext& row) {
      for (size_t i = 0; i < sel.orderBy.size(); ++i) {
        const BoundOrder& o = sel.orderBy[i];
        if (keyForms[i]) {
          keys.push_back(SortKey(ctx.Eval(*keyForms[i], row), o.nocase));
        } else {
          const OutputColumn& c = sel.columns[size_t(o.outputIndex)];
          keys.push_back(
              SortKey(ReadValue(*table_, c.field, (*row.rows)[0].rec, recordNo), o.nocase));
        }
      }
    };
  }
  std::vector<uint32_t> records = MatchingRecords(ctx, sel, sel.node->where.get(), takeKeys,
                                                  keyFieldsKnown ? &keyFields : nullptr);
  plan_ = ctx.PlanText();
  if (sel.orderBy.empty()) {
    records_ = std::move(records);
    return;
  }
  std::vector<bool> descending;
  for (const auto& o : sel.orderBy) descending.push_back(o.descending);
  std::vector<uint32_t> order = SortOrder(keys, k, descending);
  records_.clear();
  records_.reserve(records.size());
  for (uint32_t i : order) records_.push_back(records[i]);
}

void LiveResult::Compose(std::vector<uint8_t>& base, uint32_t recordNo, std::vector<uint8_t>& row) {
  const BoundSelect& sel = *query_->select;
  const auto& tableFields = table_->Data().Fields();
  row.assign(recordLength_, 0);
  std::vector<SourceRow> rows(1);
  bool bound = false;
  RowContext context{&sel, &rows, nullptr, nullptr};
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TFieldDefinition& to = fields_[i];
    if (baseFields_[i] >= 0) {
      const TFieldDefinition& from = tableFields[size_t(baseFields_[i])];
      std::memcpy(row.data() + to.Offset, base.data() + from.Offset, 1u + from.DataSize);
      continue;
    }
    if (!bound) {
      rows[0].rec = base;
      rows[0].recordNo = recordNo;
      rows[0].present = true;
      bound = true;
    }
    SqlValue v = ctx_->Evaluate(*sel.columns[i].expression, context);
    BlobChanges ignored;  // a calculated BLOB column is read through CalculatedBlob
    PutValue(to, uint32_t(i), row, v, ignored);
  }
}

std::vector<uint8_t> LiveResult::CalculatedBlob(size_t column, std::vector<uint8_t>& base,
                                                uint32_t recordNo) {
  const BoundSelect& sel = *query_->select;
  std::vector<SourceRow> rows(1);
  rows[0].rec = base;
  rows[0].recordNo = recordNo;
  rows[0].present = true;
  RowContext context{&sel, &rows, nullptr, nullptr};
  SqlValue v = ctx_->Evaluate(*sel.columns[column].expression, context);
  if (v.IsNull()) return {};
  std::string text = v.AsText();
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace kv::sql
