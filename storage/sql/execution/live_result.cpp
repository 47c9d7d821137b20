#include "storage/sql/execution/live_result.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "storage/engine/database.h"
#include "storage/engine/engine_settings.h"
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

// A kept row's column: its length in 7-bit groups, low first, then the
// bytes.
void PutLength(std::vector<uint8_t>& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(uint8_t(n | 0x80));
    n >>= 7;
  }
  out.push_back(uint8_t(n));
}

size_t GetLength(const uint8_t*& p) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    uint8_t b = *p++;
    n |= size_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return n;
  }
}

// How many bytes of a field's null flag and value a kept row needs: a text
// ends at its first zero byte (what follows it is never read), any other
// value at its last byte that is not zero.
size_t UsedBytes(const TFieldDefinition& def, const uint8_t* field) {
  if (def.DataType == ftString && def.SubType != fstWideChar) {
    if (!field[0]) return 0;
    const void* end = std::memchr(field + 1, 0, def.DataSize);
    return end ? size_t(static_cast<const uint8_t*>(end) - field) : 1u + def.DataSize;
  }
  size_t n = 1u + def.DataSize;
  while (n > 0 && field[n - 1] == 0) --n;
  return n;
}

// A one-byte text field stored as written: no fixed length, no case.
bool PlainText(const TFieldDefinition& def) {
  return def.DataType == ftString && def.SubType != fstWideChar && def.SubType != fstFixedChar &&
         def.CharCase == fcNoChange;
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
    calculated_.push_back(field < 0 && c.expression ? &ctx_->Compiled(*c.expression) : nullptr);
  }
  return true;
}

void LiveResult::Collect() {
  const BoundSelect& sel = *query_->select;
  ExecutionContext& ctx = *ctx_;
  ctx.ClearPlan();
  table_->Refresh();
  entries_.clear();
  packed_.clear();
  rowsGeneration_ = 0;
  const uint64_t generation = table_->Generation();
  const Expression* where = sel.node->where.get();
  // Sort keys and rows are taken while each matching record is at hand.
  // The keys lie in one flat array, k values a record, so the sort reaches
  // a record's keys without a pointer of their own.
  std::vector<SqlValue> keys;
  std::vector<uint32_t> rows;
  const size_t k = sel.orderBy.size();
  std::vector<uint32_t> readFields;  // the table fields the keys and rows read
  bool readFieldsKnown = true;
  std::vector<const CompiledExpr*> keyForms;
  for (const auto& o : sel.orderBy) {
    const Expression* e =
        o.expression ? o.expression : sel.columns[size_t(o.outputIndex)].expression;
    if (e)
      readFieldsKnown = readFieldsKnown && AddTableFields(*e, ctx.info, readFields);
    else
      readFields.push_back(sel.columns[size_t(o.outputIndex)].field);
    keyForms.push_back(e ? &ctx.Compiled(*e) : nullptr);
  }
  // Rows are kept only where the search has whole records at hand anyway.
  // Without WHERE or ORDER BY it reads no field (the rows come in file
  // order and are read as shown). Of an encrypted table it decrypts only
  // the fields the WHERE and the sort read: decrypting every field of every
  // match would cost more than reading the rows a window shows.
  std::vector<uint32_t> whereFields;
  const bool wholeRecords =
      !readFieldsKnown || (where && !AddTableFields(*where, ctx.info, whereFields));
  const bool keepRows =
      (where || !sel.orderBy.empty()) && (!table_->Data().Password() || wholeRecords);
  for (size_t i = 0; i < sel.columns.size() && keepRows; ++i) {
    if (baseFields_[i] >= 0)
      readFields.push_back(uint32_t(baseFields_[i]));
    else if (sel.columns[i].expression)
      readFieldsKnown =
          readFieldsKnown && AddTableFields(*sel.columns[i].expression, ctx.info, readFields);
    else
      readFields.push_back(sel.columns[i].field);
  }
  const size_t budget = Engine().MaxMemoryResultSize;
  bool keeping = keepRows;
  MatchCallback onMatch;
  if (keepRows || k > 0) {
    onMatch = [&](uint32_t recordNo, const RowContext& row) {
      for (size_t i = 0; i < k; ++i) {
        const BoundOrder& o = sel.orderBy[i];
        if (keyForms[i]) {
          keys.push_back(SortKey(ctx.Eval(*keyForms[i], row), o.nocase));
        } else {
          const OutputColumn& c = sel.columns[size_t(o.outputIndex)];
          keys.push_back(
              SortKey(ReadValue(*table_, c.field, (*row.rows)[0].rec, recordNo), o.nocase));
        }
      }
      uint32_t handle = kNoRow;
      if (keeping) {
        size_t at = packed_.size();
        PackRow(row, packed_);
        // Beyond the budget the rows are read from the table as shown.
        if (packed_.size() > budget || packed_.size() >= kNoRow) {
          keeping = false;
          packed_.resize(at);
          packed_.shrink_to_fit();
        } else {
          handle = uint32_t(at);
        }
      }
      rows.push_back(handle);
    };
  }
  std::vector<uint32_t> records =
      MatchingRecords(ctx, sel, where, onMatch, readFieldsKnown ? &readFields : nullptr);
  plan_ = ctx.PlanText();
  // A write seen while searching (another session's) may have changed
  // records read before it: those rows are read again as shown.
  if (!keepRows || table_->Generation() != generation)
    rows.assign(records.size(), kNoRow);
  else
    rowsGeneration_ = generation;
  entries_.reserve(records.size());
  if (sel.orderBy.empty()) {
    for (size_t i = 0; i < records.size(); ++i)
      entries_.push_back({records[i], rows.empty() ? kNoRow : rows[i]});
    return;
  }
  std::vector<bool> descending;
  for (const auto& o : sel.orderBy) descending.push_back(o.descending);
  std::vector<uint32_t> order = SortOrder(keys, k, descending);
  for (uint32_t i : order) entries_.push_back({records[i], rows[i]});
}

