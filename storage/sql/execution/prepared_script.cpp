/*
 * Parses SQL text once into statements and runs them in order on each Execute, keeping a bound
 * query for a lone canned SELECT so that later runs reuse it. RunKept and Bind first try to reuse
 * that binding: TakeValues copies in the new parameter values when names and types match, and
 * Reopen reopens each bound table by name and checks its fields against those recorded at binding.
 * Any failure makes BindKept bind anew. A Release guard drops the table handles when either
 * returns, so no table stays open between runs. A statement taken by a live result leaves a null
 * slot, which makes the next Execute parse the text again.
 */
#include "storage/sql/execution/prepared_script.h"

#include <optional>

#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/engine/session.h"
#include "storage/engine/shared_table.h"
#include "storage/format/win1252_case.h"
#include "storage/sql/ast/select_statement.h"
#include "storage/sql/binder/binder.h"
#include "storage/sql/execution/execution_context.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/select_executor.h"
#include "storage/sql/parser.h"

namespace kv::sql {

namespace {

// Any difference in a field's definition, its offset included, counts as a change that forces a
// new binding.
bool SameField(const TFieldDefinition& a, const TFieldDefinition& b) {
  return a.FieldNum == b.FieldNum && a.FieldName == b.FieldName && a.DataType == b.DataType &&
         a.SubType == b.SubType && a.Length == b.Length && a.Decimals == b.Decimals &&
         a.DataSize == b.DataSize && a.DataDecimals == b.DataDecimals && a.Offset == b.Offset &&
         a.Required == b.Required && a.CharCase == b.CharCase && a.Minimum == b.Minimum &&
         a.Maximum == b.Maximum && a.Default == b.Default && a.Compression == b.Compression &&
         a.Hidden == b.Hidden;
}

bool SameFields(const std::vector<TFieldDefinition>& a, const std::vector<TFieldDefinition>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameField(a[i], b[i])) return false;
  return true;
}

// A set operation's SELECT blocks are gathered left side first, recursing down to each plain
// block.
void CollectSelects(BoundQuery& q, std::vector<BoundSelect*>& out) {
  if (q.select) {
    out.push_back(q.select.get());
    return;
  }
  CollectSelects(*q.left, out);
  CollectSelects(*q.right, out);
}

// Follows the left side of set operations to the first SELECT block, whose INTO decides whether
// the statement yields rows.
const SelectNode& FirstBlock(const SelectStatement& s) {
  const QueryNode* first = s.query.get();
  while (first->nodeType == QueryNodeType::kSetOperation)
    first = first->Cast<SetOperationNode>().left.get();
  return first->Cast<SelectNode>();
}

}  // namespace

struct PreparedScript::Kept {
  ParameterList params;
  std::unique_ptr<ExecutionContext> ctx;
  std::unique_ptr<BoundQuery> query;
  // Every block of the query and its sub-selects, with the fields each of
  // its tables had when bound.
  std::vector<BoundSelect*> blocks;
  // Indexed [block][source], parallel to blocks and to each block's sources, as BindKept fills
  // them and Reopen reads them.
  std::vector<std::vector<std::vector<TFieldDefinition>>> fields;
  bool open = true;  // the bound tables are held
};

PreparedScript::PreparedScript(Database& db, std::string_view sql)
    : db_(db), sql_(sql), statements_(ParseScript(sql)) {
  for (const auto& s : statements_)
    if (s->type == StatementType::kSelect && !FirstBlock(s->Cast<SelectStatement>()).into)
      returnsRows_ = true;
}

PreparedScript::~PreparedScript() = default;

bool PreparedScript::Keeps(size_t i, const ExecuteOptions& options) const {
  // Only a script of exactly one statement that is still held (not taken by a live result)
  // qualifies.
  if (statements_.size() != 1 || i != 0 || !statements_[0]) return false;
  const Statement& s = *statements_[0];
  return s.type == StatementType::kSelect && !FirstBlock(s.Cast<SelectStatement>()).into &&
         !options.requestLive;
}

StatementResult PreparedScript::Execute(const ParameterList& params,
                                        const ExecuteOptions& options) {
  db_.GetSession().BeginScript();
  // A live result takes its statement over: a later run parses the text
  // again, and binds it again, since the kept binding points into the
  // statement that was taken.
  for (const auto& s : statements_)
    if (!s) {
      // The kept binding points into the old statements, so it must go before they are replaced.
      kept_.reset();
      statements_ = ParseScript(sql_);
      break;
    }
  StatementResult last;
  bool selected = false;
  Executor executor(db_);
  for (size_t i = 0; i < statements_.size(); ++i) {
    StatementPtr& s = statements_[i];
    StatementResult r;
    std::optional<Database::ReadBatch> batch;
    // One read batch per SELECT, ended when this iteration's optional goes out of scope.
    if (s->type == StatementType::kSelect) batch.emplace(db_);
    if (Keeps(i, options)) {
      r = RunKept(params, options);
    } else {
      // A live result is tried only when no row limit is set; when TryOpen gives none, the
      // statement runs as a canned one below.
      if (options.requestLive && options.maxRowCount < 0 && s->type == StatementType::kSelect) {
        if (auto live = LiveResult::TryOpen(db_, s, params, options.progress)) {
          live->Collect();
          r.type = StatementType::kSelect;
          r.plan = live->Plan();
          r.live = std::move(live);
        }
      }
      if (!r.live) r = executor.ExecuteStatement(*s, params, options);
    }
    bool rows = r.result || r.memory || r.live;
    // The result returned is that of the last statement yielding rows, else that of the last
    // statement: for INSERT; SELECT; UPDATE it is the SELECT's.
    if (rows || !selected) {
      selected = selected || rows;
      last = std::move(r);
    }
  }
  return last;
}

