#include "storage/dataset/query.h"

#include <atomic>

#include "storage/dataset/live_cursor.h"
#include "storage/dataset/table.h"
#include "storage/engine/database.h"
#include "storage/engine/engine_error.h"
#include "storage/format/win1252_case.h"
#include "storage/remote/remote_database.h"
#include "storage/remote/remote_query.h"
#include "storage/remote/remote_session.h"
#include "storage/sql/execution/executor.h"
#include "storage/sql/execution/memory_result.h"
#include "storage/sql/execution/prepared_script.h"
#include "storage/sql/lexer.h"

namespace kv {

namespace {

std::atomic<uint64_t> statementsRun{0};

// The parameter names of a text, in order of first use. The lexer is
// enough: a parameter is a token of its own wherever it stands.
std::vector<std::string> ParameterNames(const std::string& text) {
  std::vector<std::string> names;
  for (const auto& t : sql::Lexer(text).Tokenize()) {
    if (t.type != sql::TokenType::kParameter) continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || UpperText(n) == UpperText(t.text);
    if (!seen) names.push_back(t.text);
  }
  return names;
}

}  // namespace

void TParam::SetValueText(const std::string& text, uint8_t typeIfNone) {
  if (type_ == 0) type_ = typeIfNone;
  // An empty field value is NULL, as the engine stores it.
  value_ = text.empty() ? sql::SqlValue::Null() : sql::SqlValue::String(text);
}

TQuery::TQuery(Database& db, std::string name) : TDataSet(std::move(name)), db_(db) {
  if (db_.Remote()) remote_ = std::make_unique<remote::TRemoteQuery>(*db_.Remote(), name_);
}

TQuery::~TQuery() {
  try {
    Close();
  } catch (...) {
  }
  Release();
  if (master_ && !masterAlive_.expired()) master_->RemoveListener(this);
}

void TQuery::SetSQL(std::string text) {
  Close();
  if (remote_) remote_->SetSQL(text);
  if (text != sql_) prepared_.reset();
  sql_ = std::move(text);
  std::vector<TParam> next;
  for (const auto& name : ParameterNames(sql_)) {
    TParam p(name);
    for (const auto& old : params_)
      if (UpperText(old.Name()) == UpperText(name)) p = old;
    next.push_back(p);
  }
  params_ = std::move(next);
}

TParam& TQuery::ParamByName(const std::string& name) {
  for (auto& p : params_)
    if (UpperText(p.Name()) == UpperText(name)) return p;
  throw EngineError(err::kSqlExecution, {"Parameter '" + name + "' not found"});
}

sql::ParameterList TQuery::BoundParams() const {
  sql::ParameterList out;
  for (const auto& p : params_) out.push_back(sql::Parameter{p.Name(), p.DataType(), p.Value()});
  return out;
}

void TQuery::SetDataSource(TDataSource* master) {
  if (master_ && !masterAlive_.expired()) master_->RemoveListener(this);
  master_ = master;
  masterAlive_ = master ? master->LifeToken() : std::weak_ptr<void>();
  if (!master_) return;
  master_->AddListener(this, [this](TDataSet&) {
    if (!Active() || State() != DataSetState::kBrowse) return;
    if (!TakeMasterValues()) return;
    Close();
    Open();
  });
}

bool TQuery::TakeMasterValues() {
  if (!master_ || masterAlive_.expired() || !master_->DataSet()) return false;
  TDataSet& master = *master_->DataSet();
  bool current = master.Active() && !(master.Eof() && master.Bof());
  bool changed = false;
  for (auto& p : params_) {
    std::string key = UpperText(p.Name());
    TField* f = master.Active() ? master.FindField(p.Name()) : nullptr;
    if (f) linked_.insert(key);
    // A closed master has no row: its linked parameters become NULL.
    if (!f && (master.Active() || !linked_.count(key))) continue;
    std::string text = f && current && !f->IsNull() ? f->AsString() : std::string();
    sql::SqlValue before = p.Value();
    uint8_t typeBefore = p.DataType();
    p.SetValueText(text, !f || f->DataType() == ftBlob ? uint8_t(ftString) : f->DataType());
    if (p.DataType() != typeBefore || before.IsNull() != p.Value().IsNull() ||
        before.AsText() != p.Value().AsText())
      changed = true;
  }
  return changed;
}

sql::PreparedScript& TQuery::Prepared() {
  if (sql_.empty()) throw EngineError(err::kSqlExecution, {"No SQL statement available"});
  if (!prepared_) prepared_ = std::make_unique<sql::PreparedScript>(db_, sql_);
  return *prepared_;
}

void TQuery::Prepare() {
  if (remote_) {
    // The server checks the names when the text runs; here only the text.
    if (sql_.empty()) throw EngineError(err::kSqlExecution, {"No SQL statement available"});
    sql::Executor::ReturnsRows(sql_);
    return;
  }
  Prepared().Bind(BoundParams());
}

uint64_t TQuery::StatementsRun() {
  return statementsRun.load(std::memory_order_relaxed);
}

void TQuery::RemoteRun() {
  remote_->Params() = params_;
  remoteGeneration_ = db_.Remote()->Session().Generation();
  remote_->DoOpen();
  remoteGeneration_ = db_.Remote()->Session().Generation();
  rowsAffected_ = remote_->RowsAffected();
}

bool TQuery::RemoteStep(const std::function<bool()>& step) {
  remote::RemoteSession& link = db_.Remote()->Session();
  try {
    return step();
  } catch (const EngineError&) {
    if (link.Generation() == remoteGeneration_) throw;
  }
  int64_t row = remote_->pos_;
  RemoteRun();
  if (row >= 0) remote_->DoSetRecNo(uint32_t(row + 1));
  return step();
}

void TQuery::Run() {
  statementsRun.fetch_add(1, std::memory_order_relaxed);
  sql::PreparedScript& prepared = Prepared();
  sql::ExecuteOptions options;
  options.maxRowCount = maxRowCount_;
  options.requestLive = requestLive_;
  options.memoryResults = true;
  if (OnQueryProgress) {
    // A live result keeps this for its refreshes; the handler may be gone
    // by then.
    options.progress = [this](int percent) {
      bool abort = false;
      if (OnQueryProgress) OnQueryProgress(*this, percent, abort);
      return !abort;
    };
  }
  sql::StatementResult r = prepared.Execute(BoundParams(), options);
  rowsAffected_ = r.rowsAffected;
  plan_ = r.plan;
  result_ = std::move(r.result);
  memory_ = std::move(r.memory);
  memoryPos_ = 0;
  if (r.live) live_ = std::make_unique<LiveCursor>(std::move(r.live), name_);
}

void TQuery::ExecSQL() {
  Close();
  TakeMasterValues();
  if (remote_) {
    remote_->Params() = params_;
    remote_->ExecSQL();
    rowsAffected_ = remote_->RowsAffected();
    return;
  }
  Run();
  Release();
}

void TQuery::Release() {
  // The server's result is closed there with it.
  if (remote_) remote_->SetResult(nullptr);
  live_.reset();
  memory_.reset();
  table_.reset();
  result_.reset();
}

void TQuery::DoOpen() {
  // Open is for rows: a text that changes data but selects nothing is
  // refused before it runs (ExecSQL runs it).
  if (remote_) {
    // Parsed here too, so a text that selects nothing is refused before
    // the server runs it.
    if (!sql_.empty() && !sql::Executor::ReturnsRows(sql_))
      throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
    TakeMasterValues();
    RemoteRun();
    fields_.clear();
    for (size_t i = 0; i < remote_->Fields().size(); ++i) fields_.emplace_back(this, int(i));
    return;
  }
  if (!sql_.empty() && !Prepared().ReturnsRows())
    throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
  TakeMasterValues();
  Run();
  if (!result_ && !live_ && !memory_)
    throw EngineError(err::kSqlExecution, {"The SQL statement does not return a result set"});
  size_t count = 0;
  if (live_) {
    count = live_->Fields().size();
  } else if (memory_) {
    count = memory_->Fields().size();
  } else {
    try {
      table_ = std::make_unique<TTable>(result_->GetDatabase(), result_->Name());
      table_->SetReadOnly(true);
      table_->Open();
    } catch (...) {
      Release();
      throw;
    }
    count = table_->Fields().size();
  }
  fields_.clear();
  for (size_t i = 0; i < count; ++i) fields_.emplace_back(this, int(i));
}

void TQuery::DoClose() {
  fields_.clear();
  Release();
}

bool TQuery::DoFirst() {
  if (remote_) return RemoteStep([this] { return remote_->DoFirst(); });
  if (live_) return live_->First();
  if (memory_) return MemoryMove(0);
  table_->First();
  return !table_->Eof();
}

std::optional<bool> TQuery::DoLocate(const std::function<bool()>& currentMatches,
                                     const std::vector<int>& fields) {
  if (live_) return live_->FindFirst(currentMatches, fields);
  return std::nullopt;
}

std::optional<bool> TQuery::DoSetRecNo(uint32_t recNo) {
  if (remote_) return RemoteStep([&] { return *remote_->DoSetRecNo(recNo); });
  if (live_) return live_->MoveTo(recNo - 1);
  if (memory_) return MemoryMove(recNo - 1);
  return std::nullopt;
}

std::optional<uint64_t> TQuery::DoBookmark() {
  if (!HasCurrent()) return std::nullopt;
  if (remote_) return remote_->DoBookmark();
  if (live_) return live_->RecordNo();
  if (memory_) return memoryPos_;
  return table_->PhysicalRecordNo();
}

bool TQuery::DoGotoBookmark(uint64_t mark) {
  if (remote_) return RemoteStep([&] { return remote_->DoGotoBookmark(mark); });
  if (live_) return live_->MoveToRecord(uint32_t(mark));
  if (memory_) return MemoryMove(size_t(mark));
  return table_->GotoPhysicalRecord(uint32_t(mark));
}

bool TQuery::DoLast() {
  if (remote_) return RemoteStep([this] { return remote_->DoLast(); });
  if (live_) return live_->Last();
  if (memory_) return MemoryMove(memory_->RowCount() - 1);
  table_->Last();
  return !table_->Bof();
}

bool TQuery::DoNext() {
  if (remote_) return RemoteStep([this] { return remote_->DoNext(); });
  if (live_) return live_->Next();
  if (memory_) return MemoryMove(memoryPos_ + 1);
  table_->Next();
  return !table_->Eof();
}

bool TQuery::DoPrior() {
  if (remote_) return RemoteStep([this] { return remote_->DoPrior(); });
  if (live_) return live_->Prior();
  if (memory_) return memoryPos_ > 0 && MemoryMove(memoryPos_ - 1);
  table_->Prior();
  return !table_->Bof();
}

bool TQuery::MemoryMove(size_t row) {
  // A move past either end stays on the row it started from.
  if (row >= memory_->RowCount()) {
    if (memoryPos_ >= memory_->RowCount() && memory_->RowCount()) memoryPos_ = 0;
    return false;
  }
  memoryPos_ = row;
  return true;
}

bool TQuery::HasCurrent() const {
  if (remote_) return remote_->HasCurrent();
  if (live_) return live_->Valid();
  if (memory_) return memoryPos_ < memory_->RowCount();
  return table_ && table_->PhysicalRecordNo() != 0;
}

uint32_t TQuery::RecordCount() {
  CheckActive();
  if (remote_) return remote_->RecordCount();
  if (memory_) return uint32_t(memory_->RowCount());
  return live_ ? live_->Count() : table_->RecordCount();
}

uint32_t TQuery::RecNo() {
  CheckActive();
  if (remote_) return remote_->RecNo();
  if (memory_) return memoryPos_ < memory_->RowCount() ? uint32_t(memoryPos_ + 1) : 0;
  return live_ ? live_->Position() : table_->RecNo();
}

std::vector<uint8_t>& TQuery::Buffer() {
  if (remote_) return remote_->Buffer();
  if (live_) return live_->Buffer();
  if (memory_) return memoryPos_ < memory_->RowCount() ? memory_->Row(memoryPos_) : empty_;
  return table_ ? table_->Buffer() : empty_;
}

const TFieldDefinition& TQuery::Definition(int field) const {
  if (remote_) return remote_->Definition(field);
  if (live_) return live_->Fields().at(size_t(field));
  if (memory_) return memory_->Fields().at(size_t(field));
  if (!table_) throw EngineError(err::kDatasetClosed, {name_});
  return table_->Definition(field);
}

std::vector<uint8_t> TQuery::ReadBlob(int field) {
  if (remote_) {
    std::vector<uint8_t> content;
    RemoteStep([&] {
      content = remote_->ReadBlob(field);
      return true;
    });
    return content;
  }
  if (live_) return live_->ReadBlob(field, State() == DataSetState::kInsert);
  if (memory_) return memory_->Blob(memoryPos_, field);
  return table_ ? table_->ReadBlob(field) : std::vector<uint8_t>();
}

void TQuery::SetBlob(int field, std::vector<uint8_t> content) {
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->SetBlob(field, std::move(content));
}

void TQuery::DoEdit() {
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Edit();
}

void TQuery::DoInsert() {
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Insert();
}

void TQuery::DoDelete() {
  if (!live_) throw EngineError(err::kReadOnly, {name_});
  live_->Delete();
}

void TQuery::DoPost(bool inserting) {
  if (live_) live_->Post(inserting);
}

void TQuery::DoCancel() {
  if (live_) live_->Cancel();
}

bool TQuery::DoRefresh() {
  if (remote_) {
    // The statement runs again; the query stays at the same position as
    // far as the new rows reach.
    int64_t row = remote_->pos_;
    RemoteRun();
    if (row >= 0 && remote_->DoSetRecNo(uint32_t(row + 1)).value_or(false)) return true;
    return remote_->DoLast();
  }
  if (live_) {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    bool ok = live_->Refresh();
    plan_ = live_->Plan();
    return ok;
  }
  // A canned result is made again by running the statement, staying at
  // the same position as far as the new rows reach.
  uint32_t position = memory_ ? uint32_t(memoryPos_ + 1) : table_ ? table_->RecNo() : 0;
  Release();
  try {
    DoOpen();
  } catch (...) {
    // Without a result there is nothing to stand on: the query is closed.
    fields_.clear();
    Release();
    state_ = DataSetState::kInactive;
    eof_ = bof_ = true;
    throw;
  }
  if (!DoFirst()) return false;
  for (uint32_t i = 1; i < position; ++i)
    if (!DoNext()) break;
  return true;
}

}  // namespace kv