void LiveResult::PackRow(const RowContext& row, std::vector<uint8_t>& out) {
  const auto& tableFields = table_->Data().Fields();
  const uint8_t* base = (*row.rows)[0].rec.data();
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TFieldDefinition& to = fields_[i];
    const uint8_t* field;
    if (baseFields_[i] >= 0) {
      field = base + tableFields[size_t(baseFields_[i])].Offset;
    } else {
      // Laid out as Compose lays it out: from zeros.
      scratch_.resize(recordLength_);
      std::memset(scratch_.data() + to.Offset, 0, 1u + to.DataSize);
      if (calculated_[i]) {
        SqlValue v = ctx_->Eval(*calculated_[i], row);
        if (PlainText(to) && v.Kind() == ValueKind::kString) {
          // Text goes into the row as PutFieldText stores it, without a
          // copy on the way: cut to the field, at a zero byte, of its
          // trailing blanks; nothing at all is NULL.
          std::string_view text = v.IsNull() ? std::string_view() : std::string_view(v.RawText());
          text = text.substr(0, to.DataSize ? to.DataSize - 1u : 0u);
          text = text.substr(0, strnlen(text.data(), text.size()));
          while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
          PutLength(out, text.empty() ? 0 : 1 + text.size());
          if (!text.empty()) {
            out.push_back(1);
            out.insert(out.end(), text.begin(), text.end());
          }
          continue;
        }
        BlobChanges ignored;  // a calculated BLOB column is read through CalculatedBlob
        PutValue(to, uint32_t(i), scratch_, v, ignored);
      }
      field = scratch_.data() + to.Offset;
    }
    size_t n = UsedBytes(to, field);
    PutLength(out, n);
    out.insert(out.end(), field, field + n);
  }
}

uint32_t LiveResult::KeepRow(const std::vector<uint8_t>& base, uint32_t recordNo) {
  std::vector<SourceRow> rows(1);
  rows[0].rec = base;
  rows[0].recordNo = recordNo;
  rows[0].present = true;
  RowContext context{query_->select.get(), &rows, nullptr, nullptr};
  size_t at = packed_.size();
  PackRow(context, packed_);
  if (packed_.size() <= Engine().MaxMemoryResultSize && packed_.size() < kNoRow)
    return uint32_t(at);
  packed_.resize(at);
  return kNoRow;
}

void LiveResult::UnpackRow(uint32_t handle, std::vector<uint8_t>& row) const {
  row.assign(recordLength_, 0);
  const uint8_t* p = packed_.data() + handle;
  for (const TFieldDefinition& f : fields_) {
    size_t n = GetLength(p);
    std::memcpy(row.data() + f.Offset, p, n);
    p += n;
  }
}

bool LiveResult::RowShows(uint32_t handle, const std::vector<uint8_t>& base, uint32_t recordNo) {
  std::vector<SourceRow> rows(1);
  rows[0].rec = base;
  rows[0].recordNo = recordNo;
  rows[0].present = true;
  RowContext context{query_->select.get(), &rows, nullptr, nullptr};
  std::vector<uint8_t> now;
  PackRow(context, now);
  // Rows are self-delimiting: equal bytes as far as this one goes are equal rows.
  return packed_.size() - handle >= now.size() &&
         std::memcmp(packed_.data() + handle, now.data(), now.size()) == 0;
}

void LiveResult::Compose(const std::vector<uint8_t>& base, uint32_t recordNo,
                         std::vector<uint8_t>& row) {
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
    if (!calculated_[i]) continue;
    BlobChanges ignored;  // a calculated BLOB column is read through CalculatedBlob
    PutValue(to, uint32_t(i), row, ctx_->Eval(*calculated_[i], context), ignored);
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