void PreparedScript::Bind(const ParameterList& params) {
  // Only a lone SELECT that is still held is bound ahead; any other script is left as it is.
  if (statements_.size() != 1 || !statements_[0] || statements_[0]->type != StatementType::kSelect)
    return;
  // Drops the table handles whether binding returns or throws, so Bind holds no table open
  // afterwards.
  struct Release {
    PreparedScript& p;
    ~Release() { p.ReleaseTables(); }
  } release{*this};
  if (!kept_ || !TakeValues(params) || !Reopen()) BindKept(params);
}

void PreparedScript::BindKept(const ParameterList& params) {
  kept_.reset();
  auto kept = std::make_unique<Kept>();
  kept->params = params;
  kept->ctx = std::make_unique<ExecutionContext>(db_, kept->params);
  // The binder is handed kept->params, which lives exactly as long as the binding.
  kept->query = Binder(db_, kept->params, kept->ctx->info)
                    .BindQuery(*statements_[0]->Cast<SelectStatement>().query, nullptr);
  CollectSelects(*kept->query, kept->blocks);
  // Sub-selects found while binding are collected too, so Reopen reopens their tables as well.
  for (auto& [node, sub] : kept->ctx->info.subqueries) CollectSelects(*sub, kept->blocks);
  for (BoundSelect* b : kept->blocks) {
    auto& tables = kept->fields.emplace_back();
    for (const BoundSource& src : b->sources) tables.push_back(src.shared->Data().Fields());
  }
  kept_ = std::move(kept);
}

bool PreparedScript::TakeValues(const ParameterList& params) {
  ParameterList& mine = kept_->params;
  // Names compare without regard to case. Values are copied only once every name and type has
  // matched, so a failed check leaves the kept values whole.
  if (mine.size() != params.size()) return false;
  for (size_t i = 0; i < params.size(); ++i)
    if (mine[i].dataType != params[i].dataType ||
        UpperText(mine[i].name) != UpperText(params[i].name))
      return false;
  for (size_t i = 0; i < params.size(); ++i) mine[i].value = params[i].value;
  return true;
}

bool PreparedScript::Reopen() {
  if (kept_->open) return true;
  // Set before the checks: when one fails, the caller binds anew and this Kept is dropped in any
  // case.
  kept_->open = true;
  for (size_t b = 0; b < kept_->blocks.size(); ++b) {
    auto& sources = kept_->blocks[b]->sources;
    for (size_t s = 0; s < sources.size(); ++s) {
      BoundSource& src = sources[s];
      if (!TableExists(src.table)) return false;
      src.shared = src.table.db->OpenTable(src.table.name);
      // Compared after opening, since a table of the same name may have been altered since
      // binding.
      if (!SameFields(src.shared->Data().Fields(), kept_->fields[b][s])) return false;
    }
  }
  return true;
}

void PreparedScript::ReleaseTables() {
  if (!kept_) return;
  for (BoundSelect* b : kept_->blocks)
    for (BoundSource& src : b->sources) src.shared.reset();
  kept_->open = false;
}

StatementResult PreparedScript::RunKept(const ParameterList& params,
                                        const ExecuteOptions& options) {
  struct Release {
    PreparedScript& p;
    ~Release() { p.ReleaseTables(); }
  } release{*this};
  // The same reuse-or-rebind step as Bind; the guard above releases the tables once the query has
  // run and the result has been taken.
  if (!kept_ || !TakeValues(params) || !Reopen()) BindKept(params);
  ExecutionContext& ctx = *kept_->ctx;
  ctx.Reset();
  ctx.progress = options.progress;
  const BoundQuery& q = *kept_->query;
  // A canned result: in memory while it is small, else a temporary table.
  CannedSink sink(db_, q.Columns(), options.maxRowCount, options.memoryResults,
                  ResultPassword(q, ctx.info));
  RunQuery(ctx, q, nullptr, sink, options.maxRowCount);
  ctx.Progress(1, 1);
  StatementResult out;
  out.type = StatementType::kSelect;
  out.rowsAffected = sink.Count();
  out.memory = sink.TakeMemory();
  // Only one of memory and result is set, depending on whether the rows spilled.
  out.result = sink.TakeTable();
  out.plan = ctx.PlanText();
  return out;
}

}  // namespace kv::sql
